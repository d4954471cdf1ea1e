#ifndef WSSESSION_H
#define WSSESSION_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

class noPollCtx;

// One client connection: TLS handshake (on TLS listeners), the upgrade request, the
// open handler, the WebSocket handshake, then messages in and text messages out.
// Everything runs on the connection's strand on the loop thread; writes go out one
// at a time from a queue.
class WsSessionBase
{
public:
    virtual ~WsSessionBase() = default;

    // Any thread. The session is passed in so that the caller keeps no reference
    // that could end up destroying it off the loop thread.
    static void send(std::shared_ptr<WsSessionBase> session, std::shared_ptr<const std::string> text);
    static void close(std::shared_ptr<WsSessionBase> session);

protected:
    virtual void postSend(std::shared_ptr<WsSessionBase> self, std::shared_ptr<const std::string> text) = 0;
    virtual void postClose(std::shared_ptr<WsSessionBase> self) = 0;
};

// Limits and timers of a connection.
namespace wslimits {
constexpr std::size_t kMaxHeaderBytes = 8 * 1024; // upgrade request headers
constexpr std::size_t kMaxMessageBytes = 64 * 1024; // incoming messages; more closes with 1009
constexpr std::size_t kFrameBytes = 64 * 1024; // outgoing frames
constexpr int kHandshakeSeconds = 10; // TLS handshake, upgrade request, WebSocket handshake
constexpr int kIdleSeconds = 60; // with keep-alive pings
} // namespace wslimits

// tls: null for plain WebSocket.
void startSession(noPollCtx* ctx, boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> tls);

#endif // WSSESSION_H
