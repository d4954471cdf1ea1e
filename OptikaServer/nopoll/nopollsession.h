#ifndef NOPOLLSESSION_H
#define NOPOLLSESSION_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace nopoll {

class Context;

// One message on its way out.
struct Outgoing
{
    std::string payload;
    bool binary = false;
};

// One client connection: TLS handshake (on TLS listeners), the upgrade request, the
// open handler, the WebSocket handshake, then messages in and out. Everything runs
// on the connection's strand on the loop thread; writes go out one at a time from a
// queue. Why a connection failed goes to standard error.
class Session
{
public:
    virtual ~Session() = default;

    // Any thread. The session is passed in so that the caller keeps no reference
    // that could end up destroying it off the loop thread.
    static void send(std::shared_ptr<Session> session, Outgoing message);
    static void close(std::shared_ptr<Session> session);
    // Ends the connection with a TCP reset, saying why on standard error.
    static void reset(std::shared_ptr<Session> session, std::string why);
    // Ends a held open: refused, or the open handler asked again.
    static void answerOpen(std::shared_ptr<Session> session, bool allowed);

protected:
    virtual void postSend(std::shared_ptr<Session> self, std::shared_ptr<const Outgoing> message) = 0;
    virtual void postClose(std::shared_ptr<Session> self) = 0;
    virtual void postReset(std::shared_ptr<Session> self, std::string why) = 0;
    virtual void postAnswer(std::shared_ptr<Session> self, bool allowed) = 0;
};

// Limits and timers of a connection.
constexpr std::size_t kMaxHeaderBytes = 8 * 1024; // upgrade request headers
constexpr std::size_t kMaxMessageBytes = 64 * 1024; // incoming messages; more closes with 1009
// Outgoing frames, each one step of a write: 1 MiB (64 KiB took a file of 2 MB out in
// 32 writes, 0.2 ms more than one); a peer still shows as stalled once it takes less
// than that in the stall timeout.
constexpr std::size_t kFrameBytes = 1024 * 1024;
constexpr int kIdleSeconds = 60; // with keep-alive pings
constexpr int kHoldSeconds = 60; // a held open without an answer is refused
// The context's handshake timeout is one deadline for the TLS handshake, the upgrade
// request and the WebSocket handshake together (the time an open is held aside); its
// write stall timeout ends a connection whose write makes no progress.

// tls: null for plain WebSocket. A socket over the context's limits is closed at once.
void startSession(Context* ctx, boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> tls);

} // namespace nopoll

#endif // NOPOLLSESSION_H
