#ifndef BRIDGELISTENERS_H
#define BRIDGELISTENERS_H

#include "nopollapi.h"

#include <string>
#include <vector>

// The bridge's listeners, from one table: each port with how it speaks (plain, or TLS
// of a version, or TLS with a client certificate) and the addresses it is held on. A
// port is held on its own address and on the other family's loopback too ([::1]:1234
// beside 127.0.0.1:1234, 127.0.0.1:2234 beside [::1]:2234), the addresses a page
// reaches through "localhost", so that no other account can take them; those print no
// console line of their own. Opened all or none: a failure closes every listener
// opened before it. Server thread only.
class BridgeListeners
{
public:
    // Why the start failed: for standard error, and for the user's box.
    struct Failure
    {
        enum Kind
        {
            Port, // a port could not be listened on (the address, or someone holds it)
            Certificate, // a certificate or key file is missing or refused
        };
        Kind kind = Port;
        std::string port;
        std::string address;
        std::string why; // in words, for standard error
        long holder = -1; // Port: the uid of the account that holds it, if known
        std::string missingFile; // Certificate: the first file that is not there, if any
    };

    BridgeListeners() = default;
    ~BridgeListeners() { close(); }
    BridgeListeners(const BridgeListeners&) = delete;
    BridgeListeners& operator=(const BridgeListeners&) = delete;

    // Opens every listener of the table in order, printing the fixed console lines;
    // listenAddress: the IPv4 listeners' own address; workDir: the certificates' folder
    // (ending in '/'). False after the first failure, with every listener closed again.
    bool open(noPollCtx* ctx, const std::string& listenAddress, const std::string& workDir, Failure& failure);
    // Closes every listener, in the table's order.
    void close();
    int count() const { return int(m_open.size()); }

private:
    std::vector<noPollConn*> m_open; // our references
};

#endif // BRIDGELISTENERS_H
