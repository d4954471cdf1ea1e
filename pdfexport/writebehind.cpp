#include "writebehind.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace pdfexport {

WriteBehind::WriteBehind(int fd)
    : m_fd(fd)
{
    m_current.reserve(kChunk);
    for (int i = 1; i < kChunks; ++i) {
        m_free.emplace_back();
        m_free.back().reserve(kChunk);
    }
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_thread = std::thread([this] { run(); });
}

WriteBehind::~WriteBehind()
{
    stop(true);
}

void WriteBehind::stop(bool drop)
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> queueLock(m_lock);
        if (drop)
            m_full.clear();
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

// Small writes only fill the chunk; a failed write of the thread is seen at the next
// hand-over, or at finish().
qint64 WriteBehind::writeData(const char* data, qint64 len)
{
    if (m_failed || !m_thread.joinable())
        return -1;
    for (qint64 left = len; left > 0;) {
        const size_t n = std::min(size_t(left), kChunk - m_current.size());
        m_current.insert(m_current.end(), data, data + n);
        data += n;
        left -= qint64(n);
        if (m_current.size() == kChunk && !handOver())
            return -1;
    }
    m_total += len;
    return len;
}

bool WriteBehind::handOver()
{
    std::unique_lock<std::mutex> queueLock(m_lock);
    if (!m_error) {
        m_full.push_back(std::move(m_current));
        m_changed.notify_all();
        // The caller waits here when the disk is behind.
        m_changed.wait(queueLock, [this] { return !m_free.empty() || m_error; });
    }
    if (m_error)
        return failWith(m_error);
    m_current = std::move(m_free.back());
    m_free.pop_back();
    m_current.clear();
    return true;
}

bool WriteBehind::finish()
{
    if (m_failed || !m_thread.joinable())
        return false;
    {
        std::lock_guard<std::mutex> queueLock(m_lock);
        if (!m_current.empty())
            m_full.push_back(std::move(m_current));
    }
    stop(false); // the thread writes what is queued before it ends
    QIODevice::close();
    // The thread has ended: its error needs no lock now.
    return m_error ? failWith(m_error) : true;
}

bool WriteBehind::failWith(int error)
{
    m_failed = true;
    setErrorString(QString::fromLocal8Bit(std::strerror(error)));
    return false;
}

void WriteBehind::run()
{
    pthread_setname_np(pthread_self(), "write-behind");
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> queueLock(m_lock);
            m_changed.wait(queueLock, [this] { return !m_full.empty() || m_closing; });
            if (m_full.empty())
                return;
            chunk = std::move(m_full.front());
            m_full.pop_front();
        }
        int error = 0;
        for (size_t at = 0; at < chunk.size() && !error;) {
            const ssize_t n = ::write(m_fd, chunk.data() + at, chunk.size() - at);
            if (n > 0)
                at += size_t(n);
            else if (n == 0)
                error = EIO; // no progress: would loop for ever
            else if (errno != EINTR)
                error = errno;
        }
        std::lock_guard<std::mutex> queueLock(m_lock);
        if (error && !m_error)
            m_error = error;
        if (m_error)
            m_full.clear(); // nothing more reaches the file after a failure
        m_free.push_back(std::move(chunk));
        m_changed.notify_all();
    }
}

} // namespace pdfexport
