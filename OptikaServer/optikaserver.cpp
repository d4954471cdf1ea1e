#include "optikaserver.h"

#include "cammainwindow.h"
#include "consoletext.h"
#include "errorbox.h"
#include "originpolicy.h"
#include "sitename.h"
#include "siteprompt.h"
#include "wire.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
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
    pthread_setname_np(pthread_self(), "server"); // names as in docs/threads.md
    g_optikaServer.start();
    return nullptr;
}

void* thread_func(void* param)
{
    pthread_setname_np(pthread_self(), "loop");
    nopoll_loop_wait(static_cast<noPollCtx*>(param), 0);
    return nullptr;
}

int OptikaServer::start()
{
    const int result = serve();
    if (result != 0) {
        // Told in a box too: a bridge that serves nothing must not pass for a working one.
        const QString text
            = m_failure.isEmpty() ? QString::fromUtf8("网页服务未能启动，网页无法使用文档摄像头。") : m_failure;
        // Hand-over to the GUI thread: one queued call (see docs/threads.md).
        QMetaObject::invokeMethod(
            this,
            [text] {
                auto* box = new QMessageBox;
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setAttribute(Qt::WA_QuitOnClose, false);
                styleErrorBox(*box, text);
                box->show();
            },
            Qt::QueuedConnection);
    }
    m_phase.store(result == 0 ? Phase::Ended : Phase::Failed);
    return result;
}

void OptikaServer::startFailed(const QString& boxText, const char* consoleFormat, ...)
{
    std::fputs("OptikaServer: ", stderr);
    va_list args;
    va_start(args, consoleFormat);
    std::vfprintf(stderr, consoleFormat, args);
    va_end(args);
    std::fputc('\n', stderr);
    if (m_failure.isEmpty())
        m_failure = boxText;
}

void OptikaServer::stop()
{
    std::lock_guard<std::mutex> lock(m_loopLock);
    m_stopRequested = true;
    if (ctx)
        nopoll_loop_stop(ctx); // also when it comes before the loop runs: the loop then ends at once
}

namespace {

// How to make the certificates: the script beside the installed program, or the
// source tree's.
QString certificateCommand(const QString& workDir)
{
    const QString installed = QCoreApplication::applicationDirPath() + "/make-certs";
    return (QFileInfo(installed).isExecutable() ? installed : QStringLiteral("scripts/make-certs")) + " " + workDir;
}

} // namespace

void OptikaServer::listenersFailed(const BridgeListeners::Failure& failure, const QString& adminFile)
{
    const QString port = QString::fromStdString(failure.port);
    const char* address = failure.address.c_str();
    if (failure.kind == BridgeListeners::Failure::Certificate) {
        const QByteArray command = certificateCommand(m_settings.workDir).toLocal8Bit();
        const QString missing = QString::fromStdString(failure.missingFile);
        const QString fix = QString::fromUtf8("请运行 %1 生成证书，并在 %2 的 [Bridge] 中设置 WorkDir。")
                                .arg(certificateCommand(m_settings.workDir), adminFile);
        startFailed(missing.isEmpty() ? QString::fromUtf8("端口 %1 的证书无法使用，网页服务未能启动。").arg(port) + fix
                                      : QString::fromUtf8("缺少证书文件 %1，网页服务未能启动。").arg(missing) + fix,
                    "cannot serve port %s on %s: %s; make the certificates with %s and name their folder as WorkDir "
                    "in the group [Bridge] of %s; this bridge serves nothing",
                    failure.port.c_str(), address, failure.why.c_str(), command.constData(),
                    adminFile.toLocal8Bit().constData());
        return;
    }
    QString box = QString::fromUtf8("端口 %1 无法监听，网页服务未能启动。").arg(port);
    if (failure.holder >= 0 && failure.holder != long(geteuid()))
        box = QString::fromUtf8("端口 %1 已被其他用户占用，网页服务未能启动。").arg(port);
    else if (failure.holder >= 0)
        box = QString::fromUtf8("端口 %1 已被占用（另一个网页服务是否正在运行？），网页服务未能启动。").arg(port);
    startFailed(box, "cannot listen on port %s on %s: %s; this bridge serves nothing", failure.port.c_str(), address,
                failure.why.c_str());
}

int OptikaServer::serve()
{
    {
        std::lock_guard<std::mutex> lock(m_loopLock);
        ctx = nopoll_ctx_new();
        if (!ctx)
            return -1;
    }
    // Whatever way the start ends: no context is left behind with nothing to serve.
    const auto release = [this](bool served) {
        if (served)
            printf("Listener: finishing references: %d\n", nopoll_ctx_ref_count(ctx));
        {
            std::lock_guard<std::mutex> lock(m_loopLock);
            nopoll_ctx_unref(ctx);
            ctx = nullptr;
        }
        nopoll_cleanup_library();
    };

    // Always the file beside the program, even where the capture settings move to the
    // user's folder: in a system install only the administrator sets the bridge's policy.
    // The user's own answers to the site prompt are kept apart, in the user's file.
    const QString adminFile = QCoreApplication::applicationDirPath() + "/LastSetting.ini";
    m_settings = BridgeSettings::load(adminFile);
    m_sites.load(RememberedSites::userFile(adminFile));
    const QByteArray workDir = m_settings.workDir.toLocal8Bit();
    const QByteArray command = certificateCommand(m_settings.workDir).toLocal8Bit();
    const QByteArray adminName = adminFile.toLocal8Bit();

    // The keys are read from this folder and no other: never from wherever the bridge
    // happened to be started.
    const QString noWorkDir = QString::fromUtf8("无法进入工作目录 %1，网页服务未能启动。").arg(m_settings.workDir)
        + QString::fromUtf8("请运行 %1 生成证书，并在 %2 的 [Bridge] 中设置 WorkDir。")
              .arg(certificateCommand(m_settings.workDir), adminFile);
    if (QDir::isRelativePath(m_settings.workDir)) {
        startFailed(noWorkDir, "WorkDir %s is not an absolute path; no listener started", workDir.constData());
        release(false);
        return -1;
    }
    if (chdir(workDir.constData()) != 0) {
        const int error = errno;
        startFailed(noWorkDir,
                    "cannot enter WorkDir %s: %s; no listener started (make the certificates with %s and name their "
                    "folder as WorkDir in the group [Bridge] of %s)",
                    workDir.constData(), std::strerror(error), command.constData(), adminName.constData());
        release(false);
        return -1;
    }
    printf("The current directory is : %s\n", workDir.constData());

    // Programs of other accounts are turned away as they come, before a word is read.
    nopoll_ctx_serve_account(ctx, long(geteuid()));
    BridgeListeners listeners;
    BridgeListeners::Failure failure;
    QString folder = m_settings.workDir;
    if (!folder.endsWith('/'))
        folder += '/';
    if (!listeners.open(ctx, m_settings.listenAddress.toStdString(), folder.toStdString(), failure)) {
        listenersFailed(failure, adminFile);
        release(false);
        return -1;
    }

    // Every listener is up: only now may a connection be served.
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
    listeners.close();
    release(true);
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

    switch (g_this->admit(conn)) {
    case Admission::Refused:
        return nopoll_false;
    case Admission::Held:
        return nopoll_true; // this handler runs again once the user has answered
    case Admission::Admitted:
        break;
    }

    printf("Requested protocol: %s\n", consoleText(nopoll_conn_get_requested_protocol(conn)).c_str());
    // A page that asks for folium.v1 speaks JSON; any other gets the present protocol.
    const bool json = protocol::offersSubprotocol(nopoll_conn_get_requested_protocol(conn), protocol::kSubprotocol);
    if (json)
        nopoll_conn_set_accepted_protocol(conn, protocol::kSubprotocol);
    else if (nopoll_cmp(nopoll_conn_get_requested_protocol(conn), "hello-protocol"))
        nopoll_conn_set_accepted_protocol(conn, "hello-protocol-response");
    nopoll_conn_set_on_written(conn, on_written, nullptr);

    {
        std::lock_guard<std::mutex> lock(g_connLock);
        g_conn = conn;
    }
    g_this->m_clientJson = json;
    if (json) {
        // Allowed to take pictures: the person said so (now, or remembered), or the user's
        // own program; others are asked at their first picture command.
        const QByteArray origin(nopoll_conn_get_origin(conn));
        const bool consent
            = origin.isEmpty() || nopoll_conn_open_allowed(conn) || g_this->m_sites.answerFor(origin).value_or(false);
        nopoll_conn_ref(conn); // the queued call's
        // Hand-over to the GUI thread: one queued call (see docs/threads.md).
        QMetaObject::invokeMethod(
            g_this,
            [conn, origin, consent] {
                g_this->startJson(conn, origin, consent);
                nopoll_conn_unref(conn);
            },
            Qt::QueuedConnection);
    }
    return nopoll_true;
}

namespace {

bool isLoopbackAddress(const char* host)
{
    const std::string address = host ? host : "";
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

PeerAccount peerAccount(noPollConn* conn)
{
    const long uid = nopoll_conn_peer_uid(conn);
    if (uid >= 0)
        return uid == long(geteuid()) ? PeerAccount::Same : PeerAccount::Other;
    // Not listed: a program here always is, another machine's never.
    return isLoopbackAddress(nopoll_conn_host(conn)) ? PeerAccount::UnknownLocal : PeerAccount::Remote;
}

} // namespace

PageHolder OptikaServer::pageHolder(const QByteArray& origin)
{
    bool ours = false;
    for (const PageAddress& page : loopbackPageAddresses(origin)) {
        const long uid = nopoll_listener_owner_uid(page.host.constData(), page.port.constData());
        if (uid >= 0 && uid != long(geteuid()))
            return PageHolder::Other;
        ours = ours || uid >= 0;
    }
    return ours ? PageHolder::This : PageHolder::Other;
}

OptikaServer::Admission OptikaServer::admit(noPollConn* conn)
{
    const QByteArray origin(nopoll_conn_get_origin(conn));
    OriginDecision decision
        = decideOrigin(origin, peerAccount(conn), m_settings, m_sites.answerFor(origin), pageHolder(origin));
    if (decision.verdict == OriginDecision::Ask && nopoll_conn_open_allowed(conn))
        decision.verdict = OriginDecision::Allow; // the user has just said yes, for this connection
    switch (decision.verdict) {
    case OriginDecision::Allow:
        return Admission::Admitted;
    case OriginDecision::Refuse:
        refuse(conn, decision.why);
        return Admission::Refused;
    case OriginDecision::Ask:
        break;
    }
    if (m_stopping.load()) {
        refuse(conn, "the bridge is stopping");
        return Admission::Refused;
    }
    const auto pause = m_limiter.pauseLeft(SiteName::of(origin).key(), PromptLimiter::Clock::now());
    if (pause > PromptLimiter::Clock::duration::zero()) {
        const long minutes = long(std::chrono::ceil<std::chrono::minutes>(pause).count());
        refuse(conn, QString("this site was not allowed lately; it is not asked about again for %1 min").arg(minutes));
        return Admission::Refused;
    }
    if (m_asking.exchange(true)) {
        refuse(conn, "the user is being asked about another site");
        return Admission::Refused;
    }
    m_askingConn.store(conn);
    nopoll_conn_hold_open(conn);
    nopoll_conn_ref(conn); // the prompt's, until it has answered
    // Hand-over to the GUI thread: one queued call (see docs/threads.md).
    const bool rememberable = decision.rememberable;
    QMetaObject::invokeMethod(
        this, [this, conn, origin, rememberable] { ask(conn, origin, rememberable); }, Qt::QueuedConnection);
    return Admission::Held;
}

void OptikaServer::refuse(noPollConn* conn, const QString& why)
{
    printf("INFO: rejected connection from %s, with Host: %s and Origin: %s\n", nopoll_conn_host(conn),
           consoleText(nopoll_conn_get_host_header(conn)).c_str(), consoleText(nopoll_conn_get_origin(conn)).c_str());
    fprintf(stderr, "OptikaServer: refused a connection from %s: %s\n", nopoll_conn_host(conn),
            why.toLocal8Bit().constData());
}

void OptikaServer::ask(noPollConn* conn, const QByteArray& origin, bool rememberable)
{
    auto* prompt = new SitePrompt(QString::fromUtf8(origin), kPromptSeconds, rememberable);
    m_prompt = prompt;
    m_promptConn = conn;
    connect(prompt, &SitePrompt::answered, this, [this, conn, origin, rememberable](bool allowed, bool remember) {
        answer(conn, origin, allowed, remember && rememberable);
    });
    if (m_stopping.load() || !nopoll_conn_is_ok(conn)) {
        prompt->withdraw(); // the stop, or the page's end, came while the prompt was on its way
        return;
    }
    prompt->show();
    prompt->raise();
    prompt->activateWindow();
}

void OptikaServer::answer(noPollConn* conn, const QByteArray& origin, bool allowed, bool remember)
{
    // An answer for a page that has gone is no answer: nothing is kept.
    const bool gone = !nopoll_conn_is_ok(conn);
    if (gone)
        allowed = remember = false;
    if (remember && !m_sites.remember(origin, allowed))
        fprintf(stderr, "OptikaServer: the answer for %s could not be kept in the user's settings\n",
                consoleText(origin.constData()).c_str());
    const QString site = SiteName::of(origin).key();
    if (allowed)
        m_limiter.allowed(site);
    else
        m_limiter.notAllowed(site, PromptLimiter::Clock::now());
    if (!allowed)
        refuse(conn,
               gone           ? "the page left before the user answered"
                   : remember ? "the user refused this site"
                              : "the user did not allow this site");
    m_promptConn = nullptr;
    m_askingConn.store(nullptr);
    m_asking.store(false);
    nopoll_conn_answer_open(conn, allowed ? nopoll_true : nopoll_false);
    nopoll_conn_unref(conn);
}

void OptikaServer::on_written(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data)
{
    (void)ctx;
    (void)user_data;
    // Hand-over to the GUI thread: one queued call; the upload, or a folium.v1 page's
    // messages waiting for room, go on with the room freed (conn is only compared there;
    // see docs/threads.md).
    QMetaObject::invokeMethod(
        g_this,
        [conn] {
            g_this->m_upload.resume();
            if (g_this->m_json && g_this->m_json->connection() == conn)
                g_this->m_json->flush();
        },
        Qt::QueuedConnection);
}

void OptikaServer::__nopoll_regression_on_close(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data)
{
    (void)ctx;
    (void)user_data;
    if (g_this->m_askingConn.load() == conn) {
        // Hand-over to the GUI thread: one queued call; the prompt for a page that has
        // gone closes (the prompt's reference keeps conn valid until it has answered;
        // see docs/threads.md).
        QMetaObject::invokeMethod(
            g_this,
            [conn] {
                if (g_this->m_prompt && g_this->m_promptConn == conn)
                    g_this->m_prompt->withdraw();
            },
            Qt::QueuedConnection);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_connLock);
        if (g_conn != conn) // a refused connection never was the client
            return;
        g_conn = nullptr;
    }
    // Hand-over to the GUI thread: one queued call; a folium.v1 page's session ends (see
    // docs/threads.md).
    QMetaObject::invokeMethod(
        g_this, [conn] { g_this->endJson(conn); }, Qt::QueuedConnection);
    // Hand-over to the GUI thread: one queued call, so that an upload in progress stops
    // (see docs/threads.md).
    QMetaObject::invokeMethod(
        g_this, [] { g_this->m_upload.resume(); }, Qt::QueuedConnection);
}

void OptikaServer::listener_on_message(noPollCtx* ctx, noPollConn* conn, noPollMsg* msg, noPollPtr user_data)
{
    (void)ctx;
    (void)conn;
    (void)user_data;
    const char* content = reinterpret_cast<const char*>(nopoll_msg_get_payload(msg));
    printf("listener_on_message ::%s\n", consoleText(content).c_str());
    if (g_this->m_clientJson) {
        bool client;
        {
            std::lock_guard<std::mutex> lock(g_connLock);
            client = g_conn == conn;
        }
        if (!client)
            return;
        const QByteArray text(content, nopoll_msg_get_payload_size(msg));
        const bool binary = nopoll_msg_opcode(msg) != NOPOLL_TEXT_FRAME;
        // Hand-over to the GUI thread: one queued call per message, in order (see
        // docs/threads.md).
        QMetaObject::invokeMethod(
            g_this, [conn, text, binary] { g_this->jsonMessage(conn, text, binary); }, Qt::QueuedConnection);
        return;
    }
    if (nopoll_msg_opcode(msg) != NOPOLL_TEXT_FRAME)
        return; // commands come as text; a binary message is only printed
    if (g_this->m_stopping.load())
        return; // stop means stop, whatever follows it

    if (nopoll_ncmp(content, "open-optikaUI", 13)) {
        qDebug() << "open UI start";
        // Hand-over to the GUI thread: one queued call carries all window actions; an
        // open that comes while one is waiting joins it.
        if (!g_this->m_openQueued.exchange(true))
            QMetaObject::invokeMethod(
                g_this, [] { g_this->openWindow(); }, Qt::QueuedConnection);
    }
    if (nopoll_ncmp(content, "stop-server", 11)) {
        g_this->m_stopping.store(true);
        // Hand-over to the GUI thread: one queued call (see docs/threads.md).
        QMetaObject::invokeMethod(
            g_this, [] { g_this->closeWindow(); }, Qt::QueuedConnection);
    }
}

void OptikaServer::openWindow()
{
    m_openQueued.store(false); // from here a further open is one more
    CamMainWindow* window = m_MainWindow;
    if (!window)
        return;
    window->listViewImagePath.clear();
    if (window->listViewModel)
        window->listViewModel->clear();
    window->m_bIsCommit = false;
    window->startFromStoredSettings(); // not from what the page before left
    window->show();
    ++m_handledOpens;
    // Once, however often the window is opened.
    connect(window, SIGNAL(commitend()), this, SLOT(commitendFun()), Qt::UniqueConnection);
}

void OptikaServer::closeWindow()
{
    if (m_prompt)
        m_prompt->withdraw(); // its site is refused; the bridge is ending
    if (m_MainWindow)
        m_MainWindow->close();
    QCoreApplication::exit(0); // the end of the program, whatever other window is open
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
    if (m_json) {
        // A folium.v1 page takes the series itself; its window event said 上传.
        window->m_bIsCommit = false;
        return;
    }
    const int count = window->listViewImagePath.size();
    if (count == 0)
        return;
    qDebug("get file count is %d\n", count);

    const QByteArray header = "open-optikaUI:" + QByteArray::number(count, 10) + ":";
    std::memset(sp, 0, sizeof(sp));
    std::memcpy(sp, header.constData(), size_t(header.size())); // at most 25 bytes

    // The files go out as the page takes them; the GUI thread never waits for it. No
    // page: nothing is sent, the list is emptied all the same.
    m_upload.add(takeClient(), QByteArray(sp), window->listViewImagePath);
    window->listViewImagePath.clear();
}

void OptikaServer::startJson(noPollConn* conn, const QByteArray& origin, bool consent)
{
    if (!nopoll_conn_is_ok(conn))
        return; // gone before its session began
    const auto ask = [this, origin](std::function<void(bool)> answered) {
        auto* prompt = new SitePrompt(origin.isEmpty() ? QString::fromUtf8("本机程序") : QString::fromUtf8(origin),
                                      kPromptSeconds, !origin.isEmpty());
        connect(prompt, &SitePrompt::answered, this, [this, origin, answered](bool allowed, bool remember) {
            if (remember && !origin.isEmpty() && !m_sites.remember(origin, allowed))
                fprintf(stderr, "OptikaServer: the answer for %s could not be kept in the user's settings\n",
                        consoleText(origin.constData()).c_str());
            answered(allowed);
        });
        m_prompt = prompt;
        prompt->show();
        prompt->raise();
        prompt->activateWindow();
    };
    m_json = std::make_unique<JsonSession>(conn, m_MainWindow, origin, consent, ask);
}

void OptikaServer::jsonMessage(noPollConn* conn, const QByteArray& text, bool binary)
{
    if (!m_json || m_json->connection() != conn)
        return;
    if (binary)
        m_json->receiveBinary();
    else
        m_json->receive(text);
}

void OptikaServer::endJson(noPollConn* conn)
{
    if (m_json && m_json->connection() == conn)
        m_json.reset();
}
