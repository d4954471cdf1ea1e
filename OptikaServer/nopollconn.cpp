/*
 * Counts references to a listener or client connection, runs its close callback and throttles its
 * sends. sendText reserves bytes under m_flowLock before handing the text to the session; released
 * gives them back, and markClosed wakes the senders still waiting. The session is held weakly, so
 * a send fails and a close does nothing once it is gone.
 */
#include "nopollconn.h"

#include "nopollctx.h"
#include "wslistener.h"
#include "wssession.h"

noPollConn::noPollConn(noPollCtx* ctx, Role role, std::string host, std::string port)
    : m_ctx(ctx)
    , m_role(role)
    , m_host(std::move(host))
    , m_port(std::move(port))
{
    m_ctx->ref();
}

noPollConn::~noPollConn()
{
    nopoll_ctx_unref(m_ctx);
}

void noPollConn::unref()
{
    // fetch_sub returns the count before the decrement, so 1 marks the last reference.
    if (m_refs.fetch_sub(1) == 1)
        delete this; // the count owns the object
}

bool noPollConn::isOk() const
{
    if (m_role == Role::Listener)
        return m_listener && m_listener->isOpen();
    return !closed();
}

void noPollConn::setSession(std::weak_ptr<WsSessionBase> session, int socket, Request request)
{
    m_session = std::move(session);
    m_socket = socket;
    m_request = std::move(request);
}

void noPollConn::setOnClose(noPollOnCloseHandler handler, noPollPtr userData)
{
    m_onClose = handler;
    m_onCloseData = userData;
}

void noPollConn::fireClose()
{
    // Copied and cleared before the call, so a nested fireClose does nothing.
    noPollOnCloseHandler handler = m_onClose;
    m_onClose = nullptr; // once
    if (handler)
        handler(m_ctx, this, m_onCloseData);
}

int noPollConn::sendText(const char* content, std::size_t length)
{
    if (m_role != Role::Client || (!content && length > 0))
        return -1;
    std::shared_ptr<WsSessionBase> session = m_session.lock();
    if (!session)
        return -1;
    {
        // An empty queue admits a text of whatever size, so one above the limit still goes out.
        // With 200 MiB queued, a 100 MiB text waits until at most 156 MiB remain.
        std::unique_lock<std::mutex> lock(m_flowLock);
        // The loop thread must never wait for itself.
        if (!m_ctx->inLoopThread())
            m_flowCv.wait(lock, [&] { return m_closed || m_queued == 0 || m_queued + length <= kMaxQueuedBytes; });
        // markClosed also ends the wait, and the loop thread skips it.
        if (m_closed)
            return -1;
        m_queued += length;
    }
    auto text = std::make_shared<const std::string>(content ? content : "", length);
    WsSessionBase::send(std::move(session), std::move(text));
    return int(length);
}

void noPollConn::released(std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_flowLock);
        if (m_closed)
            return;
        // Clamped so that the unsigned count cannot wrap.
        m_queued -= std::min(bytes, m_queued);
    }
    m_flowCv.notify_all();
}

void noPollConn::markClosed()
{
    {
        std::lock_guard<std::mutex> lock(m_flowLock);
        m_closed = true;
        m_queued = 0;
    }
    m_flowCv.notify_all();
}

bool noPollConn::closed() const
{
    std::lock_guard<std::mutex> lock(m_flowLock);
    return m_closed;
}

void noPollConn::close()
{
    if (m_role == Role::Listener) {
        if (m_listener)
            m_listener->close();
        return;
    }
    if (std::shared_ptr<WsSessionBase> session = m_session.lock())
        WsSessionBase::close(std::move(session));
}
