#ifndef LENSEL_CAUSE_H
#define LENSEL_CAUSE_H

#include <string>

namespace lensel {

// Why a call failed, beside its status code: the system's errno (0 when none applies)
// and a short text naming what failed ("VIDIOC_STREAMON on /dev/video0: No space left
// on device"). A cause, for logs and for a program to choose its message by; not a
// message for the user.
struct FailureCause
{
    int code = 0;
    std::string text;

    bool empty() const { return code == 0 && text.empty(); }
};

// The cause of the calling thread's current call. Each C call starts with none; the
// code that fails sets it where it knows what failed; the journal and the program read
// it after the call. Per thread, so calls from several threads keep their own.
class Cause
{
public:
    // A new cause, also written to standard error when LENSEL_LOG is set.
    static void set(int code, std::string text);
    // One known already, passed on (not logged again).
    static void set(const FailureCause& cause);
    static void clear();
    static const FailureCause& current();

    // "what: strerror(code)".
    static std::string describe(const std::string& what, int code);
};

// One line of the library's own on standard error, when LENSEL_LOG is set to anything
// but "" or "0": causes, and what a device granted (its frame rate).
void logLine(const std::string& line);

} // namespace lensel

#endif // LENSEL_CAUSE_H
