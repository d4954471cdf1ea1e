#include "calljournal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace lensel {

void CallJournal::record(const std::string& line)
{
    // Looked up per call: calls are few (never per frame), and a test may point the
    // journal elsewhere between runs.
    const char* path = std::getenv("LENSEL_TRACE");
    if (!path || !*path)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write to a file opened for appending: the lines of several threads or
    // processes never mix (see docs/threads.md).
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}

} // namespace lensel
