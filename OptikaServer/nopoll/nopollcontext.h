#ifndef NOPOLLCONTEXT_H
#define NOPOLLCONTEXT_H

#include "nopollapi.h"
#include "nopolltls.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <atomic>
#include <chrono>
#include <map>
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
    // "pending" part given back at the upgrade, the rest when the session goes. It also
    // keeps who the peer is, as found at the accept.
    class Admission
    {
    public:
        Admission() = default;
        ~Admission();
        Admission(Admission&& other) noexcept;
        Admission& operator=(Admission&& other) noexcept;
        Admission(const Admission&) = delete;
        Admission& operator=(const Admission&) = delete;

        void upgraded(); // no longer counted as pending
        // The uid owning the peer's socket, -1 when it is not a program of this machine.
        long peerUid() const { return m_peerUid; }

    private:
        friend class Context;
        Admission(Context* ctx, bool remote, std::string address, long peerUid);
        void release();

        Context* m_ctx = nullptr;
        bool m_remote = false; // counted among the other machines' connections
        std::string m_address; // a remote peer's address, for its own cap
        long m_peerUid = -1;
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
    void setRemoteLimits(int perAddressPending, int perAddressTotal);
    // The account whose programs are served (see nopoll_ctx_serve_account); -1: any.
    void setServedAccount(long uid) { m_servedUid.store(uid); }
    void setHandshakeTimeout(std::chrono::milliseconds timeout) { m_handshakeTimeout.store(timeout); }
    std::chrono::milliseconds handshakeTimeout() const { return m_handshakeTimeout.load(); }
    void setWriteStallTimeout(std::chrono::milliseconds timeout) { m_writeStallTimeout.store(timeout); }
    std::chrono::milliseconds writeStallTimeout() const { return m_writeStallTimeout.load(); }
    // Descriptors kept free for the rest of the program (its files, the camera): a
    // connection that would take one of them is refused.
    static constexpr int kReservedDescriptors = 64;
    // Loop thread: who the peer of a newly accepted socket is, and a place for it among
    // the connections of its kind; or false with the reason.
    bool admit(boost::asio::ip::tcp::socket& socket, std::string& why, Admission& admission);
    // Loop thread: one refusal at once; reported at most once a second, with a count.
    void reportRefusal(const std::string& peer, const std::string& why);

    int run();
    void stop();
    bool running() const { return m_running.load(); }
    bool inLoopThread() const { return m_loopThread.load() == std::this_thread::get_id(); }

private:
    // Connections in all and those still before their upgrade, of one kind.
    struct Places
    {
        int pending = 0;
        int sessions = 0;
    };
    // Under m_placesLock.
    bool takePlace(bool remote, const std::string& address, std::string& why);
    void release(const Admission& admission, bool whole);

    // The places: this machine's connections and other machines' apart, so that a flood
    // from elsewhere never takes the places of the user's own pages; other machines'
    // also per address. Under one lock: an admission may be given back off the loop
    // thread (a session destroyed with the loop's pending work).
    std::mutex m_placesLock;
    Places m_local;
    Places m_remote;
    std::map<std::string, Places> m_perAddress;
    std::atomic<int> m_maxPending { 64 };
    std::atomic<int> m_maxTotal { 256 };
    std::atomic<int> m_perAddressPending { 4 };
    std::atomic<int> m_perAddressTotal { 8 };
    std::atomic<long> m_servedUid { -1 };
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
