#include "outputfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pdfexport {

OutputFile::OutputFile(const QString& path)
    : m_path(QFileInfo(path).absoluteFilePath())
{
}

OutputFile::~OutputFile()
{
    if (m_file.isOpen())
        m_file.close();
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
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_temporary = name;
        if (!m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            m_error = m_file.errorString();
            return false;
        }
        return true;
    }
    m_error = QStringLiteral("no free temporary name");
    return false;
}

bool OutputFile::reserve(qint64 bytes)
{
    if (!m_file.isOpen() || bytes <= 0)
        return true;
    // fallocate(2) itself, not posix_fallocate(): where the file system has no way to set
    // space aside, glibc's fallback would write every byte twice.
    if (::fallocate(m_file.handle(), 0, 0, off_t(bytes)) == 0) {
        m_reserved = bytes;
        return true;
    }
    if (errno == ENOSPC || errno == EDQUOT) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool OutputFile::commit()
{
    if (!m_file.isOpen())
        return false;
    bool written = m_file.flush() && m_file.error() == QFileDevice::NoError;
    if (!written)
        m_error = m_file.errorString();
    // Less written than reserved: the file ends where its bytes end.
    if (written && m_file.pos() < m_reserved && ::ftruncate(m_file.handle(), off_t(m_file.pos())) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        written = false;
    }
    m_file.close();
    if (!written)
        return false;
    // rename(2) replaces an earlier file of that name in one step.
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_committed = true;
    return true;
}

} // namespace pdfexport
