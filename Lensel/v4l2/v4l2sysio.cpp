/*
 * Finds capture nodes by name, reads their attributes as text files and passes device calls on to
 * the kernel. A node name from the listing leads to its attributes and to open, whose descriptor
 * ioctl, mmap, poll and close then take. The object keeps just its two folder paths, so the caller
 * owns each descriptor and mapping and must give it back.
 */
#include "v4l2sysio.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lensel {

V4l2SysIo::V4l2SysIo(std::string devDir, std::string sysDir)
    : m_devDir(std::move(devDir))
    , m_sysDir(std::move(sysDir))
{
}

std::vector<std::string> V4l2SysIo::nodes()
{
    std::vector<std::string> found;
    DIR* dir = ::opendir(m_devDir.c_str());
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // The test for a bare "video" comes first because the digit loop would pass an empty tail.
        // So "video0" and "video12" are taken, "video" and "video1a" are not.
        if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0')
            continue;
        bool digits = true;
        for (const char* p = name + 5; *p; ++p)
            digits = digits && *p >= '0' && *p <= '9';
        if (digits)
            found.emplace_back(name);
    }
    ::closedir(dir);
    return found;
}

std::string V4l2SysIo::attribute(const std::string& node, const std::string& name)
{
    // Node and attribute names come from nodes() and from our own code, never from outside.
    std::ifstream in(m_sysDir + "/" + node + "/" + name);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

std::vector<std::string> V4l2SysIo::entries(const std::string& node, const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir((m_sysDir + "/" + node + "/" + folder).c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

std::string V4l2SysIo::devicePath(const std::string& name) const
{
    return m_devDir + "/" + name;
}

int V4l2SysIo::open(const std::string& node)
{
    const std::string path = m_devDir + "/" + node;
    int fd;
    // A signal can interrupt the call before it has done its work, so EINTR means trying again
    // rather than failing.
    do
        fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

void V4l2SysIo::close(int fd)
{
    if (fd >= 0)
        ::close(fd); // not retried on EINTR: on Linux the descriptor is gone either way
}

int V4l2SysIo::ioctl(int fd, unsigned long request, void* arg)
{
    int rc;
    do
        rc = ::ioctl(fd, request, arg);
    while (rc < 0 && errno == EINTR);
    return rc < 0 ? -errno : 0;
}

void* V4l2SysIo::mmap(int fd, size_t length, int64_t offset)
{
    void* addr = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(offset));
    // MAP_FAILED is not a null pointer, so it is translated here and callers can test for null.
    return addr == MAP_FAILED ? nullptr : addr;
}

void V4l2SysIo::munmap(void* addr, size_t length)
{
    if (addr)
        ::munmap(addr, length);
}

int V4l2SysIo::poll(int fd, int timeoutMs)
{
    pollfd p {};
    p.fd = fd;
    p.events = POLLIN;
    const int rc = ::poll(&p, 1, timeoutMs);
    // An interrupted wait counts as a timeout, so it may end before timeoutMs has passed.
    if (rc < 0)
        return errno == EINTR ? 0 : -errno;
    // The kernel may set POLLERR or POLLHUP here though just POLLIN was asked for, so a positive
    // result does not by itself mean that a frame is waiting.
    return rc == 0 ? 0 : p.revents;
}

} // namespace lensel
