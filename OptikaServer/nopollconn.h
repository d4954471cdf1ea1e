#ifndef NOPOLLCONN_H
#define NOPOLLCONN_H

#include "nopollapi.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

class WsListener;
class WsSessionBase;

// A listener or a client connection, reference counted (see nopollapi.h).
class noPollConn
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

    // Holds a reference on ctx; starts with one reference, the creator's.
    noPollConn(noPollCtx* ctx, Role role, std::string host, std::string port);
    ~noPollConn();
    noPollConn(const noPollConn&) = delete;
    noPollConn& operator=(const noPollConn&) = delete;

    void ref() { m_refs.fetch_add(1); }
    void unref();
    int refCount() const { return m_refs.load(); }

    noPollCtx* ctx() const { return m_ctx; }
    Role role() const { return m_role; }
    const std::string& host() const { return m_host; }
    const std::string& port() const { return m_port; }
    void setPort(std::string port) { m_port = std::move(port); }
    bool isOk() const;

    // Listener side.
    void setListener(std::shared_ptr<WsListener> listener) { m_listener = std::move(listener); }
    WsListener* listener() const { return m_listener.get(); }

    // Client side; set by the session before the connection is handed out.
    void setSession(std::weak_ptr<WsSessionBase> session, int socket, Request request);
    int socket() const { return m_socket; }
    const Request& request() const { return m_request; }
    // Open handler only (loop thread).
    void setAcceptedProtocol(std::string protocol) { m_acceptedProtocol = std::move(protocol); }
    const std::string& acceptedProtocol() const { return m_acceptedProtocol; }
    void setOnClose(noPollOnCloseHandler handler, noPollPtr userData);
    void fireClose();

    // Any thread; see nopoll_conn_send_text.
    int sendText(const char* content, std::size_t length);
    // From the session, on the loop thread: bytes written or dropped, and the end.
    void released(std::size_t bytes);
    void markClosed();
    bool closed() const;

    void close();

    // Unsent bytes a connection may hold before a sender on another thread waits.
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(256) << 20;

private:
    std::atomic<int> m_refs { 1 };
    noPollCtx* m_ctx;
    const Role m_role;
    const std::string m_host;
    std::string m_port;
    std::shared_ptr<WsListener> m_listener;

    std::weak_ptr<WsSessionBase> m_session;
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

#endif // NOPOLLCONN_H
