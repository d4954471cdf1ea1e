#ifndef OPTIKASERVER_H
#define OPTIKASERVER_H

#include "bridgelisteners.h"
#include "bridgesettings.h"
#include "jsonsession.h"
#include "nopollapi.h"
#include "originpolicy.h"
#include "promptlimiter.h"
#include "rememberedsites.h"
#include "siteprompt.h"
#include "uploadsender.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class CamMainWindow;

// The WebSocket bridge: listeners, the connection policy, the two commands and the
// upload of the captured files to the one connected page. One bridge serves the
// account that runs it: programs of other accounts on this machine are refused.
//
// Fixed surface: the names below that are not private (the class and its slot
// commitendFun, m_MainWindow, sp, start, the three static handlers) and the globals
// g_optikaServer, g_this, ctx, g_conn (with g_connLock), func and thread_func are what
// the capture window's commitend signal connects to by name, what the test build's
// control (tests/OptikaServer/support/testcontrol.cpp: m_MainWindow, g_conn, phase,
// sitePrompt, handledOpens) and the bridge's tests drive, and what page authors' and
// administrators' documents name; keep them as they are. Threads and hand-overs:
// docs/threads.md.
class OptikaServer : public QObject
{
    Q_OBJECT

public:
    OptikaServer();

    // Where the server thread is.
    enum class Phase
    {
        Starting,
        Serving, // the loop thread runs
        Failed, // start() gave up; nothing is served
        Ended // the loop has stopped
    };

    // Server thread: listeners, handlers, then waits for the loop thread. Returns -1
    // on every failure (said on standard error and in a message box); does not return
    // while the loop runs.
    int start();
    // Any thread: ends the loop, or keeps it from starting, so that start() returns.
    void stop();
    Phase phase() const { return m_phase.load(); }
    // How many opens the GUI thread has carried out; GUI thread only.
    int handledOpens() const { return m_handledOpens; }
    // The site prompt on screen, or null; GUI thread only.
    SitePrompt* sitePrompt() const { return m_prompt.data(); }

    // How long the site prompt waits for an answer; none is a refusal.
    static constexpr int kPromptSeconds = 30;

    // Loop thread.
    static nopoll_bool on_connection_opened(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data);
    static void listener_on_message(noPollCtx* ctx, noPollConn* conn, noPollMsg* msg, noPollPtr user_data);
    static void __nopoll_regression_on_close(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data);

public slots:
    // GUI thread, inside the window's commitend().
    void commitendFun();

public:
    CamMainWindow* m_MainWindow = nullptr; // GUI thread only
    char sp[1300];

private:
    // Window actions of an open and a stop; GUI thread.
    void openWindow();
    void closeWindow();
    // The client with a reference for the caller, or null.
    noPollConn* takeClient();
    int serve();
    // Server thread: why the start failed, on standard error and, from the GUI thread,
    // in a message box (boxText).
    void startFailed(const QString& boxText, const char* consoleFormat, ...) __attribute__((format(printf, 3, 4)));
    // Server thread, after the listeners failed: which port and why.
    void listenersFailed(const BridgeListeners::Failure& failure, const QString& adminFile);
    // Loop thread: the policy's answer for one connection; Held while the user is asked.
    enum class Admission
    {
        Refused,
        Held,
        Admitted
    };
    Admission admit(noPollConn* conn);
    void refuse(noPollConn* conn, const QString& why);
    // Loop thread: whether a loopback page comes from this account's own server.
    static PageHolder pageHolder(const QByteArray& origin);
    // GUI thread: the site prompt for a held connection, and its answer.
    void ask(noPollConn* conn, const QByteArray& origin, bool rememberable);
    void answer(noPollConn* conn, const QByteArray& origin, bool allowed, bool remember);
    static void on_written(noPollCtx* ctx, noPollConn* conn, noPollPtr user_data);

    BridgeSettings m_settings; // written by start() before the loop thread exists
    RememberedSites m_sites;
    std::atomic<Phase> m_phase { Phase::Starting };
    int m_handledOpens = 0;
    QString m_failure; // server thread: the box text of the first failure
    // Hand-over of the context between the server thread, which makes it, and stop()
    // on another thread: ctx and m_stopRequested under this one lock.
    std::mutex m_loopLock;
    bool m_stopRequested = false;
    // Set by the loop thread on "stop-server": every later message is only printed.
    std::atomic<bool> m_stopping { false };
    // An open handed to the GUI thread and not carried out yet: further opens join it
    // (the loop thread sets it, the GUI thread clears it before the window actions).
    std::atomic<bool> m_openQueued { false };
    // A site prompt is up or on its way: one at a time, others are refused meanwhile
    // (set by the loop thread, cleared by the GUI thread once answered).
    std::atomic<bool> m_asking { false };
    // The connection held for that prompt: set by the loop thread as it holds one,
    // cleared by the GUI thread once answered; the close handler looks for it.
    std::atomic<noPollConn*> m_askingConn { nullptr };
    PromptLimiter m_limiter; // its own lock
    QPointer<SitePrompt> m_prompt; // GUI thread only
    noPollConn* m_promptConn = nullptr; // GUI thread only: the connection m_prompt asks for
    UploadSender m_upload; // GUI thread only
    // The client speaks folium.v1: set with g_conn by the open handler, read by the
    // message handler, both on the loop thread.
    bool m_clientJson = false;
    std::unique_ptr<JsonSession> m_json; // GUI thread only: the folium.v1 page
    // GUI thread: a folium.v1 page's start, message and end.
    void startJson(noPollConn* conn, const QByteArray& origin, bool consent);
    void jsonMessage(noPollConn* conn, const QByteArray& text, bool binary);
    void endJson(noPollConn* conn);
};

extern OptikaServer g_optikaServer;
extern OptikaServer* g_this;
extern noPollCtx* ctx; // set once by start(), under m_loopLock
// The one client. Written by the open and close handlers on the loop thread, read by
// the upload on the GUI thread: both under g_connLock.
extern noPollConn* g_conn;
extern std::mutex g_connLock;

void* func(void* param);
void* thread_func(void* param);

#endif // OPTIKASERVER_H
