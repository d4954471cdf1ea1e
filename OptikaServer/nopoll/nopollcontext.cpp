/*
 * Runs the event loop, keeps the handlers and the registered connections, and decides which
 * accepted sockets get a place. admit checks descriptors, then the peer's account, then the
 * limits, and hands out an Admission; that object gives its pending part back at upgraded and the
 * rest when it is destroyed or assigned over. Two locks keep apart what threads share:
 * m_placesLock for the counts, m_lock for the certificate, handlers and connection list. Handlers
 * are called with neither held.
 */
#include "nopollcontext.h"

#include "nopollconnection.h"
#include "nopollpeer.h"

#include <boost/asio/executor_work_guard.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace nopoll {

Context::Admission::Admission(Context* ctx, bool remote, std::string address, long peerUid)
    : m_ctx(ctx)
    , m_remote(remote)
    , m_address(std::move(address))
    , m_peerUid(peerUid)
    , m_pending(true)
{
}

Context::Admission::~Admission()
{
    release();
}

// The source loses its m_ctx, which is what marks an admission as holding a place; its destructor
// then gives nothing back, and the place is counted off once.
Context::Admission::Admission(Admission&& other) noexcept
    : m_ctx(std::exchange(other.m_ctx, nullptr))
    , m_remote(other.m_remote)
    , m_address(std::move(other.m_address))
    , m_peerUid(other.m_peerUid)
    , m_pending(other.m_pending)
{
}

Context::Admission& Context::Admission::operator=(Admission&& other) noexcept
{
    if (this != &other) {
        // The place held so far goes back before its fields are overwritten, as release needs the
        // old address and pending flag to find the right counts.
        release();
        m_ctx = std::exchange(other.m_ctx, nullptr);
        m_remote = other.m_remote;
        m_address = std::move(other.m_address);
        m_peerUid = other.m_peerUid;
        m_pending = other.m_pending;
    }
    return *this;
}

void Context::Admission::upgraded()
{
    if (m_ctx && m_pending) {
        // The flag is cleared only after the call, which reads it to know that a pending place is
        // due; cleared, it keeps the later full release from counting that place off twice.
        m_ctx->release(*this, false);
        m_pending = false;
    }
}

void Context::Admission::release()
{
    if (!m_ctx)
        return;
    m_ctx->release(*this, true);
    m_ctx = nullptr;
}

void Context::release(const Admission& admission, bool whole)
{
    std::lock_guard<std::mutex> lock(m_placesLock);
    // A remote admission counts 1 pending and 1 session, both in m_remote and under its address.
    // upgraded makes that 0 and 1, the final release 0 and 0. One that never got upgraded gives
    // back both at once.
    const auto giveBack = [&](Places& places) {
        if (admission.m_pending)
            --places.pending;
        if (whole)
            --places.sessions;
    };
    giveBack(admission.m_remote ? m_remote : m_local);
    if (admission.m_remote) {
        auto it = m_perAddress.find(admission.m_address);
        if (it != m_perAddress.end()) {
            giveBack(it->second);
            // Addresses without sessions are dropped, so the map grows with the open connections
            // and not with every address ever seen.
            if (it->second.sessions == 0)
                m_perAddress.erase(it);
        }
    }
}

// m_io is declared after the places and so destroyed before them: admissions that go with its
// pending work still find the lock and the counts they give back to.
Context::~Context()
{
    // Only reached without registered connections (each holds a reference); the
    // sessions still in their handshake go with the loop's pending work.
    m_io.stop();
}

void Context::setCertificate(const TlsFiles& files)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_certificate = files;
    m_hasCertificate = true;
}

bool Context::certificate(TlsFiles& files) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_hasCertificate)
        files = m_certificate;
    return m_hasCertificate;
}

void Context::setOnOpen(noPollActionHandler handler, noPollPtr userData)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_onOpen = handler;
    m_onOpenData = userData;
}

void Context::setOnMessage(noPollOnMessageHandler handler, noPollPtr userData)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_onMessage = handler;
    m_onMessageData = userData;
}

bool Context::fireOpen(Connection* conn)
{
    // Copied under the lock and called without it, so that the handler may call methods such as
    // registerConn or connCount, which take m_lock themselves. With no handler set, the open is
    // allowed.
    noPollActionHandler handler;
    noPollPtr data;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handler = m_onOpen;
        data = m_onOpenData;
    }
    return !handler || handler(this, conn, data);
}

void Context::fireMessage(Connection* conn, Message* msg)
{
    noPollOnMessageHandler handler;
    noPollPtr data;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handler = m_onMessage;
        data = m_onMessageData;
    }
    if (handler)
        handler(this, conn, msg, data);
}

void Context::registerConn(boost::intrusive_ptr<Connection> conn)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_conns.push_back(std::move(conn));
}

void Context::unregisterConn(Connection* conn)
{
    boost::intrusive_ptr<Connection> released; // dropped after the lock: it may hold the last reference
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = std::find(m_conns.begin(), m_conns.end(), conn);
    if (it == m_conns.end())
        return;
    released = std::move(*it);
    m_conns.erase(it);
}

void Context::setConnLimits(int maxPending, int maxTotal)
{
    m_maxPending.store(maxPending);
    m_maxTotal.store(maxTotal);
}

void Context::setRemoteLimits(int perAddressPending, int perAddressTotal)
{
    m_perAddressPending.store(perAddressPending);
    m_perAddressTotal.store(perAddressTotal);
}

namespace {

bool isLoopback(const net::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback();
    return address.is_loopback();
}

// Why a kind of connection has no place left, or empty.
std::string full(int pending, int sessions, int maxPending, int maxTotal, const char* whose)
{
    // The limits are the highest counts allowed: with maxTotal 256 the 256th connection gets in
    // and the 257th does not. A limit of 0 refuses every connection of that kind.
    if (sessions >= maxTotal)
        return std::to_string(maxTotal) + " connections " + whose + " open already";
    if (pending >= maxPending)
        return std::to_string(maxPending) + " connections " + whose + " waiting for their upgrade already";
    return std::string();
}

} // namespace

bool Context::admit(tcp::socket& socket, std::string& why, Admission& admission)
{
    rlimit limit {};
    // New descriptors get the lowest free number, so the number tells how full the table is. With
    // a limit of 1024 and 64 reserved, descriptor 959 passes and 960 is refused.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && rlim_t(socket.native_handle()) + kReservedDescriptors >= limit.rlim_cur) {
        why = "too few descriptors left for the rest of the program";
        return false;
    }
    boost::system::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    const tcp::endpoint local = ec ? tcp::endpoint() : socket.local_endpoint(ec);
    if (ec) {
        why = "the peer has gone";
        return false;
    }
    // Asked before anything is read: another account's connections take no place at all.
    const long uid = socketOwner(peer, local);
    const long served = m_servedUid.load();
    const bool loopback = isLoopback(peer.address());
    // With no served account (-1) neither account check applies. Otherwise a known uid must match,
    // and a loopback peer must have a known one; a peer from elsewhere has no uid and goes on to
    // the remote limits.
    if (served >= 0 && uid >= 0 && uid != served) {
        why = "the peer belongs to another account (uid " + std::to_string(uid) + ")";
        return false;
    }
    if (served >= 0 && uid < 0 && loopback) {
        why = "the peer's account is not known";
        return false;
    }
    // A local program that connects through the machine's network address has a uid, so it counts
    // as local although its address is not loopback.
    const bool remote = uid < 0 && !loopback;
    const std::string address = remote ? peer.address().to_string() : std::string();

    {
        std::lock_guard<std::mutex> lock(m_placesLock);
        if (!takePlace(remote, address, why))
            return false;
    }
    // Outside the block above: the assignment releases whatever place admission held before, and
    // that takes m_placesLock again.
    admission = Admission(this, remote, address, uid);
    return true;
}

bool Context::takePlace(bool remote, const std::string& address, std::string& why)
{
    Places& kind = remote ? m_remote : m_local;
    why = full(kind.pending, kind.sessions, m_maxPending.load(), m_maxTotal.load(),
               remote ? "from other machines" : "from this machine");
    // Both limits are checked before anything is counted, so a refusal leaves the counts as they
    // were. The lookup uses find because operator[] would add an entry for a refused address.
    if (why.empty() && remote) {
        const auto it = m_perAddress.find(address);
        if (it != m_perAddress.end())
            why = full(it->second.pending, it->second.sessions, m_perAddressPending.load(), m_perAddressTotal.load(),
                       "from this address");
    }
    if (!why.empty())
        return false;
    ++kind.pending;
    ++kind.sessions;
    if (remote) {
        Places& mine = m_perAddress[address];
        ++mine.pending;
        ++mine.sessions;
    }
    return true;
}

void Context::reportRefusal(const std::string& peer, const std::string& why)
{
    // A flood would fill the console: one line a second at most.
    ++m_unreported;
    // The count includes the current refusal: after 50 silent ones, the next line printed says 51.
    // With reports off it is reset all the same.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastReport < std::chrono::seconds(1))
        return;
    if (reportsFailures()) {
        std::fprintf(stderr, "WebSocket %s: refused at once: %s (%d refused since the last such line)\n", peer.c_str(),
                     why.c_str(), m_unreported);
    }
    m_unreported = 0;
    m_lastReport = now;
}

int Context::connCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_conns.size());
}

int Context::run()
{
    bool expected = false;
    // One loop at a time: a second run, from whatever thread, returns -1 and leaves the first
    // alone.
    if (!m_running.compare_exchange_strong(expected, true))
        return -1;
    m_loopThread.store(std::this_thread::get_id());
    {
        auto work = boost::asio::make_work_guard(m_io); // run until stop(), idle or not
        m_io.run();
    }
    // Without the restart a later run would return at once, as the io_context stays stopped.
    // m_running is cleared last, so no new run can begin before this is done.
    m_io.restart(); // a stop that came before the run still ends it; this one is spent
    m_loopThread.store(std::thread::id());
    m_running.store(false);
    return 0;
}

void Context::stop()
{
    m_io.stop();
}

} // namespace nopoll
