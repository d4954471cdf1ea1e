#ifndef LENSEL_STOPSIGNAL_H
#define LENSEL_STOPSIGNAL_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lensel {

// The frame thread's stop request. The caller's thread raises it; the frame thread
// checks it and sleeps on it between frames, so a stop wakes it at once. A deadline
// raises it by itself, for a read that must not wait for ever.
class StopSignal
{
public:
    using Clock = std::chrono::steady_clock;

    void raise();
    // Raised from the deadline on, unless raised sooner.
    void raiseAt(Clock::time_point deadline);
    void clear();
    bool raised() const;
    // Sleeps until the deadline or the stop request; true when stop was requested.
    bool waitUntil(Clock::time_point deadline) const;

private:
    bool raisedLocked() const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    bool m_raised = false;
    Clock::time_point m_deadline = Clock::time_point::max();
};

} // namespace lensel

#endif // LENSEL_STOPSIGNAL_H
