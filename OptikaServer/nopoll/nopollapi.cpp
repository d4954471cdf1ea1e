/*
 * Puts a C-style, pointer-based interface over the context, connection, listener, message and
 * option classes. Most calls check their pointers for null, turn C values into C++ ones and
 * forward to the object, so the rules on state and threads are kept behind them. More happens in
 * creating listeners: TLS material is loaded first, then the port is bound, and the result is
 * recorded on a connection object that the caller receives either way. References are counted by
 * hand: creation gives the caller one, and a close or unref uses it up. The listener's TLS context
 * is shared with its creator, so a certificate can still be loaded into it before the loop runs.
 */
#include "nopollapi.h"

#include "nopollconnection.h"
#include "nopollcontext.h"
#include "nopolllistener.h"
#include "nopollmessage.h"
#include "nopolloptions.h"
#include "nopollpeer.h"

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

using nopoll::Connection;
using nopoll::TlsFiles;

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
// The option code reads an empty file name as "not given".
std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

// The C interface's reference counting of contexts and connections: their
// boost::intrusive_ref_counter, by hand.
template<class Counted> nopoll_bool addRef(Counted* object)
{
    if (!object)
        return nopoll_false;
    // Raises the count without creating an intrusive_ptr, so nothing lowers it again until the
    // caller does so with the matching unref or close.
    intrusive_ptr_add_ref(object);
    return nopoll_true;
}

// After this call the pointer may dangle; a caller must not touch it again unless it holds another
// reference.
template<class Counted> void release(Counted* object)
{
    if (object)
        intrusive_ptr_release(object); // the last reference deletes it
}

// -1 marks a null pointer; it cannot be mistaken for a count, as an object that somebody holds
// counts at least 1.
template<class Counted> int refCount(Counted* object)
{
    return object ? int(object->use_count()) : -1;
}

// A listener is always handed out, bound or not; nopoll_conn_is_ok tells.
noPollConn* newListener(noPollCtx* ctx, const char* host, const char* port, bool ipv6,
                        std::shared_ptr<boost::asio::ssl::context> tls)
{
    if (!ctx || !host || !port)
        return nullptr;
    // The smart pointer holds the first reference from here on, so an exception in the steps below
    // frees the connection instead of leaking it.
    boost::intrusive_ptr<Connection> conn(new Connection(ctx, Connection::Role::Listener, host, port));
    // A null tls makes a plain listener; nopoll_listener_set_certificate later tells the two kinds
    // apart by it.
    auto listener = std::make_shared<nopoll::Listener>(ctx, std::move(tls));
    std::string boundPort, failure;
    if (listener->listen(host, port, ipv6, boundPort, failure)) {
        // Replaces the requested port with the one really bound: asked for "0", the connection
        // then reports the number the system picked.
        conn->setPort(boundPort);
        listener->start();
    } else {
        // The false says that the failure is not about TLS; newTlsListener passes true for refused
        // certificates.
        conn->setFailure(failure, false);
    }
    // Must come after listen and start, because the move leaves the local pointer empty. A
    // listener that failed to bind is attached as well.
    conn->setListener(std::move(listener));
    // Registered even when the bind failed, so a caller must also give a failed listener to
    // nopoll_conn_close: an unref alone would leave it registered in the context.
    ctx->registerConn(conn);
    return conn.detach(); // the caller's reference
}

// A TLS listener without options or certificates of its own takes the context's.
noPollConn* newTlsListener(noPollCtx* ctx, noPollConnOpts* opts, const char* host, const char* port, bool ipv6)
{
    // Takes the options over before the first return, so they are freed on every path, a null
    // context included. The caller must not use or free them afterwards.
    std::unique_ptr<nopoll::ConnectionOptions> owned(opts);
    if (!ctx)
        return nullptr;
    const int method = owned ? owned->method : NOPOLL_METHOD_TLS_FLEXIBLE;
    auto tls = nopoll::makeServerContext(method);
    bool ok = true;
    if (owned && !owned->files.certificate.empty()) {
        // The peer check is loaded only once the certificate and key were accepted; either failure
        // clears ok, which is acted on after the listener exists.
        ok = nopoll::loadCertificate(*tls, owned->files)
            && nopoll::loadPeerVerification(*tls, owned->files, owned->peerVerify);
    } else {
        TlsFiles files;
        if (ctx->certificate(files))
            ok = nopoll::loadCertificate(*tls, files);
        // Options without a certificate can still ask for client certificates: with only a CA file
        // and peerVerify set, the listener uses the context's certificate and the options' CA.
        if (ok && owned)
            ok = nopoll::loadPeerVerification(*tls, owned->files, owned->peerVerify);
    }
    noPollConn* conn = newListener(ctx, host, port, ipv6, tls);
    // A failed bind keeps its own reason, since isOk is already false then. With a taken port and
    // a bad key together, the caller reads about the port and nopoll_listener_tls_refused stays
    // false.
    if (conn && !ok && conn->isOk()) {
        conn->close(); // certificates refused: not OK
        conn->setFailure("the certificate, its key or the CA file was refused", true);
    }
    return conn;
}

} // namespace

noPollCtx* nopoll_ctx_new()
{
    return boost::intrusive_ptr<nopoll::Context>(new nopoll::Context).detach(); // the caller's reference
}

nopoll_bool nopoll_ctx_ref(noPollCtx* ctx)
{
    return addRef(ctx);
}

void nopoll_ctx_unref(noPollCtx* ctx)
{
    release(ctx);
}

int nopoll_ctx_ref_count(noPollCtx* ctx)
{
    return refCount(ctx);
}

nopoll_bool nopoll_ctx_set_certificate(noPollCtx* ctx, const char* serverName, const char* certificateFile,
                                       const char* privateKey, const char* optionalChainFile)
{
    (void)serverName;
    if (!ctx)
        return nopoll_false;
    TlsFiles files { text(certificateFile), text(privateKey), text(optionalChainFile), {} };
    // The probe context is thrown away; it only proves that the files load. On failure the context
    // keeps the certificate it had. Since file names are stored and not their contents, the files
    // must still be there when a TLS listener is created.
    auto probe = nopoll::makeServerContext(NOPOLL_METHOD_TLS_FLEXIBLE);
    if (!nopoll::loadCertificate(*probe, files))
        return nopoll_false;
    ctx->setCertificate(files);
    return nopoll_true;
}

void nopoll_ctx_set_on_msg(noPollCtx* ctx, noPollOnMessageHandler handler, noPollPtr user_data)
{
    if (ctx)
        ctx->setOnMessage(handler, user_data);
}

void nopoll_ctx_set_on_open(noPollCtx* ctx, noPollActionHandler handler, noPollPtr user_data)
{
    if (ctx)
        ctx->setOnOpen(handler, user_data);
}

void nopoll_log_enable(noPollCtx* ctx, nopoll_bool enable)
{
    if (ctx)
        ctx->setReportsFailures(enable != nopoll_false);
}

void nopoll_ctx_set_conn_limits(noPollCtx* ctx, int max_pending, int max_total)
{
    if (ctx)
        ctx->setConnLimits(max_pending, max_total);
}

void nopoll_ctx_set_remote_limits(noPollCtx* ctx, int per_address_pending, int per_address_total)
{
    if (ctx)
        ctx->setRemoteLimits(per_address_pending, per_address_total);
}

void nopoll_ctx_serve_account(noPollCtx* ctx, long uid)
{
    // Every negative uid is folded into -1, the value for "every account": -5 is stored as -1,
    // while 0 stays a real uid.
    if (ctx)
        ctx->setServedAccount(uid < 0 ? -1 : uid);
}

void nopoll_ctx_set_handshake_timeout(noPollCtx* ctx, long milliseconds)
{
    // Zero or a negative time is ignored and leaves the current deadline as it is; it does not
    // switch the deadline off.
    if (ctx && milliseconds > 0)
        ctx->setHandshakeTimeout(std::chrono::milliseconds(milliseconds));
}

void nopoll_ctx_set_write_stall_timeout(noPollCtx* ctx, long milliseconds)
{
    if (ctx && milliseconds > 0)
        ctx->setWriteStallTimeout(std::chrono::milliseconds(milliseconds));
}

int nopoll_loop_wait(noPollCtx* ctx, long timeout)
{
    (void)timeout;
    return ctx ? ctx->run() : -1;
}

void nopoll_loop_stop(noPollCtx* ctx)
{
    if (ctx)
        ctx->stop();
}

noPollConn* nopoll_listener_new(noPollCtx* ctx, const char* host, const char* port)
{
    return newListener(ctx, host, port, false, nullptr);
}

noPollConn* nopoll_listener_new6(noPollCtx* ctx, const char* host, const char* port)
{
    return newListener(ctx, host, port, true, nullptr);
}

noPollConn* nopoll_listener_tls_new(noPollCtx* ctx, const char* host, const char* port)
{
    return newTlsListener(ctx, nullptr, host, port, false);
}

noPollConn* nopoll_listener_tls_new6(noPollCtx* ctx, const char* host, const char* port)
{
    return newTlsListener(ctx, nullptr, host, port, true);
}

noPollConn* nopoll_listener_tls_new_opts(noPollCtx* ctx, noPollConnOpts* opts, const char* host, const char* port)
{
    return newTlsListener(ctx, opts, host, port, false);
}

noPollConn* nopoll_listener_tls_new_opts6(noPollCtx* ctx, noPollConnOpts* opts, const char* host, const char* port)
{
    return newTlsListener(ctx, opts, host, port, true);
}

const char* nopoll_listener_failure(noPollConn* listener)
{
    return listener ? listener->failure().c_str() : "";
}

nopoll_bool nopoll_listener_tls_refused(noPollConn* listener)
{
    return listener && listener->tlsRefused() ? nopoll_true : nopoll_false;
}

nopoll_bool nopoll_listener_set_certificate(noPollConn* listener, const char* certificate, const char* privateKey,
                                            const char* chainFile)
{
    // The order matters: each test makes the next dereference possible. A client connection, or a
    // listener created without TLS, ends here with false.
    if (!listener || listener->role() != Connection::Role::Listener || !listener->listener()
        || !listener->listener()->tls())
        return nopoll_false;
    // Set-up only: before the loop serves this listener.
    const TlsFiles files { text(certificate), text(privateKey), text(chainFile), {} };
    return nopoll::loadCertificate(*listener->listener()->tls(), files) ? nopoll_true : nopoll_false;
}

noPollConnOpts* nopoll_conn_opts_new()
{
    return new nopoll::ConnectionOptions; // released by the listener that takes it, or nopoll_conn_opts_free
}

void nopoll_conn_opts_free(noPollConnOpts* opts)
{
    delete opts;
}

nopoll_bool nopoll_conn_opts_set_ssl_protocol(noPollConnOpts* opts, int method)
{
    if (!opts)
        return nopoll_false;
    // Only stored here; the value is first used when a listener is created from these options.
    opts->method = method;
    return nopoll_true;
}

nopoll_bool nopoll_conn_opts_set_ssl_certs(noPollConnOpts* opts, const char* certificate, const char* privateKey,
                                           const char* chainCertificate, const char* caCertificate)
{
    if (!opts)
        return nopoll_false;
    TlsFiles files { text(certificate), text(privateKey), text(chainCertificate), text(caCertificate) };
    // All named files are checked before the options change. With a readable certificate and a
    // missing key the call returns false and the options keep their earlier files. Whether key and
    // certificate belong together shows only when the listener loads them.
    for (const std::string* name : { &files.certificate, &files.privateKey, &files.chain, &files.ca }) {
        if (!name->empty() && !nopoll::readable(*name))
            return nopoll_false;
    }
    opts->files = files;
    return nopoll_true;
}

void nopoll_conn_opts_ssl_peer_verify(noPollConnOpts* opts, nopoll_bool verify)
{
    if (opts)
        opts->peerVerify = verify != nopoll_false;
}

nopoll_bool nopoll_conn_is_ok(noPollConn* conn)
{
    return conn && conn->isOk() ? nopoll_true : nopoll_false;
}

const char* nopoll_conn_host(noPollConn* conn)
{
    // Handed out as a bare pointer, without a copy for the caller: read or copy the text before
    // dropping the reference to the connection.
    return conn ? conn->host().c_str() : nullptr;
}

const char* nopoll_conn_port(noPollConn* conn)
{
    return conn ? conn->port().c_str() : nullptr;
}

nopoll_bool nopoll_conn_ref(noPollConn* conn)
{
    return addRef(conn);
}

void nopoll_conn_unref(noPollConn* conn)
{
    release(conn);
}

int nopoll_conn_ref_count(noPollConn* conn)
{
    return refCount(conn);
}

void nopoll_conn_close(noPollConn* conn)
{
    if (!conn)
        return;
    // The false adopts the caller's reference instead of adding one. It keeps the connection alive
    // through the lines below, where unregistering may drop the context's own reference. A new
    // listener with just these two goes from 2 to 1 at the unregistering and to 0 on return, which
    // deletes it.
    const boost::intrusive_ptr<Connection> callers(conn, false); // dropped on return
    conn->close();
    if (conn->role() == Connection::Role::Listener)
        conn->ctx()->unregisterConn(conn); // a session unregisters itself when it ends
}

void nopoll_conn_set_on_close(noPollConn* conn, noPollOnCloseHandler handler, noPollPtr user_data)
{
    if (conn)
        conn->setOnClose(handler, user_data);
}

void nopoll_conn_set_on_written(noPollConn* conn, noPollOnWrittenHandler handler, noPollPtr user_data)
{
    if (conn)
        conn->setOnWritten(handler, user_data);
}

NOPOLL_SOCKET nopoll_conn_socket(noPollConn* conn)
{
    return conn ? conn->socket() : -1;
}

nopoll_bool nopoll_conn_set_sock_block(NOPOLL_SOCKET socket, nopoll_bool enable)
{
    // F_SETFL replaces the whole set of status flags, so they are read first and only O_NONBLOCK
    // is changed. A bad descriptor, such as the -1 that nopoll_conn_socket gives for null, fails
    // here.
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return nopoll_false;
    const int wanted = enable ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(socket, F_SETFL, wanted) < 0 ? nopoll_false : nopoll_true;
}

const char* nopoll_conn_get_origin(noPollConn* conn)
{
    // Null comes back only for a null connection; a request without the header gives an empty
    // string, so callers can tell the two apart.
    return conn ? conn->request().origin.c_str() : nullptr;
}

const char* nopoll_conn_get_host_header(noPollConn* conn)
{
    return conn ? conn->request().host.c_str() : nullptr;
}

const char* nopoll_conn_get_requested_protocol(noPollConn* conn)
{
    return conn ? conn->request().protocol.c_str() : nullptr;
}

void nopoll_conn_set_accepted_protocol(noPollConn* conn, const char* protocol)
{
    // A null protocol is passed on as an empty string.
    if (conn)
        conn->setAcceptedProtocol(text(protocol));
}

long nopoll_conn_peer_uid(noPollConn* conn)
{
    // A listener has no peer, so its ends are not consulted.
    if (!conn || conn->role() != Connection::Role::Client)
        return -1;
    return conn->ends().peerUid; // looked up once, at the accept
}

void nopoll_conn_hold_open(noPollConn* conn)
{
    if (conn)
        conn->requestHold();
}

void nopoll_conn_answer_open(noPollConn* conn, nopoll_bool allowed)
{
    if (conn)
        conn->answerOpen(allowed != nopoll_false);
}

nopoll_bool nopoll_conn_open_allowed(noPollConn* conn)
{
    return conn && conn->openAllowed() ? nopoll_true : nopoll_false;
}

long nopoll_conn_pending_bytes(noPollConn* conn)
{
    return conn ? conn->pendingBytes() : -1;
}

long nopoll_conn_max_pending_bytes()
{
    return long(Connection::kMaxQueuedBytes);
}

int nopoll_conn_send_text(noPollConn* conn, const char* content, long length)
{
    // The length is checked before the cast to an unsigned type, where -1 would become the largest
    // possible size.
    if (!conn || length < 0)
        return -1;
    return conn->send(content, std::size_t(length), false);
}

int nopoll_conn_send_binary(noPollConn* conn, const char* content, long length)
{
    if (!conn || length < 0)
        return -1;
    return conn->send(content, std::size_t(length), true);
}

int nopoll_conn_send_text(noPollConn* conn, std::string content)
{
    // The string was passed by value, so a caller that moved it in has given it up even when the
    // result is -1. Its length comes from the string itself, so zero bytes inside it are kept.
    return conn ? conn->send(std::move(content), false) : -1;
}

int nopoll_conn_send_binary(noPollConn* conn, std::string content)
{
    return conn ? conn->send(std::move(content), true) : -1;
}

const unsigned char* nopoll_msg_get_payload(noPollMsg* msg)
{
    return msg ? msg->payload() : nullptr;
}

int nopoll_msg_get_payload_size(noPollMsg* msg)
{
    // -1 means no message; an empty message has size 0.
    return msg ? msg->size() : -1;
}

noPollOpCode nopoll_msg_opcode(noPollMsg* msg)
{
    if (!msg)
        return NOPOLL_UNKNOWN_OP_CODE;
    return msg->isBinary() ? NOPOLL_BINARY_FRAME : NOPOLL_TEXT_FRAME;
}

long nopoll_listener_owner_uid(const char* host, const char* port)
{
    if (!host || !port)
        return -1;
    boost::system::error_code ec;
    // Takes numeric addresses only: a name such as "localhost" is not resolved but sets ec, which
    // the check below turns into -1.
    const auto address = boost::asio::ip::make_address(host, ec);
    char* end = nullptr;
    const unsigned long number = std::strtoul(port, &end, 10);
    // The port must be a number to its last character: "80x" stops at the x, "" is caught by its
    // first character, and "70000" is over the limit. "-1" is refused too, as strtoul wraps it to
    // a huge value.
    if (ec || *port == '\0' || *end != '\0' || number > 65535)
        return -1;
    return nopoll::listenerOwner({ address, static_cast<unsigned short>(number) });
}

nopoll_bool nopoll_cmp(const char* string1, const char* string2)
{
    // Null equals nothing, not even another null.
    if (!string1 || !string2)
        return nopoll_false;
    return std::strcmp(string1, string2) == 0 ? nopoll_true : nopoll_false;
}

nopoll_bool nopoll_ncmp(const char* string1, const char* string2, int bytes)
{
    if (!string1 || !string2 || bytes < 0)
        return nopoll_false;
    // Both strings must hold the bytes compared: a shorter string never matches.
    if (strnlen(string1, std::size_t(bytes)) < std::size_t(bytes)
        || strnlen(string2, std::size_t(bytes)) < std::size_t(bytes))
        return nopoll_false;
    // Reached only when both strings have at least this many characters, so memcmp stays inside
    // them. "abcd" and "abxy" match for 2 bytes and differ for 3; "ab" against "ab" for 3 was
    // already refused above. With 0 bytes any two strings match.
    return std::memcmp(string1, string2, std::size_t(bytes)) == 0 ? nopoll_true : nopoll_false;
}

void nopoll_cleanup_library()
{
    // OpenSSL 3 releases its state at exit; nothing global of ours to release.
}
