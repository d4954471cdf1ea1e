#ifndef PROMPTLIMITER_H
#define PROMPTLIMITER_H

#include <QString>

#include <chrono>
#include <map>
#include <mutex>

// How often a site may make the bridge ask the user: after the user refused it (with
// "记住" or not), let the prompt run out, or the page left before an answer, the site
// and every other subdomain of its registrable domain are refused without asking for
// a while: 10 minutes, twice as long after each further such end, at most a day. An
// allowed site starts afresh.
class PromptLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::minutes kFirstPause { 10 };
    static constexpr std::chrono::hours kLongestPause { 24 };

    // Loop thread: how long the site (SiteName::key) must wait before it may be asked
    // again; zero when it may be asked now.
    Clock::duration pauseLeft(const QString& key, Clock::time_point now) const;
    // GUI thread: the prompt for the site ended without an allowance, or with one.
    void notAllowed(const QString& key, Clock::time_point now);
    void allowed(const QString& key);

private:
    struct Pause
    {
        Clock::time_point until;
        Clock::duration length {};
    };
    // Hand-over between the GUI thread, which records the prompts' ends, and the loop
    // thread, which reads them for each new connection: under this one lock.
    mutable std::mutex m_lock;
    std::map<QString, Pause> m_pauses;
};

#endif // PROMPTLIMITER_H
