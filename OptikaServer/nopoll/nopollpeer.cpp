#include "nopollpeer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace nopoll {

namespace {

constexpr int kListening = 0x0A;

bool hexNumber(const std::string& text, unsigned long& value)
{
    if (text.empty() || text.size() > 8)
        return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 16);
    return *end == '\0';
}

// The kernel prints an address as 32-bit words in the machine's own byte order, so
// each word's bytes in memory are the address's bytes in network order.
bool parseAddress(const std::string& hex, net::ip::address& address)
{
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    unsigned char bytes[16];
    for (std::size_t word = 0; word < hex.size() / 8; ++word) {
        unsigned long value = 0;
        if (!hexNumber(hex.substr(word * 8, 8), value))
            return false;
        const auto machineWord = std::uint32_t(value);
        std::memcpy(bytes + word * 4, &machineWord, 4);
    }
    if (hex.size() == 8) {
        net::ip::address_v4::bytes_type v4;
        std::memcpy(v4.data(), bytes, 4);
        address = net::ip::address_v4(v4);
    } else {
        net::ip::address_v6::bytes_type v6;
        std::memcpy(v6.data(), bytes, 16);
        address = net::ip::address_v6(v6);
    }
    return true;
}

bool parseEndpoint(const std::string& text, tcp::endpoint& endpoint)
{
    const std::size_t colon = text.find(':');
    net::ip::address address;
    unsigned long port = 0;
    if (colon == std::string::npos || !parseAddress(text.substr(0, colon), address)
        || !hexNumber(text.substr(colon + 1), port) || port > 0xFFFF)
        return false;
    endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
    return true;
}

// A v4-mapped IPv6 address (a dual-stack socket talking IPv4) as the IPv4 address.
net::ip::address plain(const net::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address;
}

bool same(const tcp::endpoint& a, const tcp::endpoint& b)
{
    return a.port() == b.port() && plain(a.address()) == plain(b.address());
}

// The uid of the first entry of either table that matches; -1 when none does.
long findOwner(const std::function<bool(const SocketEntry&)>& matches)
{
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream in(table);
        std::string line;
        SocketEntry entry;
        while (std::getline(in, line)) {
            if (parseSocketLine(line, entry) && matches(entry))
                return entry.uid;
        }
    }
    return -1;
}

} // namespace

bool parseSocketLine(const std::string& line, SocketEntry& entry)
{
    // "  0: 0100007F:04D2 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000 ..."
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
        return false;
    unsigned long stateValue = 0;
    if (slot.empty() || slot.back() != ':' || !hexNumber(state, stateValue) || uid < 0)
        return false;
    if (!parseEndpoint(local, entry.local) || !parseEndpoint(remote, entry.remote))
        return false;
    entry.state = int(stateValue);
    entry.uid = uid;
    return true;
}

long socketOwner(const tcp::endpoint& local, const tcp::endpoint& remote)
{
    return findOwner([&](const SocketEntry& e) { return same(e.local, local) && same(e.remote, remote); });
}

long listenerOwner(const tcp::endpoint& local)
{
    return findOwner([&](const SocketEntry& e) {
        return e.state == kListening && e.local.port() == local.port()
            && (e.local.address().is_unspecified() || plain(e.local.address()) == plain(local.address()));
    });
}

} // namespace nopoll
