#include "nopollpeer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace nopoll {

namespace {

// The kernel's TCP states (include/net/tcp_states.h) that say something of the owner.
constexpr unsigned kTimeWait = 6; // no owner any more: reported as uid 0
constexpr unsigned kListen = 10;
constexpr unsigned kNewSynRecv = 12; // a connection not yet accepted: no owner of its own

// A v4-mapped IPv6 address (a dual-stack socket talking IPv4) as the IPv4 address: the
// kernel finds such a socket by its IPv4 addresses.
net::ip::address plain(const net::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address;
}

void put(const net::ip::address& address, __be32 (&to)[4])
{
    std::memset(to, 0, sizeof to);
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(to, bytes.data(), bytes.size());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(to, bytes.data(), bytes.size());
    }
}

// The kernel's answer for the one socket with these ends, or false when there is none.
bool askKernel(const tcp::endpoint& local, const tcp::endpoint& remote, inet_diag_msg& answer)
{
    const net::ip::address localAddress = plain(local.address());
    const net::ip::address remoteAddress = plain(remote.address());
    if (localAddress.is_v4() != remoteAddress.is_v4())
        return false;

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // no dump: the one socket
    message.request.sdiag_family = localAddress.is_v4() ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    inet_diag_sockid& id = message.request.id;
    id.idiag_sport = htons(local.port());
    id.idiag_dport = htons(remote.port());
    put(localAddress, id.idiag_src);
    put(remoteAddress, id.idiag_dst);
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    // The kernel answers within the send; the limit only guards against the unexpected.
    const timeval limit { 1, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char reply[1024];
    ssize_t got = -1;
    if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) >= 0)
        got = recv(fd, reply, sizeof reply, 0);
    close(fd);
    if (got < ssize_t(sizeof(nlmsghdr)))
        return false;
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    // An error message (ENOENT: no such socket) or anything else is no answer.
    if (!NLMSG_OK(header, unsigned(got)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY
        || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    std::memcpy(&answer, NLMSG_DATA(header), sizeof answer);
    // A listener is the kernel's second guess for ends that no connection has: only
    // the socket with exactly these ends counts.
    return answer.id.idiag_sport == id.idiag_sport && answer.id.idiag_dport == id.idiag_dport;
}

} // namespace

long socketOwner(const tcp::endpoint& local, const tcp::endpoint& remote)
{
    inet_diag_msg answer {};
    if (!askKernel(local, remote, answer))
        return -1;
    if (answer.idiag_state == kListen || answer.idiag_state == kTimeWait || answer.idiag_state == kNewSynRecv)
        return -1;
    return long(answer.idiag_uid);
}

long listenerOwner(const tcp::endpoint& local)
{
    // No connection has an unspecified remote end: the kernel gives the listener that a
    // connection to `local` would reach, the same choice as for a real one.
    inet_diag_msg answer {};
    const bool v4 = plain(local.address()).is_v4();
    const tcp::endpoint nowhere(
        v4 ? net::ip::address(net::ip::address_v4::any()) : net::ip::address(net::ip::address_v6::any()), 0);
    if (!askKernel(local, nowhere, answer) || answer.idiag_state != kListen)
        return -1;
    return long(answer.idiag_uid);
}

} // namespace nopoll
