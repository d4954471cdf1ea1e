#include "optikaserver.h"

#include "cammainwindow.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMetaObject>

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

OptikaServer* g_this = nullptr;
noPollCtx* ctx = nullptr;
noPollConn* g_conn = nullptr;
std::mutex g_connLock;
// Built before main, on the main thread: its slot runs on the GUI thread.
OptikaServer g_optikaServer;

OptikaServer::OptikaServer()
    : QObject(nullptr)
{
    g_this = this;
    std::memset(sp, 0, sizeof(sp));
}

void* func(void* param)
{
    (void)param;
    g_optikaServer.start();
    return nullptr;
}

void* thread_func(void* param)
{
    nopoll_loop_wait(static_cast<noPollCtx*>(param), 0);
    return nullptr;
}

int OptikaServer::start()
{
    const int result = serve();
    m_phase.store(result == 0 ? Phase::Ended : Phase::Failed);
    return result;
}

void OptikaServer::stop()
{
    std::lock_guard<std::mutex> lock(m_loopLock);
    m_stopRequested = true;
    if (ctx)
        nopoll_loop_stop(ctx); // also when it comes before the loop runs: the loop then ends at once
}

int OptikaServer::serve()
{
    {
        std::lock_guard<std::mutex> lock(m_loopLock);
        ctx = nopoll_ctx_new();
        if (!ctx)
            return -1;
    }

    // Always the file beside the program, even where the capture settings move to the
    // user's folder: in a system install only the administrator sets the bridge's policy.
    m_settings = BridgeSettings::load(QCoreApplication::applicationDirPath() + "/LastSetting.ini");
    const QByteArray workDir = m_settings.workDir.toLocal8Bit();
    const QByteArray address = m_settings.listenAddress.toLatin1();
    const char* const addr4 = address.constData();

    if (chdir(workDir.constData()) != 0) {
        // not examined: the certificate steps below fail if the files are not there
    }
    printf("The current directory is : %s\n", workDir.constData());

    noPollConn* listener = nopoll_listener_new(ctx, addr4, "1234");
    if (!nopoll_conn_is_ok(listener)) {
        printf("ERROR: Expected to find proper listener connection status, but found..\n");
        return -1;
    }
    printf("noPoll listener started at: %s:%s (refs: %d)..\n", nopoll_conn_host(listener), nopoll_conn_port(listener),
           nopoll_conn_ref_count(listener));

    noPollConn* listener6 = nopoll_listener_new6(ctx, "::1", "2234");
    if (!nopoll_conn_is_ok(listener6)) {
        printf("ERROR: Expected to find proper listener connection status, but found (IPv6 -- .1.1)..\n");
        return -1;
    }
    printf("noPoll listener started at (IPv6): %s:%s (refs: %d)..\n", nopoll_conn_host(listener6),
           nopoll_conn_port(listener6), nopoll_conn_ref_count(listener6));

    printf("Test: starting listener with TLS (TLSv1) at :1235\n");
    noPollConn* listener2 = nopoll_listener_tls_new(ctx, addr4, "1235");
    if (!nopoll_conn_is_ok(listener2)) {
        printf("ERROR: Expected to find proper listener TLS connection status, but found..\n");
        return -1;
    }
    if (!nopoll_listener_set_certificate(listener2, "test-certificate.crt", "test-private.key", nullptr)) {
        printf("ERROR: unable to configure certificates for TLS websocket.,%d.\n", 203);
        return -1;
    }
    if (!nopoll_ctx_set_certificate(ctx, nullptr, "test-certificate.crt", "test-private.key", nullptr)) {
        printf("ERROR: unable to setup certificates at context level..\n");
        return -1;
    }

    printf("Test: starting listener with TLS IPv6 (TLSv1) at :2235\n");
    noPollConn* listener62 = nopoll_listener_tls_new6(ctx, "::1", "2235");
    if (!nopoll_conn_is_ok(listener62)) {
        printf("ERROR: Expected to find proper listener TLS connection status, but found..\n");
        return -1;
    }
    if (!nopoll_listener_set_certificate(listener62, "test-certificate.crt", "test-private.key", nullptr)) {
        printf("ERROR: unable to configure certificates for TLS websocket..%d\n", 220);
        return -1;
    }
    if (!nopoll_ctx_set_certificate(ctx, nullptr, "test-certificate.crt", "test-private.key", nullptr)) {
        printf("ERROR: unable to setup certificates at context level..\n");
        return -1;
    }

    printf("Test: starting listener with TLS (TLSv1.1) at :1238\n");
    noPollConnOpts* opts = nopoll_conn_opts_new();
    nopoll_conn_opts_set_ssl_protocol(opts, NOPOLL_METHOD_TLSV1_1);
    noPollConn* listener3 = nopoll_listener_tls_new_opts(ctx, opts, addr4, "1238");
    if (!nopoll_conn_is_ok(listener3)) {
        printf("ERROR: Expected to find proper listener TLS connection status (:1238, TLSv1.1), but found..\n");
        return -1;
    }

    printf("Test: starting listener with TLS (TLSv1.1) (IPv6) at :2238\n");
    opts = nopoll_conn_opts_new();
    nopoll_conn_opts_set_ssl_protocol(opts, NOPOLL_METHOD_TLSV1_1);
    noPollConn* listener63 = nopoll_listener_tls_new_opts6(ctx, opts, "::1", "2238");
    if (!nopoll_conn_is_ok(listener63)) {
        printf("ERROR: Expected to find proper listener TLS connection status (::1:2238, TLSv1.1, IPv6), but "
               "found..\n");
        return -1;
    }

    printf("Test: starting listener with TLS (TLSv1.2) at :1240\n");
    opts = nopoll_conn_opts_new();
    nopoll_conn_opts_set_ssl_protocol(opts, NOPOLL_METHOD_TLSV1_2);
    noPollConn* listener4 = nopoll_listener_tls_new_opts(ctx, opts, addr4, "1240");
    if (!nopoll_conn_is_ok(listener4)) {
        printf("ERROR: Expected to find proper listener TLS connection status (:1240, TLSv1.2), but found..\n");
        return -1;
    }

    // Clients of 1239 must show a certificate issued by our CA.
    opts = nopoll_conn_opts_new();
    if (!nopoll_conn_opts_set_ssl_certs(opts, "server.pem", "server.pem", nullptr, "root.pem")) {
        printf("ERROR: unable to setup certificates...\n");
        nopoll_conn_opts_free(opts);
        return -1;
    }
    nopoll_conn_opts_ssl_peer_verify(opts, nopoll_true);
    noPollConn* listener5 = nopoll_listener_tls_new_opts(ctx, opts, addr4, "1239");
    if (!nopoll_conn_is_ok(listener5)) {
        printf("ERROR: Expected to find proper listener TLS connection status (:1239, TLSv1.2), but found..\n");
        return -1;
    }

    // All eight are up: only now may a connection be served.
    nopoll_ctx_set_on_msg(ctx, listener_on_message, nullptr);
    nopoll_ctx_set_on_open(ctx, on_connection_opened, nullptr);

    bool stopped;
    {
        std::lock_guard<std::mutex> lock(m_loopLock);
        stopped = m_stopRequested;
    }
    pthread_t loop;
    if (!stopped && pthread_create(&loop, nullptr, thread_func, ctx) == 0) {
        m_phase.store(Phase::Serving);
        pthread_join(loop, nullptr);
    }

    nopoll_conn_close(listener);
    nopoll_conn_close(listener6);
    nopoll_conn_close(listener2);
    nopoll_conn_close(listener62);
    nopoll_conn_close(listener3);
    nopoll_conn_close(listener63);
    nopoll_conn_close(listener5);
    nopoll_conn_close(listener4);
    printf("Listener: finishing references: %d\n", nopoll_ctx_ref_count(ctx));
    {
        std::lock_guard<std::mutex> lock(m_loopLock);
        nopoll_ctx_unref(ctx);
        ctx = nullptr;
    }
    nopoll_cleanup_library();
    return 0;
}

nopoll_bool OptikaServer::on_connection_opened(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data)
{
    (void)ctx;
    (void)user_data;
    {
        std::lock_guard<std::mutex> lock(g_connLock);
        if (g_conn) {
            // One page at a time; the page is told nothing, the console stays as it is.
            fprintf(stderr, "OptikaServer: refused a connection from %s: another page is connected\n",
                    nopoll_conn_host(conn));
            return nopoll_false;
        }
    }
    nopoll_conn_set_on_close(conn, __nopoll_regression_on_close, nullptr);

    if (!nopoll_conn_set_sock_block(nopoll_conn_socket(conn), nopoll_false)) {
        printf("ERROR: failed to configure non-blocking state to connection..\n");
        return nopoll_false;
    }

    const char* origin = nopoll_conn_get_origin(conn);
    if (g_this->m_settings.refusesOrigin(QByteArray(origin))) {
        printf("INFO: rejected connection from %s, with Host: %s and Origin: %s\n", nopoll_conn_host(conn),
               nopoll_conn_get_host_header(conn), origin);
        return nopoll_false;
    }

    printf("Requested protocol: %s\n", nopoll_conn_get_requested_protocol(conn));
    if (nopoll_cmp(nopoll_conn_get_requested_protocol(conn), "hello-protocol"))
        nopoll_conn_set_accepted_protocol(conn, "hello-protocol-response");

    std::lock_guard<std::mutex> lock(g_connLock);
    g_conn = conn;
    return nopoll_true;
}

void OptikaServer::__nopoll_regression_on_close(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data)
{
    (void)ctx;
    (void)user_data;
    std::lock_guard<std::mutex> lock(g_connLock);
    if (g_conn == conn) // a refused connection never was the client
        g_conn = nullptr;
}

void OptikaServer::listener_on_message(noPollCtx* ctx, noPollConn* conn, noPollMsg* msg, noPollPtr user_data)
{
    (void)ctx;
    (void)conn;
    (void)user_data;
    const char* content = reinterpret_cast<const char*>(nopoll_msg_get_payload(msg));
    printf("listener_on_message ::%s\n", content);
    if (nopoll_msg_opcode(msg) != NOPOLL_TEXT_FRAME)
        return; // commands come as text; a binary message is only printed

    if (nopoll_ncmp(content, "open-optikaUI", 13)) {
        qDebug() << "open UI start";
        // Hand-over to the GUI thread: one queued call carries all window actions.
        QMetaObject::invokeMethod(
            g_this, [] { g_this->openWindow(); }, Qt::QueuedConnection);
    }
    if (nopoll_ncmp(content, "stop-server", 11)) {
        // Hand-over to the GUI thread: one queued call.
        QMetaObject::invokeMethod(
            g_this, [] { g_this->closeWindow(); }, Qt::QueuedConnection);
    }
}

void OptikaServer::openWindow()
{
    CamMainWindow* window = m_MainWindow;
    if (!window)
        return;
    window->listViewImagePath.clear();
    if (window->listViewModel)
        window->listViewModel->clear();
    window->m_bIsCommit = false;
    window->show();
    ++m_handledOpens;
    // Again on every open; an upload still sends each file once, since the first
    // run empties the list.
    connect(window, SIGNAL(commitend()), this, SLOT(commitendFun()));
}

void OptikaServer::closeWindow()
{
    if (m_MainWindow)
        m_MainWindow->close();
}

noPollConn* OptikaServer::takeClient()
{
    std::lock_guard<std::mutex> lock(g_connLock);
    if (g_conn)
        nopoll_conn_ref(g_conn);
    return g_conn;
}

void OptikaServer::commitendFun()
{
    CamMainWindow* window = m_MainWindow;
    if (!window || !window->m_bIsCommit)
        return;
    const int count = window->listViewImagePath.size();
    if (count == 0)
        return;
    qDebug("get file count is %d\n", count);

    const QByteArray header = "open-optikaUI:" + QByteArray::number(count, 10) + ":";
    std::memset(sp, 0, sizeof(sp));
    std::memcpy(sp, header.constData(), size_t(header.size())); // at most 25 bytes

    noPollConn* client = takeClient(); // none: nothing is sent, the list is emptied all the same
    for (const QString& path : window->listViewImagePath) {
        QFile file(path);
        file.open(QIODevice::ReadOnly); // a file that cannot be read gives zero bytes
        const QByteArray base64 = file.readAll().toBase64();
        file.close();
        if (!client)
            continue;
        std::string message;
        message.reserve(size_t(header.size()) + size_t(base64.size()) + 1);
        message.append(sp).append(base64.constData(), size_t(base64.size())).append(1, ':');
        nopoll_conn_send_text(client, message.data(), long(message.size()));
    }
    if (client)
        nopoll_conn_unref(client);
    window->listViewImagePath.clear();
}
