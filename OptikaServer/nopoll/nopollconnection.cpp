#include "nopollconnection.h"

#include "nopollcontext.h"
#include "nopolllistener.h"
#include "nopollsession.h"

namespace nopoll {

Connection::Connection(Context* ctx, Role role, std::string host, std::string port)
    : m_ctx(ctx)
    , m_role(role)
    , m_host(std::move(host))
    , m_port(std::move(port))
{
}

Connection::~Connection() = default;

bool Connection::isOk() const
{
    if (m_role == Role::Listener)
        return m_listener && m_listener->isOpen();
    return !closed();
}

void Connection::setSession(std::weak_ptr<Session> session, int socket, Request request)
{
    m_session = std::move(session);
    m_socket = socket;
    m_request = std::move(request);
}

void Connection::setOnClose(noPollOnCloseHandler handler, noPollPtr userData)
{
    m_onClose = handler;
    m_onCloseData = userData;
}

void Connection::fireClose()
{
    noPollOnCloseHandler handler = m_onClose;
    m_onClose = nullptr; // once
    if (handler)
        handler(m_ctx.get(), this, m_onCloseData);
}

int Connection::send(const char* content, std::size_t length, bool binary)
{
    if (m_role != Role::Client || (!content && length > 0))
        return -1;
    std::shared_ptr<Session> session = m_session.lock();
    if (!session)
        return -1;
    {
        std::unique_lock<std::mutex> lock(m_flowLock);
        // The loop thread must never wait for itself.
        if (!m_ctx->inLoopThread())
            m_flowCv.wait(lock, [&] { return m_closed || m_queued == 0 || m_queued + length <= kMaxQueuedBytes; });
        if (m_closed)
            return -1;
        m_queued += length;
    }
    Session::send(std::move(session), { std::string(content ? content : "", length), binary });
    return int(length);
}

void Connection::released(std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_flowLock);
        if (m_closed)
            return;
        m_queued -= std::min(bytes, m_queued);
    }
    m_flowCv.notify_all();
}

void Connection::markClosed()
{
    {
        std::lock_guard<std::mutex> lock(m_flowLock);
        m_closed = true;
        m_queued = 0;
    }
    m_flowCv.notify_all();
}

bool Connection::closed() const
{
    std::lock_guard<std::mutex> lock(m_flowLock);
    return m_closed;
}

void Connection::close()
{
    if (m_role == Role::Listener) {
        if (m_listener)
            m_listener->close();
        return;
    }
    if (std::shared_ptr<Session> session = m_session.lock())
        Session::close(std::move(session));
}

} // namespace nopoll
