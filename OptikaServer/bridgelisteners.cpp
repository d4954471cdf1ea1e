/*
 * Opens the table's ports row by row. For each row, open() takes the addresses from addressesOf()
 * and has an Opener create a listener on each, check it and, for Speaks::Tls, give it the
 * certificate pair. The first address is the row's own, and the table's console lines are printed
 * for that one. The row order matters: 1235 puts the pair on the context before the TLS rows that
 * have none of their own. Listeners that succeed gather in m_open, which close() empties after a
 * failure or at the end.
 */
#include "bridgelisteners.h"

#include <unistd.h>

#include <cstdio>
#include <initializer_list>

namespace {

enum class Speaks
{
    Plain,
    Tls, // the system's TLS versions, with the certificate pair; it becomes the context's too
    Tls11,
    Tls12,
    ClientCertificate, // a client certificate of our own CA required
};

// One port. Its console lines, fixed for the pages' and administrators' tools, are
// printed for its own address only.
struct Row
{
    const char* port;
    bool ipv6; // its own address: ::1, or else the IPv4 listen address
    Speaks speaks;
    const char* before; // printed before it is created, or null
    bool started; // prints its host, port and reference count once it listens
    // Needed in every row, since it is printed without a null test.
    const char* notListening; // printed when it does not listen
    // Null for Plain, Tls11 and Tls12, which have no certificate step of their own that could
    // print it.
    const char* refused; // printed when its certificate (or options) are refused
};

const char* const kNotListeningTls = "ERROR: Expected to find proper listener TLS connection status, but found..\n";

const Row kRows[] = {
    { "1234", false, Speaks::Plain, nullptr, true,
      "ERROR: Expected to find proper listener connection status, but found..\n", nullptr },
    { "2234", true, Speaks::Plain, nullptr, true,
      "ERROR: Expected to find proper listener connection status, but found (IPv6 -- .1.1)..\n", nullptr },
    { "1235", false, Speaks::Tls, "Test: starting listener with TLS (TLSv1) at :1235\n", false, kNotListeningTls,
      "ERROR: unable to configure certificates for TLS websocket.,203.\n" },
    { "2235", true, Speaks::Tls, "Test: starting listener with TLS IPv6 (TLSv1) at :2235\n", false, kNotListeningTls,
      "ERROR: unable to configure certificates for TLS websocket..220\n" },
    { "1238", false, Speaks::Tls11, "Test: starting listener with TLS (TLSv1.1) at :1238\n", false,
      "ERROR: Expected to find proper listener TLS connection status (:1238, TLSv1.1), but found..\n", nullptr },
    { "2238", true, Speaks::Tls11, "Test: starting listener with TLS (TLSv1.1) (IPv6) at :2238\n", false,
      "ERROR: Expected to find proper listener TLS connection status (::1:2238, TLSv1.1, IPv6), but found..\n",
      nullptr },
    { "1240", false, Speaks::Tls12, "Test: starting listener with TLS (TLSv1.2) at :1240\n", false,
      "ERROR: Expected to find proper listener TLS connection status (:1240, TLSv1.2), but found..\n", nullptr },
    { "1239", false, Speaks::ClientCertificate, nullptr, false,
      "ERROR: Expected to find proper listener TLS connection status (:1239, TLSv1.2), but found..\n",
      "ERROR: unable to setup certificates...\n" },
};

// The pair of the Tls rows, also set on the context.
const char* const kCertificate = "test-certificate.crt";
const char* const kPrivateKey = "test-private.key";
// For Speaks::ClientCertificate: server.pem is passed both as certificate and as private key, so
// it must hold the two; root.pem is the CA that clients' certificates are checked against.
const char* const kServerPem = "server.pem";
const char* const kRootPem = "root.pem";

struct Address
{
    std::string host;
    bool ipv6;
};

// Where a row's port is held: its own address first, then the loopback addresses of
// both families that it does not cover already.
std::vector<Address> addressesOf(const Row& row, const std::string& listenAddress)
{
    // An IPv6 row does not depend on listenAddress.
    if (row.ipv6)
        return { { "::1", true }, { "127.0.0.1", false } };
    std::vector<Address> addresses { { listenAddress, false } };
    if (listenAddress != "127.0.0.1" && listenAddress != "0.0.0.0")
        addresses.push_back({ "127.0.0.1", false });
    addresses.push_back({ "::1", true });
    return addresses;
}

// Makes one listener at a time and fills the caller's Failure when a port or a certificate fails.
// It keeps references to workDir and failure, so it must not outlive the call that made it.
class Opener
{
public:
    Opener(noPollCtx* ctx, const std::string& workDir, BridgeListeners::Failure& failure)
        : m_ctx(ctx)
        , m_workDir(workDir)
        , m_failure(failure)
    {
    }

    // The listener, or null after saying why (console line for the row's own address).
    noPollConn* open(const Row& row, const Address& address, bool own)
    {
        if (own && row.before)
            printf("%s", row.before);
        noPollConn* listener = create(row, address, own);
        if (!listener)
            return nullptr;
        // A listener that is not ok is still an object, and it is asked below whether TLS or the
        // port was the cause.
        if (!nopoll_conn_is_ok(listener)) {
            if (own)
                printf("%s", row.notListening);
            if (nopoll_listener_tls_refused(listener))
                certificateFailed(row, address,
                                  row.speaks == Speaks::ClientCertificate
                                      ? std::initializer_list<const char*> { kServerPem, kRootPem }
                                      : std::initializer_list<const char*> { kCertificate, kPrivateKey });
            else
                portFailed(row, address, listener);
            // Closed last, because portFailed() reads the reason from this listener.
            nopoll_conn_close(listener);
            return nullptr;
        }
        if (row.speaks == Speaks::Tls) {
            // This pair goes on the listener itself, so each address of the row needs it, the
            // loopback ones too.
            if (!nopoll_listener_set_certificate(listener, path(kCertificate).c_str(), path(kPrivateKey).c_str(),
                                                 nullptr)) {
                if (own)
                    printf("%s", row.refused);
                certificateFailed(row, address, { kCertificate, kPrivateKey });
                nopoll_conn_close(listener);
                return nullptr;
            }
            // The TLS listeners without a pair of their own (1238, 2238, 1240) use this one.
            if (own
                && !nopoll_ctx_set_certificate(m_ctx, nullptr, path(kCertificate).c_str(), path(kPrivateKey).c_str(),
                                               nullptr)) {
                // The listener itself is fine at this point, but it is given up all the same: the
                // later TLS rows would have no certificate to use.
                printf("ERROR: unable to setup certificates at context level..\n");
                certificateFailed(row, address, { kCertificate, kPrivateKey });
                nopoll_conn_close(listener);
                return nullptr;
            }
        }
        // Among the rows, 1234 and 2234 ask for this line. Host and port are read back from the
        // listener, not from the table.
        if (own && row.started)
            printf(row.ipv6 ? "noPoll listener started at (IPv6): %s:%s (refs: %d)..\n"
                            : "noPoll listener started at: %s:%s (refs: %d)..\n",
                   nopoll_conn_host(listener), nopoll_conn_port(listener), nopoll_conn_ref_count(listener));
        // The caller now holds the reference and gives it back with nopoll_conn_close().
        return listener;
    }

private:
    // Plain joining, so m_workDir must end in '/': "/srv/certs" would give "/srv/certsserver.pem".
    std::string path(const char* name) const { return m_workDir + name; }

    noPollConn* create(const Row& row, const Address& address, bool own)
    {
        const char* host = address.host.c_str();
        const bool v6 = address.ipv6;
        noPollConnOpts* opts = nullptr;
        // Plain and Tls return their listener at once; the other kinds fill opts and share the
        // call after the switch, so a new kind that needs options must leave by break.
        switch (row.speaks) {
        case Speaks::Plain:
            return v6 ? nopoll_listener_new6(m_ctx, host, row.port) : nopoll_listener_new(m_ctx, host, row.port);
        case Speaks::Tls:
            return v6 ? nopoll_listener_tls_new6(m_ctx, host, row.port)
                      : nopoll_listener_tls_new(m_ctx, host, row.port);
        case Speaks::Tls11:
        case Speaks::Tls12:
            opts = nopoll_conn_opts_new();
            nopoll_conn_opts_set_ssl_protocol(
                opts, row.speaks == Speaks::Tls11 ? NOPOLL_METHOD_TLSV1_1 : NOPOLL_METHOD_TLSV1_2);
            break;
        case Speaks::ClientCertificate:
            // Clients must show a certificate issued by our CA.
            opts = nopoll_conn_opts_new();
            if (!nopoll_conn_opts_set_ssl_certs(opts, path(kServerPem).c_str(), path(kServerPem).c_str(), nullptr,
                                                path(kRootPem).c_str())) {
                // Freed by hand, as this path returns before the options reach a listener call.
                nopoll_conn_opts_free(opts);
                if (own)
                    printf("%s", row.refused);
                certificateFailed(row, address, { kServerPem, kRootPem });
                return nullptr;
            }
            nopoll_conn_opts_ssl_peer_verify(opts, nopoll_true);
            break;
        }
        return v6 ? nopoll_listener_tls_new_opts6(m_ctx, opts, host, row.port)
                  : nopoll_listener_tls_new_opts(m_ctx, opts, host, row.port);
    }

    // Chooses the wording by who holds the port. With the bridge running as uid 1000, holder 0
    // gives "held by another account (uid 0)", holder 1000 gives "in use by this account already",
    // and a negative holder, meaning not known, gives the listener's own reason.
    void portFailed(const Row& row, const Address& address, noPollConn* listener)
    {
        m_failure.kind = BridgeListeners::Failure::Port;
        m_failure.port = row.port;
        m_failure.address = address.host;
        m_failure.holder = nopoll_listener_owner_uid(address.host.c_str(), row.port);
        if (m_failure.holder >= 0 && m_failure.holder != long(geteuid()))
            m_failure.why = "it is held by another account (uid " + std::to_string(m_failure.holder) + ")";
        else if (m_failure.holder >= 0)
            m_failure.why = "it is in use by this account already (another bridge?)";
        else
            m_failure.why = nopoll_listener_failure(listener);
    }

    // Names the first missing file of the list, and blames the contents when all of them exist.
    // The order of files therefore decides which one is told when several are missing.
    void certificateFailed(const Row& row, const Address& address, std::initializer_list<const char*> files)
    {
        m_failure.kind = BridgeListeners::Failure::Certificate;
        m_failure.port = row.port;
        m_failure.address = address.host;
        for (const char* name : files) {
            // F_OK tests existence alone, so a file that is there but cannot be read goes on to
            // the "refused" wording below.
            if (access(path(name).c_str(), F_OK) != 0) {
                m_failure.missingFile = path(name);
                m_failure.why = "the file " + path(name) + " is missing";
                return;
            }
        }
        std::string names;
        for (const char* name : files)
            names += (names.empty() ? "" : " and ") + path(name);
        m_failure.why = names + " were refused (not PEM, unreadable, or a key of another certificate)";
    }

    noPollCtx* m_ctx;
    const std::string& m_workDir;
    BridgeListeners::Failure& m_failure;
};

} // namespace

bool BridgeListeners::open(noPollCtx* ctx, const std::string& listenAddress, const std::string& workDir,
                           Failure& failure)
{
    Opener opener(ctx, workDir, failure);
    for (const Row& row : kRows) {
        bool own = true;
        for (const Address& address : addressesOf(row, listenAddress)) {
            noPollConn* listener = opener.open(row, address, own);
            if (!listener) {
                close(); // all or none: no port stays open without a loop to serve it
                return false;
            }
            // Kept as soon as it is open, so that close() reaches it if a later one fails.
            m_open.push_back(listener);
            own = false;
        }
    }
    return true;
}

void BridgeListeners::close()
{
    for (noPollConn* listener : m_open)
        nopoll_conn_close(listener);
    // Emptied so that a second call does nothing: the destructor calls close() again after a
    // failed open() or an explicit close.
    m_open.clear();
}
