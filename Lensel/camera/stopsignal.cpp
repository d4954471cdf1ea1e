/*
 * Either a flag or a deadline, both guarded by one mutex, raises the signal; clear() resets the
 * two together.
 */
#include "stopsignal.h"

#include <algorithm>

namespace lensel {

void StopSignal::raise()
{
    // Hand-over to the frame thread: the flag under m_mutex, then a wake-up (see
    // docs/threads.md).
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_raised = true;
    }
    m_cond.notify_all();
}

void StopSignal::raiseAt(Clock::time_point deadline)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deadline = deadline;
    }
    m_cond.notify_all();
}

void StopSignal::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_raised = false;
    m_deadline = Clock::time_point::max();
}

// The caller must hold m_mutex, which is not recursive.
bool StopSignal::raisedLocked() const
{
    return m_raised || (m_deadline != Clock::time_point::max() && Clock::now() >= m_deadline);
}

bool StopSignal::raised() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return raisedLocked();
}

bool StopSignal::waitUntil(Clock::time_point deadline) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // With the caller's deadline 10 ms away and m_deadline 4 ms away, the sleep ends after 4 ms
    // and returns true; swapped, it returns false.
    m_cond.wait_until(lock, std::min(deadline, m_deadline), [this] { return raisedLocked(); });
    return raisedLocked();
}

} // namespace lensel
