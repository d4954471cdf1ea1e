#ifndef NOPOLLREPLAY_H
#define NOPOLLREPLAY_H

#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <utility>

namespace nopoll {

// A stream that first gives back bytes already read from it: those that came in the
// same read as the upgrade request (a client's first frames, say) are then read as
// frames like any other. Once they are used up, reads go straight to the next layer.
template<class Next> class Replay : public boost::beast::buffered_read_stream<Next, boost::beast::flat_buffer>
{
public:
    using boost::beast::buffered_read_stream<Next, boost::beast::flat_buffer>::buffered_read_stream;
};

// The WebSocket close ends the stream below, whatever it is.
template<class Next> void teardown(boost::beast::role_type role, Replay<Next>& stream, boost::beast::error_code& ec)
{
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

template<class Next, class Handler>
void async_teardown(boost::beast::role_type role, Replay<Next>& stream, Handler&& handler)
{
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

} // namespace nopoll

#endif // NOPOLLREPLAY_H
