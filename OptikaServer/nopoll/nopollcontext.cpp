#include "nopollcontext.h"

#include "nopollconnection.h"

#include <boost/asio/executor_work_guard.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace nopoll {

Context::Admission::Admission(Context* ctx)
    : m_ctx(ctx)
    , m_pending(true)
{
    ++m_ctx->m_sessions;
    ++m_ctx->m_pending;
}

Context::Admission::~Admission()
{
    release();
}

Context::Admission::Admission(Admission&& other) noexcept
    : m_ctx(other.m_ctx)
    , m_pending(other.m_pending)
{
    other.m_ctx = nullptr;
}

Context::Admission& Context::Admission::operator=(Admission&& other) noexcept
{
    if (this != &other) {
        release();
        m_ctx = other.m_ctx;
        m_pending = other.m_pending;
        other.m_ctx = nullptr;
    }
    return *this;
}

void Context::Admission::upgraded()
{
    if (m_ctx && m_pending) {
        --m_ctx->m_pending;
        m_pending = false;
    }
}

void Context::Admission::release()
{
    if (!m_ctx)
        return;
    upgraded();
    --m_ctx->m_sessions;
    m_ctx = nullptr;
}

Context::~Context()
{
    // Only reached without registered connections (each holds a reference); the
    // sessions still in their handshake go with the loop's pending work.
    m_io.stop();
}

void Context::setCertificate(const TlsFiles& files)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_certificate = files;
    m_hasCertificate = true;
}

bool Context::certificate(TlsFiles& files) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_hasCertificate)
        files = m_certificate;
    return m_hasCertificate;
}

void Context::setOnOpen(noPollActionHandler handler, noPollPtr userData)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_onOpen = handler;
    m_onOpenData = userData;
}

void Context::setOnMessage(noPollOnMessageHandler handler, noPollPtr userData)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_onMessage = handler;
    m_onMessageData = userData;
}

bool Context::fireOpen(Connection* conn)
{
    noPollActionHandler handler;
    noPollPtr data;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handler = m_onOpen;
        data = m_onOpenData;
    }
    return !handler || handler(this, conn, data);
}

void Context::fireMessage(Connection* conn, Message* msg)
{
    noPollOnMessageHandler handler;
    noPollPtr data;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handler = m_onMessage;
        data = m_onMessageData;
    }
    if (handler)
        handler(this, conn, msg, data);
}

void Context::registerConn(boost::intrusive_ptr<Connection> conn)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_conns.push_back(std::move(conn));
}

void Context::unregisterConn(Connection* conn)
{
    boost::intrusive_ptr<Connection> released; // dropped after the lock: it may hold the last reference
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = std::find(m_conns.begin(), m_conns.end(), conn);
    if (it == m_conns.end())
        return;
    released = std::move(*it);
    m_conns.erase(it);
}

void Context::setConnLimits(int maxPending, int maxTotal)
{
    m_maxPending.store(maxPending);
    m_maxTotal.store(maxTotal);
}

bool Context::admit(int socket, std::string& why, Admission& admission)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && rlim_t(socket) + kReservedDescriptors >= limit.rlim_cur) {
        why = "too few descriptors left for the rest of the program";
        return false;
    }
    // One loop thread: nothing else admits between the checks and the count.
    if (m_sessions.load() >= m_maxTotal.load()) {
        why = std::to_string(m_maxTotal.load()) + " connections open already";
        return false;
    }
    if (m_pending.load() >= m_maxPending.load()) {
        why = std::to_string(m_maxPending.load()) + " connections waiting for their upgrade already";
        return false;
    }
    admission = Admission(this);
    return true;
}

void Context::reportRefusal(const std::string& peer, const std::string& why)
{
    // A flood would fill the console: one line a second at most.
    ++m_unreported;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastReport < std::chrono::seconds(1))
        return;
    if (reportsFailures()) {
        std::fprintf(stderr, "WebSocket %s: refused at once: %s (%d refused since the last such line)\n", peer.c_str(),
                     why.c_str(), m_unreported);
    }
    m_unreported = 0;
    m_lastReport = now;
}

int Context::connCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_conns.size());
}

int Context::run()
{
    bool expected = false;
    if (!m_running.compare_exchange_strong(expected, true))
        return -1;
    m_loopThread.store(std::this_thread::get_id());
    {
        auto work = boost::asio::make_work_guard(m_io); // run until stop(), idle or not
        m_io.run();
    }
    m_io.restart(); // a stop that came before the run still ends it; this one is spent
    m_loopThread.store(std::thread::id());
    m_running.store(false);
    return 0;
}

void Context::stop()
{
    m_io.stop();
}

} // namespace nopoll
