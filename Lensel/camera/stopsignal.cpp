#include "stopsignal.h"

namespace lensel {

void StopSignal::raise()
{
    // Hand-over to the frame thread: the flag under m_mutex, then a wake-up.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_raised = true;
    }
    m_cond.notify_all();
}

void StopSignal::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_raised = false;
}

bool StopSignal::raised() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_raised;
}

bool StopSignal::waitUntil(Clock::time_point deadline) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_until(lock, deadline, [this] { return m_raised; });
}

} // namespace lensel
