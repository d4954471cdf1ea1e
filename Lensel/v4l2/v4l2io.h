#ifndef LENSEL_V4L2IO_H
#define LENSEL_V4L2IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lensel {

// Everything the V4L2 cameras ask of the system, in one narrow place, so that tests can
// put a scripted device behind it. Failures come back as -errno, never through errno.
// Calls may come from the caller's thread and the frame thread at once.
class V4l2Io
{
public:
    virtual ~V4l2Io() = default;

    // The video nodes present now, as names under /dev ("video0", "video12"), in no
    // particular order.
    virtual std::vector<std::string> nodes() = 0;
    // A sysfs attribute of a node ("name", "index"), without its line end; empty when it
    // cannot be read. Readable without access to the device itself.
    virtual std::string attribute(const std::string& node, const std::string& name) = 0;
    // The names in a folder of a node's sysfs entry ("device/input"), in no particular
    // order; none when it cannot be read.
    virtual std::vector<std::string> entries(const std::string& node, const std::string& folder) = 0;
    // The path of a device file under /dev ("input/event5").
    virtual std::string devicePath(const std::string& name) const = 0;

    // Opens /dev/<node> read-write, non-blocking, close-on-exec: a descriptor or -errno.
    virtual int open(const std::string& node) = 0;
    virtual void close(int fd) = 0;
    // 0 or -errno; an interrupted call is repeated.
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    // Shared read-write mapping of a device buffer; null on failure.
    virtual void* mmap(int fd, size_t length, int64_t offset) = 0;
    virtual void munmap(void* addr, size_t length) = 0;
    // Waits up to timeoutMs for the descriptor to be readable: the poll events seen
    // (0 on timeout), or -errno.
    virtual int poll(int fd, int timeoutMs) = 0;
};

} // namespace lensel

#endif // LENSEL_V4L2IO_H
