#ifndef NOPOLLCONNECTION_H
#define NOPOLLCONNECTION_H

#include "nopollapi.h"

#include <boost/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace nopoll {

class Context;
class Listener;
class Session;

// A listener or a client connection. Reference counted (see nopollapi.h); the last
// boost::intrusive_ptr deletes it.
class Connection : public boost::intrusive_ref_counter<Connection, boost::thread_safe_counter>
{
public:
    enum class Role
    {
        Listener,
        Client
    };
    // What the client's upgrade request said.
    struct Request
    {
        std::string origin;
        std::string host;
        std::string protocol;
    };
    // Both ends of a client's TCP connection, and who owns the peer's socket (found
    // at the accept; -1: not a program of this machine).
    struct Ends
    {
        std::string localAddress;
        unsigned short localPort = 0;
        std::string peerAddress;
        unsigned short peerPort = 0;
        long peerUid = -1;
    };

    // Holds a reference on ctx.
    Connection(Context* ctx, Role role, std::string host, std::string port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Context* ctx() const { return m_ctx.get(); }
    Role role() const { return m_role; }
    const std::string& host() const { return m_host; }
    const std::string& port() const { return m_port; }
    void setPort(std::string port) { m_port = std::move(port); }
    bool isOk() const;

    // Listener side.
    void setListener(std::shared_ptr<nopoll::Listener> listener) { m_listener = std::move(listener); }
    nopoll::Listener* listener() const { return m_listener.get(); }
    // Why it does not listen; set up only, before the loop.
    void setFailure(std::string why, bool tlsRefused)
    {
        m_failure = std::move(why);
        m_tlsRefused = tlsRefused;
    }
    const std::string& failure() const { return m_failure; }
    bool tlsRefused() const { return m_tlsRefused; }

    // Client side; set by the session before the connection is handed out.
    void setSession(std::weak_ptr<Session> session, int socket, Request request, Ends ends);
    int socket() const { return m_socket; }
    const Request& request() const { return m_request; }
    const Ends& ends() const { return m_ends; }
    // Open handler only (loop thread).
    void setAcceptedProtocol(std::string protocol) { m_acceptedProtocol = std::move(protocol); }
    const std::string& acceptedProtocol() const { return m_acceptedProtocol; }
    void setOnClose(noPollOnCloseHandler handler, noPollPtr userData);
    void fireClose();
    void setOnWritten(noPollOnWrittenHandler handler, noPollPtr userData);

    // A held open (see nopoll_conn_hold_open); loop thread, but for answerOpen.
    void requestHold() { m_holdRequested = true; }
    bool takeHoldRequest() { return std::exchange(m_holdRequested, false); }
    void setOpenAllowed() { m_openAllowed = true; }
    bool openAllowed() const { return m_openAllowed; }
    void answerOpen(bool allowed); // any thread

    // Any thread; see nopoll_conn_send_text.
    int send(const char* content, std::size_t length, bool binary);
    int send(std::string content, bool binary); // the bytes taken over, not copied
    // Unsent bytes, or -1 once closed; any thread.
    long pendingBytes() const;
    // From the session, on the loop thread: a message written whole, bytes dropped, the end.
    void written(std::size_t bytes);
    void released(std::size_t bytes);
    void markClosed();
    bool closed() const;

    void close();

    // Unsent bytes a connection may hold; a message beyond them ends the connection,
    // unless no more than kSmallQueue are unsent (a file's header reply, say): then it
    // takes a message of any size.
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(256) << 20;
    static constexpr std::size_t kSmallQueue = std::size_t(64) << 10;

private:
    boost::intrusive_ptr<Context> m_ctx;
    const Role m_role;
    const std::string m_host;
    std::string m_port;
    std::shared_ptr<nopoll::Listener> m_listener;
    std::string m_failure;
    bool m_tlsRefused = false;

    std::weak_ptr<Session> m_session;
    int m_socket = -1;
    Request m_request;
    Ends m_ends;
    std::string m_acceptedProtocol;
    noPollOnCloseHandler m_onClose = nullptr;
    noPollPtr m_onCloseData = nullptr;
    noPollOnWrittenHandler m_onWritten = nullptr; // loop thread only, like the close handler
    noPollPtr m_onWrittenData = nullptr;
    bool m_holdRequested = false;
    bool m_openAllowed = false;

    // Hand-over between a sending thread and the loop: unsent bytes and the end of
    // the connection, under one lock.
    mutable std::mutex m_flowLock;
    std::size_t m_queued = 0;
    bool m_closed = false;
};

} // namespace nopoll

#endif // NOPOLLCONNECTION_H
