/*
 * Takes an accepted socket past the context's admission check into a plain or TLS session, and
 * passes calls from any thread on to a running session. The static entry points give the caller's
 * reference to the virtual post functions, which move the work onto the connection's strand. The
 * helpers supply the session template with header values, peer names and failure lines.
 */
#include "nopollsession.h"

#include "nopollsessionon.h"

#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>

#include <cstdio>

namespace nopoll {

void Session::send(std::shared_ptr<Session> session, Outgoing message)
{
    // Taken before the move empties session; the reference moved along keeps the target alive
    // until the queued call has run.
    Session* target = session.get();
    target->postSend(std::move(session), std::make_shared<const Outgoing>(std::move(message)));
}

void Session::close(std::shared_ptr<Session> session)
{
    Session* target = session.get();
    target->postClose(std::move(session));
}

void Session::reset(std::shared_ptr<Session> session, std::string why)
{
    Session* target = session.get();
    target->postReset(std::move(session), std::move(why));
}

void Session::answerOpen(std::shared_ptr<Session> session, bool allowed)
{
    Session* target = session.get();
    target->postAnswer(std::move(session), allowed);
}

// A missing header and an empty one both give an empty string.
std::string headerValue(const http::request<http::empty_body>& req, http::field field)
{
    auto it = req.find(field);
    return it == req.end() ? std::string() : std::string(it->value());
}

std::string peerName(const tcp::socket& socket)
{
    // The peer may already have gone; with ec the lookup reports that instead of throwing.
    beast::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec)
        return "(unknown peer)";
    const std::string address = peer.address().to_string();
    return (peer.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(peer.port());
}

// Standard error only: standard output belongs to the program's fixed lines.
void report(const Context& ctx, const std::string& peer, const char* what, const std::string& why)
{
    if (ctx.reportsFailures())
        std::fprintf(stderr, "WebSocket %s: %s: %s\n", peer.c_str(), what, why.c_str());
}

std::string reason(const beast::error_code& ec)
{
    if (ec == beast::error::timeout)
        return "timed out";
    std::string text = ec.message();
    if (ec.category() == net::error::get_ssl_category()) {
        // OpenSSL's reason alone says little without the library that gave it.
        if (const char* lib = ERR_lib_error_string(static_cast<unsigned long>(ec.value())))
            text += std::string(" (") + lib + ")";
    }
    return text;
}

void startSession(Context* ctx, tcp::socket socket, std::shared_ptr<net::ssl::context> tls)
{
    std::string why;
    Context::Admission admission;
    if (!ctx->admit(socket, why, admission)) {
        // Reported before the close, because a closed socket has no peer left to name.
        ctx->reportRefusal(peerName(socket), why);
        beast::error_code ec;
        socket.close(ec);
        return;
    }
    if (tls)
        startTlsSession(ctx, std::move(admission), std::move(socket), std::move(tls));
    else
        startPlainSession(ctx, std::move(admission), std::move(socket));
}

} // namespace nopoll
