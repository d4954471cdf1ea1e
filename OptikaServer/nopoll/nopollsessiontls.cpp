/*
 * Starts a session over a TLS stream and hands it a share of the context.
 */
#include "nopollsessionon.h"

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace nopoll {

void startTlsSession(Context* ctx, Context::Admission admission, tcp::socket socket,
                     std::shared_ptr<net::ssl::context> tls)
{
    // Moving the shared_ptr leaves the context where it is, so this reference stays good.
    net::ssl::context& tlsRef = *tls;
    std::make_shared<SessionOn<beast::ssl_stream<beast::tcp_stream>>>(ctx, std::move(admission), std::move(tls),
                                                                      std::move(socket), tlsRef)
        ->run();
}

} // namespace nopoll
