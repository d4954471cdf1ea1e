#ifndef NOPOLLPEER_H
#define NOPOLLPEER_H

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace nopoll {

// Who owns a TCP socket of this machine, read from the kernel's tables /proc/net/tcp
// and /proc/net/tcp6 (those of the caller's network namespace). Both ends of a
// connection between two programs here are listed, each with its owner's uid.

// One line of such a table.
struct SocketEntry
{
    boost::asio::ip::tcp::endpoint local;
    boost::asio::ip::tcp::endpoint remote;
    int state = 0; // the kernel's TCP state; 0x0A is listening
    long uid = -1;
};

// False for the heading line and anything malformed.
bool parseSocketLine(const std::string& line, SocketEntry& entry);

// The owner of the socket bound to `local` and connected to `remote`; -1 when none is
// listed (the other end is on another machine, or has gone).
long socketOwner(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote);
// The owner of a socket listening on `local`'s port at its address or at the wildcard
// address; -1 when none is listed.
long listenerOwner(const boost::asio::ip::tcp::endpoint& local);

} // namespace nopoll

#endif // NOPOLLPEER_H
