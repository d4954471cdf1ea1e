#ifndef NOPOLLLISTENER_H
#define NOPOLLLISTENER_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace nopoll {

class Context;

// Accepts TCP connections on one address and port and starts a session for each,
// plain or TLS. Its handlers run on the context's loop thread.
class Listener : public std::enable_shared_from_this<Listener>
{
public:
    // tls: null for plain WebSocket.
    Listener(Context* ctx, std::shared_ptr<boost::asio::ssl::context> tls);

    // Binds and listens now, before the loop runs; false on failure, with why. ipv6
    // asks for an IPv6 address (and IPv6 only on it). The port actually bound goes to
    // boundPort.
    bool listen(const std::string& host, const std::string& port, bool ipv6, std::string& boundPort, std::string& why);
    // Accepting starts when the loop runs.
    void start();
    // Any thread.
    void close();
    bool isOpen() const { return m_open.load(); }
    boost::asio::ssl::context* tls() const { return m_tls.get(); }

private:
    void doAccept();
    void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
    void closeNow();

    Context* m_ctx;
    std::shared_ptr<boost::asio::ssl::context> m_tls;
    boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry;
    std::atomic<bool> m_open { false };
};

} // namespace nopoll

#endif // NOPOLLLISTENER_H
