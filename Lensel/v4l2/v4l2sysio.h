#ifndef LENSEL_V4L2SYSIO_H
#define LENSEL_V4L2SYSIO_H

#include "v4l2io.h"

namespace lensel {

// The machine's own V4L2 devices, through the system calls.
class V4l2SysIo : public V4l2Io
{
public:
    // Nodes are looked for in devDir, their attributes in sysDir/<node>/.
    explicit V4l2SysIo(std::string devDir = "/dev", std::string sysDir = "/sys/class/video4linux");

    std::vector<std::string> nodes() override;
    std::string attribute(const std::string& node, const std::string& name) override;
    std::vector<std::string> entries(const std::string& node, const std::string& folder) override;
    std::string devicePath(const std::string& name) const override;
    int open(const std::string& node) override;
    void close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(int fd, size_t length, int64_t offset) override;
    void munmap(void* addr, size_t length) override;
    int poll(int fd, int timeoutMs) override;

private:
    const std::string m_devDir;
    const std::string m_sysDir;
};

} // namespace lensel

#endif // LENSEL_V4L2SYSIO_H
