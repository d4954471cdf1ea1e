#ifndef NOPOLLPEER_H
#define NOPOLLPEER_H

#include <boost/asio/ip/tcp.hpp>

namespace nopoll {

// Who owns a TCP socket of this machine (of the caller's network namespace), asked of
// the kernel for that one socket (sock_diag netlink, an exact lookup by its addresses
// and ports): the cost does not grow with the machine's connection table. Both ends of
// a connection between two programs here are sockets of their own, each with its
// owner's uid. Any thread.

// The owner of the socket bound to `local` and connected to `remote`; -1 when there is
// none (the other end is on another machine, has gone, or lingers only as TIME-WAIT).
long socketOwner(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote);
// The owner of the listening socket that a connection to `local` would reach (bound
// to its address, or to the wildcard address of its port); -1 when none listens.
long listenerOwner(const boost::asio::ip::tcp::endpoint& local);

} // namespace nopoll

#endif // NOPOLLPEER_H
