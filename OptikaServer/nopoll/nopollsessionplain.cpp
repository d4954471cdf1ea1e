/*
 * Starts a session over bare TCP, passing a null pointer in place of a TLS context.
 */
#include "nopollsessionon.h"

namespace nopoll {

void startPlainSession(Context* ctx, Context::Admission admission, tcp::socket socket)
{
    std::make_shared<SessionOn<beast::tcp_stream>>(ctx, std::move(admission), nullptr, std::move(socket))->run();
}

} // namespace nopoll
