// Our WebSocket layer against Beast clients: listeners and their reference counts,
// the open/message/close handlers, message types, refusal before the 101, held opens,
// the sub-protocol answer, sends from another thread, peers that stop reading, limits,
// the owners of peer sockets and other accounts, frames pipelined with the upgrade, and
// TLS listeners.
#include "nopollapi.h"
#include "nopollpeer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <gtest/gtest.h>

#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Runs both comparisons over one table: nopoll_cmp needs equal strings, nopoll_ncmp only equal
// first `bytes` characters. "open-optikaUI more" against "open-optikaUI" with 13 therefore fails
// the first and passes the second. A null on either side matches nothing in both.
TEST(Helpers, Compare)
{
    struct Case
    {
        const char* a;
        const char* b;
        int bytes;
        bool cmp;
        bool ncmp;
    };
    const Case cases[] = {
        { "open-optikaUI", "open-optikaUI", 13, true, true },
        { "open-optikaUI more", "open-optikaUI", 13, false, true },
        { "open-optikaU", "open-optikaUI", 13, false, false }, // shorter never matches
        { "", "", 0, true, true },
        { "stop-server", "stop-serverX", 11, false, true },
        { "Stop-server", "stop-server", 11, false, false },
        { nullptr, "x", 1, false, false },
        { "x", nullptr, 1, false, false },
    };
    for (const Case& c : cases) {
        // Nulls are replaced for the trace because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(nopoll_cmp(c.a, c.b) != nopoll_false, c.cmp);
        EXPECT_EQ(nopoll_ncmp(c.a, c.b, c.bytes) != nopoll_false, c.ncmp);
    }
}

// Follows the reference counts through a listener's life. Each working listener adds one to the
// context, so two of them take it from 1 to 3, and the count must be back at 1 once they are
// closed. As the failed listeners are created and closed in between, this also shows that they
// leave no reference behind.
TEST(Listener, BindsAndCountsReferences)
{
    noPollCtx* ctx = nopoll_ctx_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(nopoll_ctx_ref_count(ctx), 1);

    // Port "0" lets the system choose a free port, so parallel runs do not collide;
    // nopoll_conn_port then tells the real one.
    noPollConn* v4 = nopoll_listener_new(ctx, "127.0.0.1", "0");
    noPollConn* v6 = nopoll_listener_new6(ctx, "::1", "0");
    ASSERT_TRUE(nopoll_conn_is_ok(v4));
    ASSERT_TRUE(nopoll_conn_is_ok(v6));
    EXPECT_EQ(nopoll_conn_ref_count(v4), 2); // the caller's and the context's
    EXPECT_STREQ(nopoll_conn_host(v4), "127.0.0.1");
    EXPECT_STREQ(nopoll_conn_host(v6), "::1");
    EXPECT_GT(std::atoi(nopoll_conn_port(v4)), 0);
    EXPECT_EQ(nopoll_ctx_ref_count(ctx), 3);

    // The same port again, and addresses that cannot be used.
    struct Case
    {
        bool ipv6;
        const char* host;
        const char* port;
    };
    // A copy of the port text, which has to outlive the table below because the first entry points
    // into it. v4 still listens on that port, so a second bind must fail.
    const std::string taken = nopoll_conn_port(v4);
    const Case bad[] = {
        { false, "127.0.0.1", taken.c_str() }, { false, "::1", "0" },        { true, "127.0.0.1", "0" },
        { false, "not-an-address", "0" },      { false, "127.0.0.1", "x1" }, { false, "127.0.0.1", "70000" },
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(std::string(c.host) + ":" + c.port);
        noPollConn* l = c.ipv6 ? nopoll_listener_new6(ctx, c.host, c.port) : nopoll_listener_new(ctx, c.host, c.port);
        ASSERT_NE(l, nullptr);
        EXPECT_FALSE(nopoll_conn_is_ok(l));
        // A listener that could not be set up is still an object, not null, and has to be closed
        // like a working one.
        nopoll_conn_close(l);
    }

    nopoll_conn_close(v4);
    nopoll_conn_close(v6);
    EXPECT_EQ(nopoll_ctx_ref_count(ctx), 1);
    nopoll_ctx_unref(ctx);
}

// What the handlers saw, shared with the loop thread.
struct Seen
{
    // Guards the fields below. The handlers change them on the loop thread while the test body
    // reads them and sets the switches from its own.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> messages;
    std::vector<noPollOpCode> types;
    std::vector<std::string> origins;
    bool echo = false; // answer every message with itself, in its own type
    int opens = 0;
    int closes = 0;
    bool refuse = false;
    bool hold = false; // hold every open that has not been answered yet
    const char* acceptProtocol = nullptr;
    // The connection opened last, with a reference taken in onOpen. The close handler gives that
    // reference back and sets the field to null, so tests wait for null before they open the next
    // connection.
    noPollConn* conn = nullptr;
    noPollConn* held = nullptr; // with our reference
    std::vector<bool> allowedOnOpen; // nopoll_conn_open_allowed, per run of the handler
    std::vector<long> peerUids;
    int written = 0;

    // Runs fn under the lock, for switching the handlers' behaviour or reading a consistent state.
    // It wakes nobody: waiters are notified by the handlers.
    template<class Fn> void set(Fn fn)
    {
        std::lock_guard<std::mutex> guard(lock);
        fn();
    }

    // The predicate runs with the lock held, so it must not call set() or heldConn(), as the mutex
    // is not recursive. The result is false when ten seconds pass without the condition, which
    // lets a broken server fail a test instead of hanging it.
    template<class Pred> bool waitFor(Pred pred)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 10s, pred);
    }
};

// The handlers are plain functions without captures and reach the fixture's record through this
// pointer. run() sets it before the loop thread starts, and TearDown clears it after that thread
// has been joined.
Seen* g_seen = nullptr;

// Has three outcomes: refuse with false, hold the open for a later answer, or accept and keep the
// connection in `conn`. For a held open that is then allowed, it runs a second time, now with
// nopoll_conn_open_allowed true, and takes the accepting path.
nopoll_bool onOpen(noPollCtx*, noPollConn* conn, noPollPtr)
{
    // Held to the end of the handler. The notification below comes before `conn` or `held` is set,
    // yet a waiting test cannot look until the lock is released, and by then the record is
    // complete.
    std::lock_guard<std::mutex> guard(g_seen->lock);
    ++g_seen->opens;
    g_seen->origins.push_back(nopoll_conn_get_origin(conn));
    g_seen->allowedOnOpen.push_back(nopoll_conn_open_allowed(conn) != nopoll_false);
    g_seen->peerUids.push_back(nopoll_conn_peer_uid(conn));
    g_seen->changed.notify_all();
    if (g_seen->refuse)
        return nopoll_false;
    // Set after the refusal and before the hold: a refused connection never counts as closed,
    // while a held one whose client leaves does.
    nopoll_conn_set_on_close(
        conn,
        [](noPollCtx*, noPollConn* closed, noPollPtr) {
            std::lock_guard<std::mutex> inner(g_seen->lock);
            ++g_seen->closes;
            // A held connection that ends before its answer was never stored in `conn`. Its
            // reference belongs to `held`, and the test gives that one back.
            if (g_seen->conn == closed) {
                nopoll_conn_unref(closed);
                g_seen->conn = nullptr;
            }
            g_seen->changed.notify_all();
        },
        nullptr);
    if (g_seen->hold && !nopoll_conn_open_allowed(conn)) {
        nopoll_conn_hold_open(conn);
        // The answer comes later from another thread, so this reference has to keep the object
        // alive even if the client leaves in the meantime.
        nopoll_conn_ref(conn);
        g_seen->held = conn;
        return nopoll_true;
    }
    nopoll_conn_set_on_written(
        conn,
        [](noPollCtx*, noPollConn*, noPollPtr) {
            std::lock_guard<std::mutex> inner(g_seen->lock);
            ++g_seen->written;
            g_seen->changed.notify_all();
        },
        nullptr);
    // Has to be chosen before the handler returns, because the 101 answer that carries it goes out
    // afterwards.
    if (g_seen->acceptProtocol)
        nopoll_conn_set_accepted_protocol(conn, g_seen->acceptProtocol);
    nopoll_conn_ref(conn);
    g_seen->conn = conn;
    return nopoll_true;
}

// Records each message and, when asked, echoes it from inside the handler. The echo is sent with
// the record's lock held, and the written handler takes the same lock, so this relies on the layer
// not calling that handler from within a send.
void onMessage(noPollCtx*, noPollConn* conn, noPollMsg* msg, noPollPtr)
{
    const char* payload = reinterpret_cast<const char*>(nopoll_msg_get_payload(msg));
    const int size = nopoll_msg_get_payload_size(msg);
    std::lock_guard<std::mutex> guard(g_seen->lock);
    // Built from pointer and length, since a payload may contain zero bytes or be empty.
    g_seen->messages.emplace_back(payload, std::size_t(size));
    g_seen->types.push_back(nopoll_msg_opcode(msg));
    g_seen->changed.notify_all();
    if (g_seen->echo) {
        if (nopoll_msg_opcode(msg) == NOPOLL_BINARY_FRAME)
            nopoll_conn_send_binary(conn, payload, size);
        else
            nopoll_conn_send_text(conn, payload, size);
    }
}

// A context with one listener, plain or TLS, and its loop on a thread of its own.
class Server : public ::testing::Test
{
protected:
    // For tests that need no special settings. The others create the context themselves, because
    // limits and deadlines are set before the listener and the loop exist.
    void startPlain()
    {
        ctx = nopoll_ctx_new();
        listener = nopoll_listener_new(ctx, "127.0.0.1", "0");
        run();
    }

    // Expects ctx and listener to be set. The record and the handlers are in place before the
    // thread starts, so the first connection already finds them. A failed assertion here leaves
    // only this function, and the loop is then never started.
    void run()
    {
        ASSERT_TRUE(nopoll_conn_is_ok(listener));
        port = static_cast<unsigned short>(std::atoi(nopoll_conn_port(listener)));
        g_seen = &seen;
        nopoll_ctx_set_on_open(ctx, onOpen, nullptr);
        nopoll_ctx_set_on_msg(ctx, onMessage, nullptr);
        loop = std::thread([this] { nopoll_loop_wait(ctx, 0); });
    }

    // Ends the server in a fixed order: connections first, then the loop, then the listener, then
    // the context. A null ctx means that the test was skipped, used a context of its own or has
    // already cleaned up.
    void TearDown() override
    {
        if (!ctx)
            return;
        // The clients are gone with the test body; wait until the server has seen
        // every connection end, so that only our reference and the listener's remain.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Each living connection holds a reference to the context. Two are the rest state: the
        // fixture's own and the listener's.
        while (nopoll_ctx_ref_count(ctx) > 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(nopoll_ctx_ref_count(ctx), 2) << "a connection never ended";
        nopoll_loop_stop(ctx);
        // The thread was never started if run() found the listener unusable, and joining it then
        // would throw.
        if (loop.joinable())
            loop.join();
        nopoll_conn_close(listener);
        // Cleared only after the join, as a handler still running would follow this pointer.
        g_seen = nullptr;
        EXPECT_EQ(nopoll_ctx_ref_count(ctx), 1);
        nopoll_ctx_unref(ctx); // the last reference: the context, its loop and what was pending go
    }

    // A client over plain TCP; the decorator may add request headers.
    websocket::stream<tcp::socket> client(http::response<http::string_body>* answer = nullptr,
                                          const char* protocol = nullptr, const char* origin = nullptr)
    {
        websocket::stream<tcp::socket> ws(io);
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        // The decorator keeps the bare pointers, which is enough because the handshake that uses
        // them happens before this function returns.
        ws.set_option(websocket::stream_base::decorator([protocol, origin](websocket::request_type& req) {
            if (protocol)
                req.set(http::field::sec_websocket_protocol, protocol);
            if (origin)
                req.set(http::field::origin, origin);
        }));
        websocket::response_type res;
        // This overload throws when the server does not answer with a 101. The refusal tests rely
        // on that exception.
        ws.handshake(res, "localhost", "/");
        if (answer)
            *answer = http::response<http::string_body>(res);
        return ws;
    }

    // Returns the pointer without a reference of its own. A test that uses it beyond the close has
    // to call nopoll_conn_ref first.
    noPollConn* heldConn()
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        return seen.conn;
    }

    // Never run: the client calls here are synchronous, so the context only serves to construct
    // sockets and streams.
    net::io_context io;
    noPollCtx* ctx = nullptr;
    noPollConn* listener = nullptr;
    unsigned short port = 0;
    std::thread loop;
    Seen seen;
};

TEST_F(Server, OpenMessageClose)
{
    startPlain();
    auto ws = client(nullptr, nullptr, "http://page.example");
    ws.text(true);
    ws.write(net::buffer(std::string("first")));
    ws.binary(true);
    // The length is given because the text has a zero byte inside: 6 + 1 + 6 = 13. Without it the
    // string would end after "second".
    ws.write(net::buffer(std::string("second\0binary", 13)));
    ASSERT_TRUE(seen.waitFor([&] { return seen.messages.size() == 2; }));
    // Read without the lock, which works because both messages have arrived and the client sends
    // nothing more until its close.
    EXPECT_EQ(seen.messages[0], "first");
    EXPECT_EQ(seen.messages[1], std::string("second\0binary", 13));
    EXPECT_EQ(seen.types, (std::vector<noPollOpCode> { NOPOLL_TEXT_FRAME, NOPOLL_BINARY_FRAME }));
    EXPECT_EQ(seen.origins, std::vector<std::string> { "http://page.example" });
    EXPECT_EQ(seen.closes, 0);
    EXPECT_EQ(nopoll_msg_opcode(nullptr), NOPOLL_UNKNOWN_OP_CODE);

    ws.close(websocket::close_code::normal);
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
    // A second close would come from the loop's next turn: let a round trip through
    // the server pass first.
    auto next = client();
    ASSERT_TRUE(seen.waitFor([&] { return seen.opens == 2; }));
    seen.set([&] { EXPECT_EQ(seen.closes, 1); }); // once
}

// Sends payloads through the echo in onMessage and checks that content and type come back
// unchanged. The empty payload goes out in both types, since there only the frame type can tell
// them apart.
TEST_F(Server, EchoKeepsEachMessageType)
{
    startPlain();
    seen.set([&] { seen.echo = true; });
    auto ws = client();
    struct Case
    {
        std::string payload;
        bool binary;
    };
    const Case cases[] = {
        { "text", false },
        { std::string("\0\xff\xfe binary", 10), true },
        { "", true },
        { "", false },
        { std::string(40000, 'x'), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.payload.size()) + (c.binary ? " binary" : " text"));
        ws.binary(c.binary);
        ws.write(net::buffer(c.payload));
        // A new buffer for each round, because read appends to what the buffer already holds.
        beast::flat_buffer buffer;
        ws.read(buffer);
        EXPECT_EQ(ws.got_binary(), c.binary);
        EXPECT_EQ(beast::buffers_to_string(buffer.data()), c.payload);
    }
    ws.close(websocket::close_code::normal);
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
}

// A refusal must end the connection before any 101, and run the open handler but not the close
// handler. The second half turns the switch off again to show that the server goes on serving.
TEST_F(Server, RefusedBeforeTheAnswer)
{
    startPlain();
    seen.set([&] { seen.refuse = true; });
    EXPECT_THROW(client(), boost::system::system_error);
    ASSERT_TRUE(seen.waitFor([&] { return seen.opens == 1; }));
    EXPECT_EQ(seen.closes, 0); // a refused connection never opened
    seen.set([&] { seen.refuse = false; });
    EXPECT_NO_THROW(client());
}

TEST_F(Server, AcceptedSubProtocolIsAnswered)
{
    startPlain();
    struct Case
    {
        const char* accepted;
        const char* answered;
    };
    // With a null protocol the answer must carry no such header; looking up a missing field yields
    // an empty string, hence the "" in the second case.
    for (const Case c : { Case { "hello-protocol-response", "hello-protocol-response" }, Case { nullptr, "" } }) {
        seen.set([&] { seen.acceptProtocol = c.accepted; });
        http::response<http::string_body> answer;
        auto ws = client(&answer, "hello-protocol");
        EXPECT_EQ(answer.result(), http::status::switching_protocols);
        EXPECT_EQ(std::string(answer[http::field::sec_websocket_protocol]), c.answered);
        ws.close(websocket::close_code::normal);
        // The next round's open overwrites `conn`, so the close handler must have given back this
        // round's reference first.
        ASSERT_TRUE(seen.waitFor([&] { return seen.conn == nullptr; }));
    }
}

TEST_F(Server, SendsFromAnotherThreadInOrderThenDrops)
{
    startPlain();
    auto ws = client();
    ASSERT_TRUE(seen.waitFor([&] { return seen.conn != nullptr; }));
    noPollConn* conn = heldConn();
    // The close handler drops the reference behind `conn`. This one keeps the object valid for the
    // checks made after the close.
    nopoll_conn_ref(conn); // ours, past the close

    // The 3 MiB text is there to still be on its way while the later ones are queued, and the
    // empty one must arrive as a message of its own.
    const std::vector<std::string> texts { "one", std::string(3 * 1024 * 1024, 'b'), "", "three" };
    for (const std::string& text : texts)
        EXPECT_EQ(nopoll_conn_send_text(conn, text.data(), long(text.size())), int(text.size()));
    // Zero lifts Beast's limit on the size of a message.
    ws.read_message_max(0);
    for (const std::string& text : texts) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        EXPECT_TRUE(ws.got_text());
        EXPECT_EQ(beast::buffers_to_string(buffer.data()), text); // one message each, whole
    }

    ws.close(websocket::close_code::normal);
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
    EXPECT_FALSE(nopoll_conn_is_ok(conn));
    EXPECT_EQ(nopoll_conn_send_text(conn, "late", 4), -1); // dropped
    nopoll_conn_unref(conn);
}

// The written handler must run once per message, and only when the whole message has gone out.
// Three messages of 2 MiB make 6 MiB, so bytes are still pending right after the sends, and
// reading them on the client's side brings the count to 0.
TEST_F(Server, WrittenHandlerAfterEachWholeMessage)
{
    startPlain();
    auto ws = client();
    ASSERT_TRUE(seen.waitFor([&] { return seen.conn != nullptr; }));
    noPollConn* conn = heldConn();
    ws.read_message_max(0);
    const std::string big(2 * 1024 * 1024, 'w');
    // The list holds pointers so that the 2 MiB text is not copied for each round.
    for (const std::string* text : { &big, &big, &big })
        ASSERT_EQ(nopoll_conn_send_text(conn, text->data(), long(text->size())), int(text->size()));
    EXPECT_GT(nopoll_conn_pending_bytes(conn), 0);
    for (int i = 0; i < 3; ++i) {
        beast::flat_buffer buffer;
        ws.read(buffer);
    }
    ASSERT_TRUE(seen.waitFor([&] { return seen.written == 3; }));
    EXPECT_EQ(nopoll_conn_pending_bytes(conn), 0);
    ws.close(websocket::close_code::normal);
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
}

// Whether the client's socket was ended by a reset; waits for the end.
bool endsWithReset(websocket::stream<tcp::socket>& ws)
{
    // Reads the raw socket below the WebSocket layer, so frames already sent are swallowed as
    // plain bytes and just the kind of ending counts.
    tcp::socket& socket = ws.next_layer();
    std::vector<char> sink(1 << 20);
    beast::error_code ec;
    while (!ec)
        socket.read_some(net::buffer(sink), ec); // what the server got out before its end
    // An orderly end would give eof and therefore false.
    return ec == net::error::connection_reset;
}

TEST_F(Server, SendBeyondTheQueueBoundEndsTheConnectionWithoutWaiting)
{
    startPlain();
    auto ws = client(); // never reads
    ASSERT_TRUE(seen.waitFor([&] { return seen.conn != nullptr; }));
    noPollConn* conn = heldConn();
    // The connection ends while the test still asks about it, and the close handler gives up its
    // own reference at that moment.
    nopoll_conn_ref(conn);

    const std::string chunk(32 * 1024 * 1024, 'c');
    const long bound = nopoll_conn_max_pending_bytes();
    int taken = 0;
    // Accepted chunks return their size, which is above zero; the first refused one returns -1 and
    // ends the loop.
    while (nopoll_conn_send_text(conn, chunk.data(), long(chunk.size())) > 0)
        ++taken;
    // The client read nothing, so no message went out whole: every byte stayed queued.
    EXPECT_EQ(taken, int(bound / long(chunk.size())));
    // -1 tells an ended connection from one with an empty queue, which reports 0.
    EXPECT_EQ(nopoll_conn_pending_bytes(conn), -1);
    EXPECT_EQ(nopoll_conn_send_text(conn, "x", 1), -1);
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
    EXPECT_TRUE(endsWithReset(ws));
    nopoll_conn_unref(conn);
}

// The client never reads, so once the socket buffers are full the write stops moving and the 300
// ms limit has to end the connection. The context is built by hand because the limit is set before
// the loop runs.
TEST_F(Server, WriteWithoutProgressEndsTheConnection)
{
    ctx = nopoll_ctx_new();
    nopoll_ctx_set_write_stall_timeout(ctx, 300);
    listener = nopoll_listener_new(ctx, "127.0.0.1", "0");
    run();
    auto ws = client(); // never reads
    ASSERT_TRUE(seen.waitFor([&] { return seen.conn != nullptr; }));
    // It also has to stay within the queue bound, or the send would be refused at once and the
    // stall never reached. The assertion on the next line checks this.
    const std::string text(64 * 1024 * 1024, 's'); // more than the socket buffers take
    ASSERT_EQ(nopoll_conn_send_text(heldConn(), text.data(), long(text.size())), int(text.size()));
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
    EXPECT_TRUE(endsWithReset(ws));
}

// A held open must outlast the handshake deadline, and the client must get its 101 or its refusal
// only when the answer comes. The allowed round runs the open handler twice, the refused round
// once.
TEST_F(Server, HeldOpenWaitsForItsAnswer)
{
    ctx = nopoll_ctx_new();
    nopoll_ctx_set_handshake_timeout(ctx, 500); // the hold below lasts longer
    listener = nopoll_listener_new(ctx, "127.0.0.1", "0");
    run();
    seen.set([&] { seen.hold = true; });
    for (const bool allowed : { true, false }) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        seen.set([&] { seen.allowedOnOpen.clear(); });
        // client() blocks in its handshake until the open is answered, so the answer has to come
        // from another thread.
        std::thread answer([&] {
            ASSERT_TRUE(seen.waitFor([&] { return seen.held != nullptr; }));
            std::this_thread::sleep_for(1s); // longer than the handshake deadline: the hold is not the client's
            noPollConn* held = nullptr;
            // Takes the pointer together with its reference out of the record, so the next round
            // waits for a new held connection and this thread does the unref.
            seen.set([&] { held = std::exchange(seen.held, nullptr); });
            nopoll_conn_answer_open(held, allowed ? nopoll_true : nopoll_false);
            nopoll_conn_unref(held);
        });
        if (allowed) {
            auto ws = client();
            answer.join();
            // Asked twice: first held, then with the answer.
            seen.set([&] { EXPECT_EQ(seen.allowedOnOpen, (std::vector<bool> { false, true })); });
            ws.close(websocket::close_code::normal);
            // The accepted connection must be gone before the second round starts.
            ASSERT_TRUE(seen.waitFor([&] { return seen.conn == nullptr; }));
        } else {
            EXPECT_THROW(client(), boost::system::system_error);
            answer.join();
            seen.set([&] { EXPECT_EQ(seen.allowedOnOpen, std::vector<bool> { false }); });
        }
    }
}

// The server closes the socket (end of stream or reset) within `limit`, without a word.
bool closedUnanswered(tcp::socket& socket, std::chrono::milliseconds limit)
{
    pollfd ready { socket.native_handle(), POLLIN, 0 };
    // A timeout gives 0 and an error -1; neither shows that the server closed the socket.
    if (::poll(&ready, 1, int(limit.count())) != 1)
        return false;
    char byte;
    // 0 is an orderly end and -1 a reset. One received byte would mean that the server had said
    // something first.
    return ::recv(socket.native_handle(), &byte, 1, 0) <= 0;
}

TEST_F(Server, ConnectionsBeyondTheLimitsAreClosedAtOnce)
{
    struct Case
    {
        int maxPending;
        int maxTotal;
        int clients; // upgraded WebSocket clients first
        int idle; // then connections that say nothing
    };
    // In the first case two silent connections use both pending places while 2 of 10 in all are
    // taken. In the second, one upgraded and one silent connection use both places in all while
    // just 1 of 10 is pending. The next connection is thus turned away by a different limit each
    // time.
    const Case cases[] = {
        { 2, 10, 0, 2 }, // pending full
        { 10, 2, 1, 1 }, // all places taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxPending) + " pending, " + std::to_string(c.maxTotal) + " in all");
        ctx = nopoll_ctx_new();
        nopoll_ctx_set_conn_limits(ctx, c.maxPending, c.maxTotal);
        // Two minutes, well above the 20 seconds given to the surplus connection, so a freed place
        // cannot come from an expired deadline.
        nopoll_ctx_set_handshake_timeout(ctx, 120000); // the idle ones stay for the test
        listener = nopoll_listener_new(ctx, "127.0.0.1", "0");
        run();
        const tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);
        std::vector<websocket::stream<tcp::socket>> clients;
        for (int i = 0; i < c.clients; ++i)
            clients.push_back(client());
        std::vector<tcp::socket> idle;
        for (int i = 0; i < c.idle; ++i) {
            idle.emplace_back(io);
            idle.back().connect(server);
        }
        ASSERT_TRUE(seen.waitFor([&] { return seen.opens == c.clients; }));
        // Counted once the loop has accepted them: a connection past the limit then ends
        // at once, long before any deadline.
        tcp::socket surplus(io);
        surplus.connect(server);
        EXPECT_TRUE(closedUnanswered(surplus, 20s));
        // One place again: the next connection is served.
        idle.clear();
        clients.clear();
        ASSERT_TRUE(seen.waitFor([&] { return seen.closes == c.clients; }));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        bool served = false;
        // The server notices the closed sockets in its own time, so an early attempt may still be
        // turned away and is repeated until the deadline.
        while (!served && std::chrono::steady_clock::now() < deadline) {
            try {
                auto ws = client();
                ws.close(websocket::close_code::normal);
                served = true;
            } catch (const boost::system::system_error&) {
                std::this_thread::sleep_for(10ms); // the closed ones' places are given back as the loop sees them go
            }
        }
        EXPECT_TRUE(served);
        ASSERT_TRUE(seen.waitFor([&] { return seen.closes == c.clients + 1; }));
        // Called by hand so that each case gets a fresh context with its own limits. The null ctx
        // then makes the fixture's own TearDown return at once.
        TearDown();
        ctx = nullptr;
        // The record is shared by both cases. No lock is needed, as the loop thread has been
        // joined.
        seen.opens = seen.closes = 0;
    }
}

// Checks the owner lookup for listeners and for both ends of a connection. Everything here belongs
// to this process, so the expected owner is our own uid wherever a socket exists and -1 where
// there is none.
TEST_F(Server, PeerAndListenerOwnersOnThisMachine)
{
    startPlain();
    auto ws = client();
    ASSERT_TRUE(seen.waitFor([&] { return seen.conn != nullptr; }));
    seen.set([&] { EXPECT_EQ(seen.peerUids, std::vector<long> { long(getuid()) }); });
    const long me = long(getuid());
    // Listeners bound to an address, to every address, on IPv6; and a port nobody holds.
    tcp::acceptor wildcard(io, tcp::endpoint(net::ip::address_v4::any(), 0));
    tcp::acceptor v6(io, tcp::endpoint(net::ip::make_address("::1"), 0));
    std::string freePort;
    {
        // The probe gets a free port from the system and closes at the end of the block, which
        // leaves a number that nobody listens on.
        tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        freePort = std::to_string(probe.local_endpoint().port());
    }
    struct Case
    {
        const char* host;
        std::string port;
        long owner;
    };
    const Case cases[] = {
        { "127.0.0.1", nopoll_conn_port(listener), me },
        { "127.0.0.1", std::to_string(wildcard.local_endpoint().port()), me },
        { "::1", std::to_string(v6.local_endpoint().port()), me },
        { "::ffff:127.0.0.1", nopoll_conn_port(listener), me },
        { "::1", nopoll_conn_port(listener), -1 }, // the IPv4 listener is not reached there
        { "127.0.0.1", freePort, -1 },
        { "not an address", "1234", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.port);
        EXPECT_EQ(nopoll_listener_owner_uid(c.host, c.port.c_str()), c.owner);
    }
    // Both ends of a connection are found, each by its own ends; a connection that
    // has ended lingers only as TIME-WAIT, which has no owner.
    tcp::socket peer(io);
    peer.connect(wildcard.local_endpoint().address().is_unspecified()
                     ? tcp::endpoint(net::ip::make_address("127.0.0.1"), wildcard.local_endpoint().port())
                     : wildcard.local_endpoint());
    tcp::socket accepted = wildcard.accept();
    // `a` is the client's end and `b` the server's. Asking with the two swapped finds the accepted
    // socket instead of the connecting one.
    const tcp::endpoint a = peer.local_endpoint(), b = peer.remote_endpoint();
    EXPECT_EQ(nopoll::socketOwner(a, b), me);
    EXPECT_EQ(nopoll::socketOwner(b, a), me);
    // The other port belongs to no connection of this client, so a match on one end alone must not
    // be enough.
    EXPECT_EQ(nopoll::socketOwner(a, tcp::endpoint(b.address(), b.port() + 1)), -1);
    // The side that closes first is the one that enters TIME-WAIT, so the order of these two
    // closes matters.
    peer.close(); // the closing end goes to TIME-WAIT
    accepted.close();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The sockets pass through other closing states first, so the lookup is repeated until no
    // owner is left.
    while (nopoll::socketOwner(a, b) != -1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(nopoll::socketOwner(a, b), -1);
    ws.close(websocket::close_code::normal);
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
}

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process under the account nobody; true when it exits with 0.
// Only system calls there: the parent has threads.
template<class Body> bool asNobody(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        // The groups go first: after setuid the process no longer has the right to change them.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
        // _exit leaves out the exit handlers and the flushing of stdio buffers, which the child
        // has inherited as copies from the test program.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a child killed by a signal and a failed change of account all count as false,
    // just like a body that returned false.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Server, AnotherAccountIsClosedAtOnceAndTakesNoPlace)
{
    // The skip comes before the context is created, so TearDown finds a null ctx and has nothing
    // to end.
    if (geteuid() != 0)
        GTEST_SKIP() << "playing another account needs root";
    ctx = nopoll_ctx_new();
    nopoll_ctx_serve_account(ctx, long(getuid()));
    // Two pending places and four in all, against eight connections from the other account.
    nopoll_ctx_set_conn_limits(ctx, 2, 4);
    nopoll_ctx_set_handshake_timeout(ctx, 120000); // idle ones would stay for the test
    listener = nopoll_listener_new(ctx, "127.0.0.1", "0");
    run();
    // Filled in before the fork, so the child needs nothing but system calls.
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // More idle connections than there are places, every one closed before a word.
    const bool allClosed = asNobody([&] {
        // The descriptors stay open until the child exits, so the connections exist side by side
        // and any place they took would stay taken.
        int fds[8];
        for (int& fd : fds) {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
                return false;
        }
        for (int fd : fds) {
            pollfd ready { fd, POLLIN, 0 };
            char byte;
            if (poll(&ready, 1, 20000) != 1 || recv(fd, &byte, 1, 0) > 0)
                return false;
        }
        return true;
    });
    EXPECT_TRUE(allClosed);
    EXPECT_EQ(seen.opens, 0);
    // Our own idle connections fill the pending places; a page of ours still finds one
    // once they are gone.
    std::vector<tcp::socket> idle;
    // Two of our own fill both pending places. The third connection is then closed because of the
    // limit, not because of its account.
    for (int i = 0; i < 2; ++i) {
        idle.emplace_back(io);
        idle.back().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    }
    tcp::socket surplus(io);
    surplus.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    EXPECT_TRUE(closedUnanswered(surplus, 20s));
    idle.clear();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool served = false;
    while (!served && std::chrono::steady_clock::now() < deadline) {
        try {
            auto ws = client();
            ws.close(websocket::close_code::normal);
            served = true;
        } catch (const boost::system::system_error&) {
            std::this_thread::sleep_for(10ms); // the idle ones' places come back as the loop sees them go
        }
    }
    EXPECT_TRUE(served);
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
}

// Written out by hand because Beast's client waits for the 101 before it sends frames, while these
// tests put frames right behind the request or never read the answer.
const std::string kUpgrade = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// One masked client text frame.
std::string textFrame(const std::string& payload)
{
    // 0x81 is a final frame with a text opcode. The second byte is the mask bit plus a 7-bit
    // length, so a payload may have at most 125 bytes; "first" gives 0x85. The mask is 1, 2, 3, 4.
    std::string frame { char(0x81), char(0x80 | payload.size()), 1, 2, 3, 4 };
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += char(payload[i] ^ (i % 4 + 1));
    return frame;
}

// Bytes that arrive behind the request in the same read must reach the message handler in order,
// both when the open is answered at once and when it is held. In the held round they have to wait
// until the answer is given.
TEST_F(Server, FramesInTheUpgradeRequestsReadAreKept)
{
    startPlain();
    for (const bool held : { false, true }) {
        SCOPED_TRACE(held ? "held open" : "answered at once");
        seen.set([&] {
            seen.hold = held;
            seen.messages.clear();
        });
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        // A single write, so that the request and both frames can reach the server together.
        net::write(socket, net::buffer(kUpgrade + textFrame("first") + textFrame("second")));
        if (held) {
            ASSERT_TRUE(seen.waitFor([&] { return seen.held != nullptr; }));
            noPollConn* conn = nullptr;
            seen.set([&] { conn = std::exchange(seen.held, nullptr); });
            nopoll_conn_answer_open(conn, nopoll_true);
            nopoll_conn_unref(conn);
        }
        beast::flat_buffer buffer;
        http::response<http::empty_body> res;
        http::read(socket, buffer, res);
        EXPECT_EQ(res.result(), http::status::switching_protocols);
        ASSERT_TRUE(seen.waitFor([&] { return seen.messages.size() == 2; }));
        EXPECT_EQ(seen.messages, (std::vector<std::string> { "first", "second" }));
        socket.close();
        // The socket was closed without a closing frame, and the close handler must run all the
        // same. It also releases `conn` before the next round.
        ASSERT_TRUE(seen.waitFor([&] { return seen.conn == nullptr; }));
    }
}

TEST_F(Server, HeldConnectionThatLeavesIsClosed)
{
    startPlain();
    seen.set([&] { seen.hold = true; });
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    net::write(socket, net::buffer(kUpgrade));
    ASSERT_TRUE(seen.waitFor([&] { return seen.held != nullptr; }));
    socket.close(); // the page has gone while someone is being asked
    // Counted because onOpen sets the close handler before it holds the open.
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
    noPollConn* conn = nullptr;
    // Our reference keeps the object valid although the connection has ended, so it can still be
    // asked, answered and then released.
    seen.set([&] { conn = std::exchange(seen.held, nullptr); });
    EXPECT_FALSE(nopoll_conn_is_ok(conn));
    nopoll_conn_answer_open(conn, nopoll_true); // too late: nothing happens
    nopoll_conn_unref(conn);
    // A single entry shows that the late answer did not run the open handler again.
    seen.set([&] { EXPECT_EQ(seen.allowedOnOpen, std::vector<bool> { false }); });
}

// A request without the upgrade headers gets status 426, and the answer must carry no Server
// header.
TEST_F(Server, PlainHttpGets426WithoutServerName)
{
    startPlain();
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    net::write(socket, net::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    EXPECT_EQ(res.result(), http::status::upgrade_required);
    EXPECT_EQ(res.find(http::field::server), res.end());
}

// The limit is 64 KiB and belongs to the accepted sizes: 65536 bytes pass, 65537 close the
// connection with code 1009. Only the first message may reach the handler.
TEST_F(Server, OversizedMessageCloses1009)
{
    startPlain();
    auto ws = client();
    ws.write(net::buffer(std::string(64 * 1024, 'a'))); // at the limit: fine
    ws.write(net::buffer(std::string(64 * 1024 + 1, 'a')));
    beast::flat_buffer buffer;
    beast::error_code ec;
    // The server's close frame appears as an error on this read; its code is then found in
    // reason().
    ws.read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(ws.reason().code, websocket::close_code::too_big);
    ASSERT_TRUE(seen.waitFor([&] { return seen.closes == 1; }));
    EXPECT_EQ(seen.messages.size(), 1u);
}

// The 9000 filler bytes push the request past what the server accepts as headers. It must close
// without an answer and without running the open handler.
TEST_F(Server, OversizedHeadersRefused)
{
    startPlain();
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "X-Filler: "
        + std::string(9000, 'f') + "\r\n\r\n";
    net::write(socket, net::buffer(request));
    std::string reply;
    beast::error_code ec;
    // Reads until an error occurs, so eof is the expected result, while a reset would fail the
    // check that follows.
    net::read(socket, net::dynamic_buffer(reply), ec);
    EXPECT_EQ(ec, net::error::eof);
    EXPECT_EQ(reply, ""); // closed without an answer
    EXPECT_EQ(seen.opens, 0);
}

// Certificates made by our script, once for all TLS tests.
class TlsServer : public Server
{
protected:
    static void SetUpTestSuite()
    {
        // An array and not a pointer to a literal, because mkdtemp replaces the X characters in
        // place.
        char pattern[] = "/tmp/layer-certs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        certs = new std::string(pattern);
        // The script's output goes to the subdirectory c, which is where file() looks.
        const std::string command = std::string(FOLIUM_SOURCE_DIR) + "/scripts/make-certs " + *certs + "/c > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(*certs);
        delete certs;
    }

    static std::string file(const char* name) { return *certs + "/c/" + name; }

    void startTls(int method)
    {
        ctx = nopoll_ctx_new();
        noPollConnOpts* opts = nopoll_conn_opts_new();
        nopoll_conn_opts_set_ssl_protocol(opts, method);
        listener = nopoll_listener_tls_new_opts(ctx, opts, "127.0.0.1", "0");
        // The certificate is set before run(), so no client can arrive at a listener that has
        // none.
        ASSERT_TRUE(nopoll_listener_set_certificate(listener, file("test-certificate.crt").c_str(),
                                                    file("test-private.key").c_str(), nullptr));
        run();
    }

    // Handshake and one message; false when the TLS or WebSocket handshake fails.
    bool talk(int minVersion, int maxVersion, const char* ciphers = nullptr)
    {
        net::ssl::context tls(net::ssl::context::tls_client);
        if (ciphers)
            SSL_CTX_set_cipher_list(tls.native_handle(), ciphers);
        // The client trusts just the test root and also checks the name "localhost", so a wrong
        // certificate makes talk() return false like a refused version does.
        tls.load_verify_file(file("root.pem"));
        tls.set_verify_mode(net::ssl::verify_peer);
        SSL_CTX_set_min_proto_version(tls.native_handle(), minVersion);
        SSL_CTX_set_max_proto_version(tls.native_handle(), maxVersion);
        websocket::stream<beast::ssl_stream<tcp::socket>> ws(io, tls);
        beast::error_code ec;
        beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        ws.next_layer().set_verify_callback(net::ssl::host_name_verification("localhost"));
        SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "localhost");
        ws.next_layer().handshake(net::ssl::stream_base::client, ec);
        if (ec)
            return false;
        ws.handshake("localhost", "/", ec);
        if (ec)
            return false;
        ws.write(net::buffer(std::string("over tls")), ec);
        ws.close(websocket::close_code::normal, ec);
        // Waits for the server's handler and not just for the client's write, which could succeed
        // before anything was received.
        return seen.waitFor([&] { return !seen.messages.empty() && seen.messages.back() == "over tls"; });
    }

    static std::string* certs;
};

std::string* TlsServer::certs = nullptr;

// Equal minimum and maximum pin the client to one version, so each call proves that this version
// is served.
TEST_F(TlsServer, FlexibleServesTls12And13)
{
    startTls(NOPOLL_METHOD_TLS_FLEXIBLE);
    EXPECT_TRUE(talk(TLS1_2_VERSION, TLS1_2_VERSION));
    ASSERT_TRUE(seen.waitFor([&] { return seen.conn == nullptr; }));
    EXPECT_TRUE(talk(TLS1_3_VERSION, TLS1_3_VERSION));
}

TEST_F(TlsServer, Tls12OnlyRefusesTls13Clients)
{
    startTls(NOPOLL_METHOD_TLSV1_2);
    EXPECT_FALSE(talk(TLS1_3_VERSION, TLS1_3_VERSION));
    // A client that offers both versions must be brought down to 1.2 instead of being turned away.
    EXPECT_TRUE(talk(TLS1_2_VERSION, TLS1_3_VERSION));
}

TEST_F(TlsServer, Tls12OffersForwardSecretAeadSuitesOnly)
{
    startTls(NOPOLL_METHOD_TLSV1_2);
    struct Case
    {
        const char* cipher;
        bool accepted;
    };
    // The client offers a single suite at a time and is pinned to TLS 1.2, so the handshake
    // succeeds exactly when the server offers that suite too.
    const Case cases[] = {
        { "ECDHE-RSA-AES128-GCM-SHA256", true }, { "ECDHE-RSA-AES256-GCM-SHA384", true },
        { "ECDHE-RSA-CHACHA20-POLY1305", true }, { "AES128-SHA", false }, // no forward secrecy
        { "AES128-GCM-SHA256", false },          { "ECDHE-RSA-AES128-SHA", false }, // CBC with SHA-1
        { "ECDHE-RSA-AES256-SHA384", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        EXPECT_EQ(talk(TLS1_2_VERSION, TLS1_2_VERSION, c.cipher), c.accepted);
        // After a failed handshake `conn` is already null and this returns at once; after a
        // success it waits for the close.
        ASSERT_TRUE(seen.waitFor([&] { return seen.conn == nullptr; }));
    }
}

// The limit of 1.5 seconds covers the TLS handshake and the upgrade together. The TLS handshake,
// after 1 second, still succeeds; the request comes after 2 seconds and must fail. A deadline that
// started again after TLS would let it through.
TEST_F(TlsServer, OneDeadlineForTlsRequestAndUpgrade)
{
    ctx = nopoll_ctx_new();
    nopoll_ctx_set_handshake_timeout(ctx, 1500);
    listener = nopoll_listener_tls_new(ctx, "127.0.0.1", "0");
    ASSERT_TRUE(nopoll_listener_set_certificate(listener, file("test-certificate.crt").c_str(),
                                                file("test-private.key").c_str(), nullptr));
    run();
    // Each step alone is within the limit, both together are not.
    net::ssl::context tls(net::ssl::context::tls_client);
    websocket::stream<beast::ssl_stream<tcp::socket>> ws(io, tls);
    beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    std::this_thread::sleep_for(1s); // a slow client, before its TLS hello
    beast::error_code ec;
    ws.next_layer().handshake(net::ssl::stream_base::client, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::this_thread::sleep_for(1s); // and before its request
    ws.handshake("localhost", "/", ec);
    EXPECT_TRUE(ec);
    EXPECT_EQ(seen.opens, 0);
}

// Uses a context of its own without a loop, as only the loading of files is checked. The fixture's
// ctx stays null, so TearDown does nothing.
TEST_F(TlsServer, CertificateChecks)
{
    noPollCtx* c = nopoll_ctx_new();
    noPollConn* l = nopoll_listener_tls_new(c, "127.0.0.1", "0");
    ASSERT_TRUE(nopoll_conn_is_ok(l));
    struct Case
    {
        std::string cert;
        std::string key;
        bool ok;
    };
    const Case cases[] = {
        { file("test-certificate.crt"), file("test-private.key"), true },
        { file("server.pem"), file("server.pem"), true },
        { file("test-certificate.crt"), file("server.pem"), false }, // key of another certificate
        { file("test-certificate.crt"), file("missing.key"), false },
        { file("root.pem"), file("test-private.key"), false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cert + " + " + k.key);
        EXPECT_EQ(nopoll_listener_set_certificate(l, k.cert.c_str(), k.key.c_str(), nullptr) != nopoll_false, k.ok);
        // The setting for the whole context must accept and refuse the same pairs as the one for a
        // single listener.
        EXPECT_EQ(nopoll_ctx_set_certificate(c, nullptr, k.cert.c_str(), k.key.c_str(), nullptr) != nopoll_false, k.ok);
    }
    noPollConnOpts* opts = nopoll_conn_opts_new();
    // Certificate and key are good in both calls; the missing last file alone must make the first
    // one fail.
    EXPECT_FALSE(nopoll_conn_opts_set_ssl_certs(opts, file("server.pem").c_str(), file("server.pem").c_str(), nullptr,
                                                file("missing.pem").c_str()));
    EXPECT_TRUE(nopoll_conn_opts_set_ssl_certs(opts, file("server.pem").c_str(), file("server.pem").c_str(), nullptr,
                                               file("root.pem").c_str()));
    // Freed here because these options were never given to a listener.
    nopoll_conn_opts_free(opts);
    nopoll_conn_close(l);
    nopoll_ctx_unref(c);
}

} // namespace
