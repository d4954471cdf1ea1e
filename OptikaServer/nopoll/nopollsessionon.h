#ifndef NOPOLLSESSIONON_H
#define NOPOLLSESSIONON_H

// The session over one kind of stream, for the layer's own sources: the plain and the
// TLS session are each instantiated in a file of their own, so that the two (the
// layer's longest compiles) build side by side.

#include "nopollconnection.h"
#include "nopollcontext.h"
#include "nopollmessage.h"
#include "nopollreplay.h"
#include "nopollsession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <type_traits>

namespace nopoll {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

std::string headerValue(const http::request<http::empty_body>& req, http::field field);
// address:port of the socket's peer.
std::string peerName(const tcp::socket& socket);
// One failure line on standard error, unless the context has them off.
void report(const Context& ctx, const std::string& peer, const char* what, const std::string& why);
// An error code in words, with OpenSSL's library name for TLS errors.
std::string reason(const beast::error_code& ec);

void startPlainSession(Context* ctx, Context::Admission admission, tcp::socket socket);
void startTlsSession(Context* ctx, Context::Admission admission, tcp::socket socket,
                     std::shared_ptr<net::ssl::context> tls);

template<class Stream> class SessionOn : public Session, public std::enable_shared_from_this<SessionOn<Stream>>
{
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
    using Clock = std::chrono::steady_clock;

public:
    template<class... Args>
    explicit SessionOn(Context* ctx, Context::Admission admission, std::shared_ptr<net::ssl::context> tls,
                       Args&&... args)
        : m_ctx(ctx)
        , m_admission(std::move(admission))
        , m_tls(std::move(tls))
        , m_ws(std::forward<Args>(args)...)
        , m_requestBuffer(kMaxHeaderBytes + 1024)
        , m_holdTimer(m_ws.get_executor())
        , m_stallTimer(m_ws.get_executor())
    {
    }

    void run() { net::dispatch(m_ws.get_executor(), beast::bind_front_handler(&SessionOn::onRun, self())); }

protected:
    void postSend(std::shared_ptr<Session> base, std::shared_ptr<const Outgoing> message) override
    {
        auto session = std::static_pointer_cast<SessionOn>(std::move(base));
        SessionOn* target = session.get();
        // Hand-over from the sending thread: one queued call onto the strand (see
        // docs/threads.md).
        net::post(target->m_ws.get_executor(), [session = std::move(session), message = std::move(message)]() mutable {
            session->queue(std::move(message));
        });
    }

    void postClose(std::shared_ptr<Session> base) override
    {
        auto session = std::static_pointer_cast<SessionOn>(std::move(base));
        SessionOn* target = session.get();
        // From the loop thread's own handlers this runs at once, before the next read
        // is started; from any other thread it is one queued call onto the strand.
        net::dispatch(target->m_ws.get_executor(), [session = std::move(session)] { session->startClose(); });
    }

    void postReset(std::shared_ptr<Session> base, std::string why) override
    {
        auto session = std::static_pointer_cast<SessionOn>(std::move(base));
        SessionOn* target = session.get();
        // Hand-over from the sending thread: one queued call onto the strand (also from
        // the loop thread, whose handler may still be using the session).
        net::post(target->m_ws.get_executor(),
                  [session = std::move(session), why = std::move(why)] { session->resetNow(why); });
    }

    void postAnswer(std::shared_ptr<Session> base, bool allowed) override
    {
        auto session = std::static_pointer_cast<SessionOn>(std::move(base));
        SessionOn* target = session.get();
        // Hand-over from whoever was asked: one queued call onto the strand (see
        // docs/threads.md).
        net::post(target->m_ws.get_executor(), [session = std::move(session), allowed] { session->onAnswer(allowed); });
    }

private:
    std::shared_ptr<SessionOn> self() { return this->shared_from_this(); }
    beast::tcp_stream& tcp() { return beast::get_lowest_layer(m_ws); }

    void onRun()
    {
        m_peer = peerName(tcp().socket());
        // One deadline for everything before the upgrade, whatever the client is slow at.
        m_deadline = Clock::now() + m_ctx->handshakeTimeout();
        if constexpr (kTls) {
            tcp().expires_at(m_deadline);
            m_ws.next_layer().next_layer().async_handshake(
                net::ssl::stream_base::server, beast::bind_front_handler(&SessionOn::onTlsHandshake, self()));
        } else {
            readRequest();
        }
    }

    void onTlsHandshake(beast::error_code ec)
    {
        if (ec)
            return fail("TLS handshake failed", ec);
        readRequest();
    }

    void readRequest()
    {
        tcp().expires_at(m_deadline);
        m_parser.emplace();
        m_parser->header_limit(kMaxHeaderBytes);
        http::async_read(m_ws.next_layer(), m_requestBuffer, *m_parser,
                         beast::bind_front_handler(&SessionOn::onRequest, self()));
    }

    void onRequest(beast::error_code ec, std::size_t)
    {
        if (ec == http::error::end_of_stream && !m_parser->got_some())
            return finish(); // connected and left without a word: a port probe
        if (ec == http::error::header_limit)
            return fail("upgrade refused", "request headers over " + std::to_string(kMaxHeaderBytes) + " bytes");
        if (ec == beast::error::timeout)
            return fail("no upgrade request", "timed out");
        if (ec)
            return fail("upgrade request unreadable", ec);
        const http::request<http::empty_body>& req = m_parser->get();
        // What came after the request in the same read (the client's first frames) is
        // read again as frames, once the WebSocket stream reads.
        auto& replay = m_ws.next_layer().buffer();
        replay.commit(net::buffer_copy(replay.prepare(m_requestBuffer.size()), m_requestBuffer.data()));
        m_requestBuffer.consume(m_requestBuffer.size());
        if (!websocket::is_upgrade(req)) {
            report(*m_ctx, m_peer, "upgrade refused", "not a WebSocket upgrade request (answered 426)");
            return refuseNonUpgrade(req.version());
        }

        beast::error_code endEc;
        const tcp::endpoint peer = tcp().socket().remote_endpoint(endEc);
        const tcp::endpoint local = endEc ? tcp::endpoint() : tcp().socket().local_endpoint(endEc);
        const Connection::Ends ends = endEc
            ? Connection::Ends {}
            : Connection::Ends { local.address().to_string(), local.port(), peer.address().to_string(), peer.port(),
                                 m_admission.peerUid() };
        m_conn = new Connection(m_ctx, Connection::Role::Client, ends.peerAddress,
                                endEc ? std::string() : std::to_string(peer.port()));
        m_conn->setSession(this->weak_from_this(), tcp().socket().native_handle(),
                           { headerValue(req, http::field::origin), headerValue(req, http::field::host),
                             headerValue(req, http::field::sec_websocket_protocol) },
                           ends);
        m_ctx->registerConn(m_conn);
        decide();
    }

    // The open handler sees the request before any answer: refused, no 101; or held
    // until someone has been asked.
    void decide()
    {
        const bool accepted = m_ctx->fireOpen(m_conn.get());
        const bool held = m_conn->takeHoldRequest();
        if (!accepted)
            return fail("upgrade refused", "the server's open handler turned the connection away");
        if (held)
            return hold();
        upgrade();
    }

    void hold()
    {
        m_held = true;
        m_wasHeld = true;
        m_leftAfterHold = m_deadline - Clock::now(); // the wait for the answer is not the client's
        m_holdUntil = Clock::now() + std::chrono::seconds(kHoldSeconds);
        tcp().expires_never();
        watchHeld();
    }

    // While held, nothing is read (what the client sends meanwhile stays for later), so
    // a client that leaves is seen by its socket's hang-up, looked at now and then.
    void watchHeld()
    {
        m_holdTimer.expires_after(std::chrono::milliseconds(250));
        m_holdTimer.async_wait([session = self()](beast::error_code ec) {
            if (ec || !session->m_held)
                return;
            if (session->peerHungUp())
                return session->fail("upgrade refused", "the peer left while it was held");
            if (Clock::now() >= session->m_holdUntil)
                return session->fail("upgrade refused", "no answer while it was held");
            session->watchHeld();
        });
    }

    bool peerHungUp()
    {
        pollfd state { tcp().socket().native_handle(), POLLRDHUP, 0 };
        return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    void onAnswer(bool allowed)
    {
        if (!m_held || m_finished)
            return;
        m_held = false;
        m_holdTimer.cancel();
        if (!allowed)
            return fail("upgrade refused", "the server's open handler turned the connection away");
        m_conn->setOpenAllowed();
        m_deadline = Clock::now() + m_leftAfterHold;
        decide();
    }

    void upgrade()
    {
        const Clock::duration left = m_deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return fail("WebSocket handshake failed", "timed out");
        m_accepted = true;
        tcp().expires_never(); // the WebSocket stream keeps its own timers from here
        m_ws.set_option(timeouts(left));
        m_ws.set_option(
            websocket::stream_base::decorator([protocol = m_conn->acceptedProtocol()](websocket::response_type& res) {
                if (!protocol.empty())
                    res.set(http::field::sec_websocket_protocol, protocol);
            }));
        m_ws.read_message_max(kMaxMessageBytes);
        m_ws.auto_fragment(true);
        m_ws.write_buffer_bytes(kFrameBytes);
        m_ws.text(true);
        m_ws.async_accept(m_parser->get(), beast::bind_front_handler(&SessionOn::onAccept, self()));
    }

    // handshake: for the WebSocket handshake, then for the closing one.
    websocket::stream_base::timeout timeouts(Clock::duration handshake) const
    {
        websocket::stream_base::timeout timeouts;
        timeouts.handshake_timeout = handshake;
        timeouts.idle_timeout = std::chrono::seconds(kIdleSeconds);
        timeouts.keep_alive_pings = true;
        return timeouts;
    }

    // A plain HTTP request gets a short answer instead of a bare close, so that a page
    // can tell "nothing listens here" from "the bridge turned the WebSocket away".
    void refuseNonUpgrade(unsigned version)
    {
        auto res = std::make_shared<http::response<http::string_body>>(http::status::upgrade_required, version);
        res->set(http::field::upgrade, "websocket");
        res->set(http::field::connection, "close");
        res->set(http::field::content_type, "text/plain");
        res->body() = "WebSocket only\n";
        res->prepare_payload();
        res->keep_alive(false);
        http::async_write(m_ws.next_layer(), *res,
                          [session = self(), res](beast::error_code, std::size_t) { session->finish(); });
    }

    void onAccept(beast::error_code ec)
    {
        if (ec)
            return fail("WebSocket handshake failed", ec);
        m_admission.upgraded();
        m_ws.set_option(timeouts(m_ctx->handshakeTimeout()));
        m_open = true;
        doRead();
        if (!m_queue.empty() && !m_writing)
            doWrite(); // sent while the handshake was going on
    }

    void doRead()
    {
        m_reading = true;
        m_ws.async_read(m_readBuffer, beast::bind_front_handler(&SessionOn::onRead, self()));
    }

    void onRead(beast::error_code ec, std::size_t)
    {
        m_reading = false;
        if (ec == websocket::error::closed || (ec && m_finished))
            return finish(); // the client's close, or our own end
        if (ec == beast::error::timeout)
            return fail("connection ended", "no answer to the keep-alive ping");
        if (ec)
            return fail("connection ended", ec);
        Message msg(beast::buffers_to_string(m_readBuffer.data()), !m_ws.got_text());
        m_readBuffer.consume(m_readBuffer.size());
        m_ctx->fireMessage(m_conn.get(), &msg);
        if (!m_finished && !m_closing)
            doRead();
    }

    void queue(std::shared_ptr<const Outgoing> message)
    {
        if (m_finished) {
            m_conn->released(message->payload.size()); // dropped: the connection has ended
            return;
        }
        m_queue.push_back(std::move(message));
        if (m_open && !m_writing && !m_closing)
            doWrite();
    }

    // A message goes out one frame at a time, so that a peer that stops reading shows
    // as a write without progress. The frame's header and its slice of the payload go
    // out in one gather write, straight from the message's own bytes.
    void doWrite()
    {
        m_writing = true;
        m_sent = 0;
        m_ws.binary(m_queue.front()->binary);
        writeFrame();
    }

    void writeFrame()
    {
        const std::string& payload = m_queue.front()->payload;
        const std::size_t n = std::min(kFrameBytes, payload.size() - m_sent);
        const bool last = m_sent + n == payload.size();
        watchForStall();
        m_ws.async_write_some(last, net::buffer(payload.data() + m_sent, n),
                              beast::bind_front_handler(&SessionOn::onWriteFrame, self()));
    }

    void onWriteFrame(beast::error_code ec, std::size_t bytes)
    {
        ++m_stallWatch; // progress, or the end: the stall timer in flight no longer counts
        m_stallTimer.cancel();
        if (m_finished || (ec && m_closing)) {
            m_writing = false;
            return;
        }
        if (ec) {
            m_writing = false;
            return fail("send failed", ec);
        }
        m_sent += bytes;
        const std::size_t size = m_queue.front()->payload.size();
        if (m_sent < size && !m_closing)
            return writeFrame();
        m_writing = false;
        if (m_sent < size)
            return; // our close is on its way; the rest is not sent
        m_queue.pop_front();
        m_conn->written(size); // may close the connection, or queue more
        if (!m_queue.empty() && !m_finished && !m_closing)
            doWrite();
    }

    void watchForStall()
    {
        const auto limit = m_ctx->writeStallTimeout();
        m_stallTimer.expires_after(limit);
        m_stallTimer.async_wait([session = self(), watch = ++m_stallWatch, limit](beast::error_code ec) {
            if (ec || watch != session->m_stallWatch || session->m_finished)
                return;
            const auto seconds = std::chrono::duration<double>(limit).count();
            char text[96];
            std::snprintf(text, sizeof text, "no write progress for %g s (the peer reads nothing)", seconds);
            session->resetNow(text);
        });
    }

    void startClose()
    {
        if (m_finished || m_closing)
            return;
        if (!m_open)
            return finish();
        // Beast 1.81's close deadlocks against a read still outstanding when that read,
        // going through data already received, fails or meets the client's close: it
        // waits for the write lock that the close holds, while the close waits for its
        // read lock; both stay suspended for good, and the connection with them. So the
        // closing handshake runs only while no read is outstanding (a close asked for by
        // the message handler); otherwise the connection ends at the TCP level.
        if (m_reading)
            return finish();
        m_closing = true;
        m_ws.async_close(websocket::close_code::normal, [session = self()](beast::error_code) { session->finish(); });
    }

    // A peer that cannot take a close frame gets a TCP reset: the socket's unsent bytes
    // are dropped at once instead of lingering.
    void resetNow(const std::string& why)
    {
        if (m_finished)
            return;
        report(*m_ctx, m_peer, "connection ended", why);
        beast::error_code ec;
        tcp().socket().set_option(net::socket_base::linger(true, 0), ec);
        finish();
    }

    void fail(const char* what, const beast::error_code& ec) { fail(what, reason(ec)); }

    void fail(const char* what, const std::string& why)
    {
        if (m_finished)
            return;
        report(*m_ctx, m_peer, what, why);
        finish();
    }

    // The end, whatever the cause: a clean close, a timeout, a reset or a refusal.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_open = false;
        m_held = false;
        m_holdTimer.cancel();
        ++m_stallWatch;
        m_stallTimer.cancel();
        // A TLS close leaves the TCP socket open here: close it ourselves. Pending
        // operations complete with an error and find the session finished.
        tcp().close();
        m_admission = Context::Admission(); // its place is free for the next connection
        if (m_writing) {
            auto inFlight = m_queue.front(); // its buffer stays in use until the write completes
            m_queue.clear();
            m_queue.push_back(std::move(inFlight));
        } else {
            m_queue.clear();
        }
        if (!m_conn)
            return;
        m_conn->markClosed();
        if (m_accepted || m_wasHeld)
            m_conn->fireClose(); // whoever waited for it hears of the end
        m_ctx->unregisterConn(m_conn.get());
    }

    Context* m_ctx;
    Context::Admission m_admission;
    std::shared_ptr<net::ssl::context> m_tls; // outlives the stream that uses it
    websocket::stream<Replay<Stream>, false> m_ws; // no permessage-deflate
    beast::flat_buffer m_requestBuffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    beast::flat_buffer m_readBuffer;
    std::deque<std::shared_ptr<const Outgoing>> m_queue;
    boost::intrusive_ptr<Connection> m_conn; // set once the upgrade request is in
    std::string m_peer; // address:port, for the failure reports
    Clock::time_point m_deadline {}; // of everything before the upgrade
    Clock::duration m_leftAfterHold {};
    Clock::time_point m_holdUntil {};
    net::steady_timer m_holdTimer;
    net::steady_timer m_stallTimer;
    unsigned m_stallWatch = 0; // which stall timer counts
    std::size_t m_sent = 0; // of the message being written
    bool m_accepted = false;
    bool m_held = false;
    bool m_wasHeld = false; // held once: its close handler runs at the end, accepted or not
    bool m_open = false;
    bool m_writing = false;
    bool m_reading = false; // an async_read is outstanding
    bool m_closing = false;
    bool m_finished = false;
};

} // namespace nopoll

#endif // NOPOLLSESSIONON_H
