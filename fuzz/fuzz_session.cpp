// One WebSocket connection fed a whole byte stream from the client: the upgrade
// request, then WebSocket frames, then the end of the stream. The session runs
// unchanged on one end of a socket pair, with open and close handlers that keep one
// client place as the bridge does, and a message handler that echoes every message in
// its own type (so sends meet whatever the client does next); a message beginning with
// "close" has the server close the connection itself. Afterwards the connection must
// be gone from the context and the client place free again.
#include "nopollapi.h"
#include "nopollcontext.h"
#include "nopollsession.h"

#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Everything runs on this thread, the loop's: no locks.
noPollCtx* g_ctx = nullptr;
noPollConn* g_client = nullptr; // the one client place
int g_opened = 0;
int g_closed = 0;

void onClose(noPollCtx*, noPollConn* conn, noPollPtr)
{
    ++g_closed;
    if (g_client == conn)
        g_client = nullptr;
}

nopoll_bool onOpen(noPollCtx*, noPollConn* conn, noPollPtr)
{
    if (g_client)
        return nopoll_false;
    nopoll_conn_set_on_close(conn, onClose, nullptr);
    if (!nopoll_conn_set_sock_block(nopoll_conn_socket(conn), nopoll_false))
        return nopoll_false;
    ++g_opened;
    g_client = conn;
    return nopoll_true;
}

void onMessage(noPollCtx*, noPollConn* conn, noPollMsg* msg, noPollPtr)
{
    const char* payload = reinterpret_cast<const char*>(nopoll_msg_get_payload(msg));
    const int size = nopoll_msg_get_payload_size(msg);
    if (size >= 5 && std::memcmp(payload, "close", 5) == 0) {
        nopoll_conn_ref(conn); // nopoll_conn_close drops a reference: this one
        nopoll_conn_close(conn);
        return;
    }
    if (nopoll_msg_opcode(msg) == NOPOLL_BINARY_FRAME)
        nopoll_conn_send_binary(conn, payload, size);
    else
        nopoll_conn_send_text(conn, payload, size);
}

void drain(int fd)
{
    char sink[65536];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) { }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_ctx = nopoll_ctx_new();
    // The engine run is quiet (see fuzzsupport.h); a replay keeps the failure reports.
    nopoll_log_enable(g_ctx, std::getenv("FOLIUM_FUZZ_QUIET") ? nopoll_false : nopoll_true);
    nopoll_ctx_set_on_open(g_ctx, onOpen, nullptr);
    nopoll_ctx_set_on_msg(g_ctx, onMessage, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const int client = pair[1];
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket socket(g_ctx->io());
    socket.assign(boost::asio::ip::tcp::v4(), pair[0], ec);
    if (ec) {
        ::close(pair[0]);
        ::close(client);
        return 0;
    }
    nopoll::startSession(g_ctx, std::move(socket), nullptr);

    // The client writes as fast as the server reads, then ends its half; everything the
    // server sends is read and dropped. The loop runs until the session has no work left.
    g_ctx->io().restart();
    size_t sent = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_ctx->io().stopped()) {
        if (sent < size) {
            const ssize_t n = ::send(client, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                sent = size; // the server has gone
        }
        if (sent == size && !ended) {
            ::shutdown(client, SHUT_WR);
            ended = true;
        }
        drain(client);
        g_ctx->io().run_one_for(std::chrono::milliseconds(1));
        if (std::chrono::steady_clock::now() > deadline)
            std::abort(); // the session neither ends nor lets go of the stream
    }
    drain(client);
    ::close(client);

    if (g_ctx->connCount() != 0)
        std::abort(); // a connection left registered: its place and memory are lost
    if (g_closed != g_opened)
        std::abort(); // an accepted connection ended without its close handler
    if (g_client)
        std::abort(); // the one client place is still taken
    return 0;
}
