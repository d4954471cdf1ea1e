#ifndef NOPOLLAPI_H
#define NOPOLLAPI_H

// The bridge's WebSocket layer: a small noPoll-style interface over Boost.Beast,
// Boost.Asio and OpenSSL. A context owns an event loop, its listeners and its
// connections; listeners are plain or TLS, on IPv4 or IPv6; the open, message and
// close handlers run on the one thread that runs the loop.
//
// Reference counts: a listener or connection is held once by its context while it
// is registered there and once by whoever created or refs it; the context is held
// once by its creator and once by every listener or connection it owns.
//
// The C-style names below are the interface; behind them are the classes of
// namespace nopoll.

#include <cstddef>
#include <string>

namespace nopoll {
class Context;
class Connection;
class Message;
class ConnectionOptions;
} // namespace nopoll

using noPollCtx = nopoll::Context;
using noPollConn = nopoll::Connection;
using noPollMsg = nopoll::Message;
using noPollConnOpts = nopoll::ConnectionOptions;

typedef int nopoll_bool;
#define nopoll_true 1
#define nopoll_false 0
typedef void* noPollPtr;
typedef int NOPOLL_SOCKET;

// The type of a received message.
typedef enum
{
    NOPOLL_UNKNOWN_OP_CODE = -1,
    NOPOLL_TEXT_FRAME = 1,
    NOPOLL_BINARY_FRAME = 2
} noPollOpCode;

// TLS protocol choices for a listener's options.
#define NOPOLL_METHOD_TLS_FLEXIBLE 1 // every version that OpenSSL allows: the default
#define NOPOLL_METHOD_TLSV1_1 5 // TLS 1.1 only
#define NOPOLL_METHOD_TLSV1_2 6 // TLS 1.2 only

// Decides on a new connection once its upgrade request is in and before it is
// answered; nopoll_false refuses it (the client gets no 101 and is disconnected).
typedef nopoll_bool (*noPollActionHandler)(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data);
typedef void (*noPollOnMessageHandler)(noPollCtx* ctx, noPollConn* conn, noPollMsg* msg, noPollPtr user_data);
// Called once when an accepted connection has ended, whoever ended it; also for one
// that was held (nopoll_conn_hold_open) and then refused or left before its answer.
typedef void (*noPollOnCloseHandler)(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data);
// Called each time a queued message has been written out whole.
typedef void (*noPollOnWrittenHandler)(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data);

// Context.
noPollCtx* nopoll_ctx_new();
nopoll_bool nopoll_ctx_ref(noPollCtx* ctx);
void nopoll_ctx_unref(noPollCtx* ctx);
int nopoll_ctx_ref_count(noPollCtx* ctx);
// The certificate that TLS listeners without one of their own use. The files are
// checked now and loaded when such a listener is created. serverName is unused.
nopoll_bool nopoll_ctx_set_certificate(noPollCtx* ctx, const char* serverName, const char* certificateFile,
                                       const char* privateKey, const char* optionalChainFile);
void nopoll_ctx_set_on_msg(noPollCtx* ctx, noPollOnMessageHandler handler, noPollPtr user_data);
void nopoll_ctx_set_on_open(noPollCtx* ctx, noPollActionHandler handler, noPollPtr user_data);
// Why connections failed (TLS handshake, refused upgrade, timeout, ...), on standard
// error; on unless switched off.
void nopoll_log_enable(noPollCtx* ctx, nopoll_bool enable);
// Connections still before their upgrade (TLS handshake, request, open handler, held)
// and connections in all; defaults 64 and 256. Programs of this machine and peers on
// other machines have these places each, apart: neither takes the other's. One beyond
// either, or one that would leave fewer than 64 of the process's descriptors free, is
// closed as it comes.
void nopoll_ctx_set_conn_limits(noPollCtx* ctx, int max_pending, int max_total);
// The same per address of another machine; defaults 4 and 8.
void nopoll_ctx_set_remote_limits(noPollCtx* ctx, int per_address_pending, int per_address_total);
// Serves the programs of one account of this machine only (and peers on other
// machines): a connection from a program of another account, or from a loopback peer
// whose owner cannot be found, is closed as it comes, before anything is read, and
// takes no place. -1, the default: every account.
void nopoll_ctx_serve_account(noPollCtx* ctx, long uid);
// One deadline for a connection's TLS handshake, upgrade request and WebSocket
// handshake together; default 10000 ms.
void nopoll_ctx_set_handshake_timeout(noPollCtx* ctx, long milliseconds);
// A connection whose write makes no progress for this long is ended with a TCP reset;
// default 30000 ms.
void nopoll_ctx_set_write_stall_timeout(noPollCtx* ctx, long milliseconds);

// Runs the event loop on the calling thread until nopoll_loop_stop. timeout is
// unused (0: none). Returns 0 after a stop, -1 when the loop is already running.
int nopoll_loop_wait(noPollCtx* ctx, long timeout);
void nopoll_loop_stop(noPollCtx* ctx);

// Listeners. A listener is always returned (null only for a null context or host);
// nopoll_conn_is_ok tells whether it is bound and listening. Port "0" picks a free
// port, which nopoll_conn_port then gives.
noPollConn* nopoll_listener_new(noPollCtx* ctx, const char* host, const char* port);
noPollConn* nopoll_listener_new6(noPollCtx* ctx, const char* host, const char* port);
noPollConn* nopoll_listener_tls_new(noPollCtx* ctx, const char* host, const char* port);
noPollConn* nopoll_listener_tls_new6(noPollCtx* ctx, const char* host, const char* port);
// These take over opts (which may be null) and release it.
noPollConn* nopoll_listener_tls_new_opts(noPollCtx* ctx, noPollConnOpts* opts, const char* host, const char* port);
noPollConn* nopoll_listener_tls_new_opts6(noPollCtx* ctx, noPollConnOpts* opts, const char* host, const char* port);
// Why a listener is not OK, in the system's words ("Address already in use"), or "".
const char* nopoll_listener_failure(noPollConn* listener);
// True when a TLS listener is not OK because its certificate, key or CA file was refused.
nopoll_bool nopoll_listener_tls_refused(noPollConn* listener);
// Loads a certificate chain and its private key into a TLS listener; false when
// they cannot be read or do not belong together.
nopoll_bool nopoll_listener_set_certificate(noPollConn* listener, const char* certificate, const char* privateKey,
                                            const char* chainFile);

// Listener options.
noPollConnOpts* nopoll_conn_opts_new();
void nopoll_conn_opts_free(noPollConnOpts* opts);
nopoll_bool nopoll_conn_opts_set_ssl_protocol(noPollConnOpts* opts, int method);
// False when a named file cannot be read (null names are left out).
nopoll_bool nopoll_conn_opts_set_ssl_certs(noPollConnOpts* opts, const char* certificate, const char* privateKey,
                                           const char* chainCertificate, const char* caCertificate);
// On: a client must present a certificate that chains to the CA certificate.
void nopoll_conn_opts_ssl_peer_verify(noPollConnOpts* opts, nopoll_bool verify);

// Connections (listeners included).
nopoll_bool nopoll_conn_is_ok(noPollConn* conn);
const char* nopoll_conn_host(noPollConn* conn); // a listener's address, a client's peer address
const char* nopoll_conn_port(noPollConn* conn);
nopoll_bool nopoll_conn_ref(noPollConn* conn);
void nopoll_conn_unref(noPollConn* conn);
int nopoll_conn_ref_count(noPollConn* conn);
// Closes a listener or connection and drops the caller's reference.
void nopoll_conn_close(noPollConn* conn);
void nopoll_conn_set_on_close(noPollConn* conn, noPollOnCloseHandler handler, noPollPtr user_data);
// Loop thread (the open handler, say); the handler runs on the loop thread.
void nopoll_conn_set_on_written(noPollConn* conn, noPollOnWrittenHandler handler, noPollPtr user_data);
NOPOLL_SOCKET nopoll_conn_socket(noPollConn* conn);
nopoll_bool nopoll_conn_set_sock_block(NOPOLL_SOCKET socket, nopoll_bool enable);
// Headers of the upgrade request; "" when absent.
const char* nopoll_conn_get_origin(noPollConn* conn);
const char* nopoll_conn_get_host_header(noPollConn* conn);
const char* nopoll_conn_get_requested_protocol(noPollConn* conn);
// The sub-protocol named in the 101 answer; only in the open handler.
void nopoll_conn_set_accepted_protocol(noPollConn* conn, const char* protocol);
// The uid owning the peer's socket when the peer is a program on this machine, else -1;
// asked of the kernel once, when the connection was accepted.
long nopoll_conn_peer_uid(noPollConn* conn);
// In the open handler, when it cannot decide yet (someone must be asked): the upgrade
// waits, outside the handshake deadline and for at most 60 s, until
// nopoll_conn_answer_open; the handler's result then does not count.
void nopoll_conn_hold_open(noPollConn* conn);
// Any thread: the answer for a held connection. Refused, it is closed without an
// answer; allowed, the open handler runs again for it (nopoll_conn_open_allowed then
// says so) and decides as before. A connection that has ended is left as it is.
void nopoll_conn_answer_open(noPollConn* conn, nopoll_bool allowed);
nopoll_bool nopoll_conn_open_allowed(noPollConn* conn);
// Queues one text message; any thread, never waits. Returns length, or -1 when the
// connection is not open (the message is dropped) or when the message would take its
// unsent bytes over 256 MiB: then the connection is ended with a TCP reset, as a peer
// that reads nothing would otherwise hold any amount of memory. A connection with at
// most 64 KiB unsent (nothing, or the text that announces a file) takes a message of
// any size.
int nopoll_conn_send_text(noPollConn* conn, const char* content, long length);
// The same for one binary message.
int nopoll_conn_send_binary(noPollConn* conn, const char* content, long length);
// The same, taking the message's bytes over instead of copying them (a file of
// megabytes goes from the reader to the socket without a copy of its own).
int nopoll_conn_send_text(noPollConn* conn, std::string content);
int nopoll_conn_send_binary(noPollConn* conn, std::string content);
// Bytes queued and not yet written; -1 when the connection is not open. Any thread.
long nopoll_conn_pending_bytes(noPollConn* conn);
long nopoll_conn_max_pending_bytes();

// Messages (valid during the message handler).
const unsigned char* nopoll_msg_get_payload(noPollMsg* msg); // zero-terminated
int nopoll_msg_get_payload_size(noPollMsg* msg);
noPollOpCode nopoll_msg_opcode(noPollMsg* msg);

// The uid owning the listening socket that a connection to host:port of this machine
// would reach (bound to that address, or to every address of the port), or -1 when
// none listens. Any thread.
long nopoll_listener_owner_uid(const char* host, const char* port);

// Helpers.
nopoll_bool nopoll_cmp(const char* string1, const char* string2);
nopoll_bool nopoll_ncmp(const char* string1, const char* string2, int bytes);
void nopoll_cleanup_library();

#endif // NOPOLLAPI_H
