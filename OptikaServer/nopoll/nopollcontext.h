#ifndef NOPOLLCONTEXT_H
#define NOPOLLCONTEXT_H

#include "nopollapi.h"
#include "nopolltls.h"

#include <boost/asio/io_context.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nopoll {

// A WebSocket context: the event loop and the listeners and connections on it.
// Reference counted (see nopollapi.h); the last boost::intrusive_ptr deletes it.
class Context : public boost::intrusive_ref_counter<Context, boost::thread_safe_counter>
{
public:
    // A connection's place among the context's limits: taken when it is accepted, its
    // "pending" part given back at the upgrade, the rest when the session goes.
    class Admission
    {
    public:
        Admission() = default;
        explicit Admission(Context* ctx);
        ~Admission();
        Admission(Admission&& other) noexcept;
        Admission& operator=(Admission&& other) noexcept;
        Admission(const Admission&) = delete;
        Admission& operator=(const Admission&) = delete;

        void upgraded(); // no longer counted as pending

    private:
        void release();

        Context* m_ctx = nullptr;
        bool m_pending = false;
    };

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

    // Limits; see nopoll_ctx_set_conn_limits and the timeouts beside it.
    void setConnLimits(int maxPending, int maxTotal);
    void setHandshakeTimeout(std::chrono::milliseconds timeout) { m_handshakeTimeout.store(timeout); }
    std::chrono::milliseconds handshakeTimeout() const { return m_handshakeTimeout.load(); }
    void setWriteStallTimeout(std::chrono::milliseconds timeout) { m_writeStallTimeout.store(timeout); }
    std::chrono::milliseconds writeStallTimeout() const { return m_writeStallTimeout.load(); }
    // Descriptors kept free for the rest of the program (its files, the camera): a
    // connection that would take one of them is refused.
    static constexpr int kReservedDescriptors = 64;
    // Loop thread: a place for a newly accepted socket, or false with the reason.
    bool admit(int socket, std::string& why, Admission& admission);
    // Loop thread: one refusal at once; reported at most once a second, with a count.
    void reportRefusal(const std::string& peer, const std::string& why);

    int run();
    void stop();
    bool running() const { return m_running.load(); }
    bool inLoopThread() const { return m_loopThread.load() == std::this_thread::get_id(); }

private:
    // Before the loop: sessions destroyed with its pending work still give their places back.
    std::atomic<int> m_pending { 0 };
    std::atomic<int> m_sessions { 0 };
    std::atomic<int> m_maxPending { 64 };
    std::atomic<int> m_maxTotal { 256 };
    std::atomic<std::chrono::milliseconds> m_handshakeTimeout { std::chrono::seconds(10) };
    std::atomic<std::chrono::milliseconds> m_writeStallTimeout { std::chrono::seconds(30) };
    // Loop thread only: the refusals not reported yet, and when the last report was.
    int m_unreported = 0;
    std::chrono::steady_clock::time_point m_lastReport {};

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
