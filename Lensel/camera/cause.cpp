#include "cause.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace lensel {

namespace {
thread_local FailureCause t_cause;
} // namespace

void Cause::set(int code, std::string text)
{
    t_cause.code = code;
    t_cause.text = std::move(text);
    logLine("lensel: " + t_cause.text);
}

void Cause::set(const FailureCause& cause)
{
    t_cause = cause;
}

void Cause::clear()
{
    t_cause = FailureCause {};
}

const FailureCause& Cause::current()
{
    return t_cause;
}

std::string Cause::describe(const std::string& what, int code)
{
    char buffer[128];
    // GNU strerror_r: the text may be a static string rather than the buffer.
    const char* text = code ? strerror_r(code, buffer, sizeof buffer) : "failed";
    return what + ": " + text;
}

void logLine(const std::string& line)
{
    // Looked up per line: lines are few (failures, stream starts), never per frame.
    const char* log = std::getenv("LENSEL_LOG");
    if (!log || !*log || std::strcmp(log, "0") == 0)
        return;
    const std::string out = line + "\n";
    // One write, so that lines from several threads do not mix.
    ssize_t n;
    do
        n = ::write(STDERR_FILENO, out.data(), out.size());
    while (n < 0 && errno == EINTR);
}

} // namespace lensel
