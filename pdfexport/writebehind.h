#ifndef PDFEXPORT_WRITEBEHIND_H
#define PDFEXPORT_WRITEBEHIND_H

#include <QIODevice>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pdfexport {

// A device whose bytes reach a file descriptor on a thread of its own, so that the
// writer goes on building the next bytes while the kernel takes in the last: the two
// take about as long for camera stills. At most a few chunks wait at any time; a
// writer that is ahead of the disk waits for a free one.
class WriteBehind : public QIODevice
{
public:
    explicit WriteBehind(int fd); // fd stays the caller's; opened for writing at once
    ~WriteBehind() override; // drops what is not yet written and stops the thread

    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Hands over what is left and waits until all of it is written. False, with
    // errorString(), when any write failed; nothing can be written afterwards.
    bool finish();
    qint64 written() const { return m_total; } // bytes taken in
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    using Chunk = std::vector<char>;
    bool handOver(); // the current chunk to the thread, a free one in its place; false once a write failed
    bool failWith(int error); // false, with the error's text
    void run();
    void stop(bool drop); // drop: what is queued is not written

    static constexpr size_t kChunk = 256 << 10;
    static constexpr int kChunks = 8;

    const int m_fd;
    Chunk m_current; // the caller's only
    qint64 m_total = 0;
    bool m_failed = false;

    // queueLock: the one hand-over between the caller and the thread, for everything
    // below it (see docs/threads.md).
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Chunk> m_full; // to write, in order
    std::vector<Chunk> m_free;
    bool m_closing = false;
    int m_error = 0; // errno of the first failed write

    std::thread m_thread;
};

} // namespace pdfexport

#endif // PDFEXPORT_WRITEBEHIND_H
