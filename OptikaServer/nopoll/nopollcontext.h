#ifndef NOPOLLCONTEXT_H
#define NOPOLLCONTEXT_H

#include "nopollapi.h"
#include "nopolltls.h"

#include <boost/asio/io_context.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace nopoll {

// A WebSocket context: the event loop and the listeners and connections on it.
// Reference counted (see nopollapi.h); the last boost::intrusive_ptr deletes it.
class Context : public boost::intrusive_ref_counter<Context, boost::thread_safe_counter>
{
public:
    Context() = default;
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    boost::asio::io_context& io() { return m_io; }

    void setCertificate(const TlsFiles& files);
    bool certificate(TlsFiles& files) const;

    void setOnOpen(noPollActionHandler handler, noPollPtr userData);
    void setOnMessage(noPollOnMessageHandler handler, noPollPtr userData);
    // Loop thread only.
    bool fireOpen(Connection* conn);
    void fireMessage(Connection* conn, Message* msg);

    // The context holds one reference on each registered listener or connection.
    void registerConn(boost::intrusive_ptr<Connection> conn);
    void unregisterConn(Connection* conn);
    int connCount() const;

    void setReportsFailures(bool on) { m_reportsFailures.store(on); }
    bool reportsFailures() const { return m_reportsFailures.load(); }

    int run();
    void stop();
    bool running() const { return m_running.load(); }
    bool inLoopThread() const { return m_loopThread.load() == std::this_thread::get_id(); }

private:
    boost::asio::io_context m_io { 1 }; // one loop thread
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_reportsFailures { true };
    std::atomic<std::thread::id> m_loopThread {};

    // Guards everything below: set-up runs on another thread than the loop.
    mutable std::mutex m_lock;
    TlsFiles m_certificate;
    bool m_hasCertificate = false;
    noPollActionHandler m_onOpen = nullptr;
    noPollPtr m_onOpenData = nullptr;
    noPollOnMessageHandler m_onMessage = nullptr;
    noPollPtr m_onMessageData = nullptr;
    std::vector<boost::intrusive_ptr<Connection>> m_conns;
};

} // namespace nopoll

#endif // NOPOLLCONTEXT_H
