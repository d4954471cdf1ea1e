#ifndef NOPOLLCTX_H
#define NOPOLLCTX_H

#include "nopollapi.h"
#include "tlssetup.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A WebSocket context: the event loop and the listeners and connections on it.
class noPollCtx
{
public:
    noPollCtx();
    ~noPollCtx();
    noPollCtx(const noPollCtx&) = delete;
    noPollCtx& operator=(const noPollCtx&) = delete;

    boost::asio::io_context& io() { return m_io; }

    void ref() { m_refs.fetch_add(1); }
    // True when that was the last reference.
    bool unref() { return m_refs.fetch_sub(1) == 1; }
    int refCount() const { return m_refs.load(); }

    void setCertificate(const TlsFiles& files);
    bool certificate(TlsFiles& files) const;

    void setOnOpen(noPollActionHandler handler, noPollPtr userData);
    void setOnMessage(noPollOnMessageHandler handler, noPollPtr userData);
    // Loop thread only.
    bool fireOpen(noPollConn* conn);
    void fireMessage(noPollConn* conn, noPollMsg* msg);

    // The context holds one reference on each registered listener or connection.
    void registerConn(noPollConn* conn);
    void unregisterConn(noPollConn* conn);
    int connCount() const;

    int run();
    void stop();
    bool running() const { return m_running.load(); }
    bool inLoopThread() const { return m_loopThread.load() == std::this_thread::get_id(); }

private:
    boost::asio::io_context m_io { 1 }; // one loop thread
    std::atomic<int> m_refs { 1 };
    std::atomic<bool> m_running { false };
    std::atomic<std::thread::id> m_loopThread {};

    // Guards everything below: set-up runs on another thread than the loop.
    mutable std::mutex m_lock;
    TlsFiles m_certificate;
    bool m_hasCertificate = false;
    noPollActionHandler m_onOpen = nullptr;
    noPollPtr m_onOpenData = nullptr;
    noPollOnMessageHandler m_onMessage = nullptr;
    noPollPtr m_onMessageData = nullptr;
    std::vector<noPollConn*> m_conns;
};

#endif // NOPOLLCTX_H
