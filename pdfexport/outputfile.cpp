#include "outputfile.h"

#include "writebehind.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pdfexport {

namespace {

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

OutputFile::OutputFile(const QString& path)
    : m_path(QFileInfo(path).absoluteFilePath())
{
}

OutputFile::~OutputFile()
{
    m_device.reset(); // its thread stops before the descriptor goes
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
}

bool OutputFile::open()
{
    if (QFileInfo(m_path).isDir()) {
        m_error = QStringLiteral("is a folder");
        return false;
    }
    // O_EXCL: never into a file someone else made; mode 0666 less the umask, as for
    // any new file the user makes.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1.%2.part")
                                 .arg(m_path)
                                 .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            m_error = lastError();
            return false;
        }
        m_temporary = name;
        m_fd = fd;
        m_device = std::make_unique<WriteBehind>(fd);
        return true;
    }
    m_error = QStringLiteral("no free temporary name");
    return false;
}

QIODevice& OutputFile::device()
{
    return *m_device;
}

bool OutputFile::reserve(qint64 bytes)
{
    if (m_fd < 0 || bytes <= 0)
        return true;
    // fallocate(2) itself, not posix_fallocate(): where the file system has no way to set
    // space aside, glibc's fallback would write every byte twice.
    if (::fallocate(m_fd, 0, 0, off_t(bytes)) == 0) {
        m_reserved = bytes;
        return true;
    }
    if (errno == ENOSPC || errno == EDQUOT) {
        m_error = lastError();
        return false;
    }
    return true;
}

bool OutputFile::commit()
{
    if (m_fd < 0 || !m_device)
        return false;
    if (!m_device->finish()) {
        m_error = m_device->errorString();
        return false;
    }
    // Less written than reserved: the file ends where its bytes end.
    if (m_device->written() < m_reserved && ::ftruncate(m_fd, off_t(m_device->written())) != 0) {
        m_error = lastError();
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) { // a network file system may only tell here
        m_error = lastError();
        return false;
    }
    // rename(2) replaces an earlier file of that name in one step.
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        m_error = lastError();
        return false;
    }
    m_committed = true;
    return true;
}

} // namespace pdfexport
