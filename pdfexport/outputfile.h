#ifndef PDFEXPORT_OUTPUTFILE_H
#define PDFEXPORT_OUTPUTFILE_H

#include <QString>

#include <memory>

class QIODevice;

namespace pdfexport {

class WriteBehind;

// A file that appears whole or not at all: written under a temporary name beside its
// place and renamed into it at commit(); removed if never committed. Unlike QSaveFile
// it does not wait for the disk (no fsync), as copying a file does not.
class OutputFile
{
public:
    explicit OutputFile(const QString& path);
    ~OutputFile(); // removes the temporary file unless committed

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(); // false with errorString() when the place cannot be written
    // Sets aside disk space for the first `bytes` of the file up front: a full disk fails
    // here, before the long work, and the writes that follow need not find blocks one by one.
    // False with errorString() only when the space is not there; where the file system
    // cannot set space aside, nothing is done.
    bool reserve(qint64 bytes);
    QIODevice& device(); // after open(): the file's bytes, written behind on a thread
    bool commit(); // false with errorString() when the bytes did not all reach the file
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_temporary;
    int m_fd = -1;
    std::unique_ptr<WriteBehind> m_device;
    QString m_error;
    bool m_committed = false;
    qint64 m_reserved = 0;
};

} // namespace pdfexport

#endif // PDFEXPORT_OUTPUTFILE_H
