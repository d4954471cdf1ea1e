#include "nopollsessionon.h"

namespace nopoll {

void startPlainSession(Context* ctx, tcp::socket socket)
{
    std::make_shared<SessionOn<beast::tcp_stream>>(ctx, nullptr, std::move(socket))->run();
}

} // namespace nopoll
