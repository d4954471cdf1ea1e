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

protected:
    virtual void postSend(std::shared_ptr<Session> self, std::shared_ptr<const Outgoing> message) = 0;
    virtual void postClose(std::shared_ptr<Session> self) = 0;
};

// Limits and timers of a connection.
constexpr std::size_t kMaxHeaderBytes = 8 * 1024; // upgrade request headers
constexpr std::size_t kMaxMessageBytes = 64 * 1024; // incoming messages; more closes with 1009
constexpr std::size_t kFrameBytes = 64 * 1024; // outgoing frames
constexpr int kHandshakeSeconds = 10; // TLS handshake, upgrade request, WebSocket handshake
constexpr int kIdleSeconds = 60; // with keep-alive pings

// tls: null for plain WebSocket.
void startSession(Context* ctx, boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> tls);

} // namespace nopoll

#endif // NOPOLLSESSION_H
