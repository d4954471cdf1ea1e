/*
 * Opens a listening TCP socket and starts a session for each connection it accepts. listen sets
 * the socket up and must succeed before start, which posts the first accept; each accept then
 * leads to the next until the acceptor is closed. Acceptor and retry timer share one strand, so
 * their handlers never overlap, and each pending handler holds a shared_ptr that keeps the
 * listener alive.
 */
#include "nopolllistener.h"

#include "nopollcontext.h"
#include "nopollsession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <chrono>
#include <cstdlib>

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace nopoll {

Listener::Listener(Context* ctx, std::shared_ptr<net::ssl::context> tls)
    : m_ctx(ctx)
    , m_tls(std::move(tls))
    , m_strand(net::make_strand(ctx->io()))
    , m_acceptor(m_strand)
    , m_retry(m_strand)
{
}

bool Listener::listen(const std::string& host, const std::string& port, bool ipv6, std::string& boundPort,
                      std::string& why)
{
    boost::system::error_code ec;
    // Takes numeric addresses only; a name such as localhost fails here, as nothing is looked up.
    const net::ip::address address = net::ip::make_address(host, ec);
    if (ec || address.is_v6() != ipv6) {
        why = std::string("not an IPv") + (ipv6 ? "6" : "4") + " address";
        return false;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    // An empty string needs its own test, since strtoul stops at its end as it does after a valid
    // number. A number too large for the type comes back as the largest value and fails the range
    // check.
    if (port.empty() || *end != '\0' || number > 65535) {
        why = "not a port number";
        return false;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(number));

    m_acceptor.open(endpoint.protocol(), ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    m_acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (ipv6)
        m_acceptor.set_option(net::ip::v6_only(true), ec);
    m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        // Read before the close, which overwrites ec.
        why = ec.message();
        m_acceptor.close(ec);
        return false;
    }
    // Asked of the socket, because with port 0 the system picks a free one.
    boundPort = std::to_string(m_acceptor.local_endpoint(ec).port());
    m_open.store(true);
    return true;
}

void Listener::start()
{
    net::post(m_strand, beast::bind_front_handler(&Listener::doAccept, shared_from_this()));
}

void Listener::doAccept()
{
    if (!m_acceptor.is_open())
        return;
    // Each connection gets a strand of its own.
    m_acceptor.async_accept(net::make_strand(m_ctx->io()),
                            beast::bind_front_handler(&Listener::onAccept, shared_from_this()));
}

void Listener::onAccept(boost::system::error_code ec, tcp::socket socket)
{
    // Also catches a connection accepted just before closeNow ran: its socket is dropped and no
    // further accept is started.
    if (ec == net::error::operation_aborted || !m_acceptor.is_open())
        return;
    if (ec) {
        // Out of descriptors, say: try again shortly instead of spinning.
        m_retry.expires_after(std::chrono::milliseconds(100));
        m_retry.async_wait([self = shared_from_this()](boost::system::error_code waitEc) {
            if (!waitEc)
                self->doAccept();
        });
        return;
    }
    // A message's frames go out as they are written, not held back for the peer's
    // delayed acknowledgement of the one before (Nagle's algorithm).
    socket.set_option(tcp::no_delay(true), ec);
    startSession(m_ctx, std::move(socket), m_tls);
    doAccept();
}

void Listener::close()
{
    // Cleared at once, so isOpen turns false for callers while the close itself may still wait its
    // turn on the strand.
    m_open.store(false);
    if (m_ctx->running())
        net::post(m_strand, [self = shared_from_this()] { self->closeNow(); });
    else
        closeNow(); // no loop: nothing else touches the acceptor
}

void Listener::closeNow()
{
    boost::system::error_code ec;
    // Closing ends a pending accept with operation_aborted. A retry whose wait was already over
    // still runs, but doAccept then finds the acceptor closed.
    m_acceptor.close(ec);
    m_retry.cancel();
}

} // namespace nopoll
