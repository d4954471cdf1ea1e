/*
 * Holds the state of one listener or one client connection and passes calls on to the Listener or
 * Session behind it. A client's send counts its bytes as unsent under m_flowLock, then gives the
 * message to the session; written and released lower that count, and markClosed ends it. The
 * session is held weakly, so once it has gone a send returns -1, and an answer or a close does
 * nothing.
 */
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

void Connection::setSession(std::weak_ptr<Session> session, int socket, Request request, Ends ends)
{
    m_session = std::move(session);
    m_socket = socket;
    m_request = std::move(request);
    m_ends = std::move(ends);
}

void Connection::setOnClose(noPollOnCloseHandler handler, noPollPtr userData)
{
    m_onClose = handler;
    m_onCloseData = userData;
}

void Connection::fireClose()
{
    // Taken out before the call, so a handler that leads back here finds nothing left to run.
    noPollOnCloseHandler handler = m_onClose;
    m_onClose = nullptr; // once
    if (handler)
        handler(m_ctx.get(), this, m_onCloseData);
}

void Connection::setOnWritten(noPollOnWrittenHandler handler, noPollPtr userData)
{
    m_onWritten = handler;
    m_onWrittenData = userData;
}

void Connection::answerOpen(bool allowed)
{
    if (std::shared_ptr<Session> session = m_session.lock())
        Session::answerOpen(std::move(session), allowed);
}

int Connection::send(const char* content, std::size_t length, bool binary)
{
    if (!content && length > 0)
        return -1;
    return send(std::string(content ? content : "", length), binary);
}

int Connection::send(std::string content, bool binary)
{
    if (m_role != Role::Client)
        return -1;
    const std::size_t length = content.size();
    std::shared_ptr<Session> session = m_session.lock();
    if (!session)
        return -1;
    bool overBound = false;
    {
        // Nobody waits here: a peer that reads nothing must not hold up the sender
        // (the GUI thread, say) nor any amount of memory.
        std::lock_guard<std::mutex> lock(m_flowLock);
        if (m_closed)
            return -1;
        // With 64 KiB or less unsent, a message of any size passes; with 100 KiB unsent, one of
        // 256 MiB goes over the bound.
        overBound = m_queued > kSmallQueue && m_queued + length > kMaxQueuedBytes;
        if (overBound) {
            m_closed = true; // later sends fail at once; the session ends below
            m_queued = 0;
        } else {
            m_queued += length;
        }
    }
    // Outside the lock, which is not recursive: ending the session may lead back to markClosed,
    // which takes it too.
    if (overBound) {
        Session::reset(std::move(session),
                       "send queue over " + std::to_string(kMaxQueuedBytes >> 20) + " MiB (the peer reads too slowly)");
        return -1;
    }
    Session::send(std::move(session), { std::move(content), binary });
    return int(length);
}

long Connection::pendingBytes() const
{
    std::lock_guard<std::mutex> lock(m_flowLock);
    return m_closed ? -1 : long(m_queued);
}

void Connection::written(std::size_t bytes)
{
    // Counted off first, so the handler sees the lowered pendingBytes and can send again without
    // meeting a held lock.
    released(bytes);
    if (m_onWritten)
        m_onWritten(m_ctx.get(), this, m_onWrittenData);
}

void Connection::released(std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_flowLock);
    // The minimum keeps the unsigned count from wrapping below zero.
    if (!m_closed)
        m_queued -= std::min(bytes, m_queued);
}

void Connection::markClosed()
{
    std::lock_guard<std::mutex> lock(m_flowLock);
    m_closed = true;
    m_queued = 0;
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
