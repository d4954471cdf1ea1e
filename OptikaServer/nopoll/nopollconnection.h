#ifndef NOPOLLCONNECTION_H
#define NOPOLLCONNECTION_H

#include "nopollapi.h"

#include <boost/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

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

    // Client side; set by the session before the connection is handed out.
    void setSession(std::weak_ptr<Session> session, int socket, Request request);
    int socket() const { return m_socket; }
    const Request& request() const { return m_request; }
    // Open handler only (loop thread).
    void setAcceptedProtocol(std::string protocol) { m_acceptedProtocol = std::move(protocol); }
    const std::string& acceptedProtocol() const { return m_acceptedProtocol; }
    void setOnClose(noPollOnCloseHandler handler, noPollPtr userData);
    void fireClose();

    // Any thread; see nopoll_conn_send_text.
    int send(const char* content, std::size_t length, bool binary);
    // From the session, on the loop thread: bytes written or dropped, and the end.
    void released(std::size_t bytes);
    void markClosed();
    bool closed() const;

    void close();

    // Unsent bytes a connection may hold before a sender on another thread waits.
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(256) << 20;

private:
    boost::intrusive_ptr<Context> m_ctx;
    const Role m_role;
    const std::string m_host;
    std::string m_port;
    std::shared_ptr<nopoll::Listener> m_listener;

    std::weak_ptr<Session> m_session;
    int m_socket = -1;
    Request m_request;
    std::string m_acceptedProtocol;
    noPollOnCloseHandler m_onClose = nullptr;
    noPollPtr m_onCloseData = nullptr;

    // Hand-over between a sending thread and the loop: unsent bytes and the end of
    // the connection, under one lock; a sender waits on m_flowCv.
    mutable std::mutex m_flowLock;
    std::condition_variable m_flowCv;
    std::size_t m_queued = 0;
    bool m_closed = false;
};

} // namespace nopoll

#endif // NOPOLLCONNECTION_H
