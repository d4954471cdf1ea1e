#include "promptlimiter.h"

#include <algorithm>

PromptLimiter::Clock::duration PromptLimiter::pauseLeft(const QString& key, Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_pauses.find(key);
    if (it == m_pauses.end() || it->second.until <= now)
        return Clock::duration::zero();
    return it->second.until - now;
}

void PromptLimiter::notAllowed(const QString& key, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Pause& pause = m_pauses[key];
    const Clock::duration first = kFirstPause;
    const Clock::duration longest = kLongestPause;
    pause.length = pause.length == Clock::duration::zero() ? first : std::min(pause.length * 2, longest);
    pause.until = now + pause.length;
}

void PromptLimiter::allowed(const QString& key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pauses.erase(key);
}
