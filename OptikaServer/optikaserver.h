#ifndef OPTIKASERVER_H
#define OPTIKASERVER_H

#include "bridgesettings.h"
#include "nopollapi.h"

#include <QObject>

#include <atomic>
#include <mutex>

class CamMainWindow;

// The WebSocket bridge: listeners, the connection policy, the two commands and the
// upload of the captured files to the one connected page.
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
    // on every failure; does not return while the loop runs.
    int start();
    // Any thread: ends the loop, or keeps it from starting, so that start() returns.
    void stop();
    Phase phase() const { return m_phase.load(); }
    // How many opens the GUI thread has carried out; GUI thread only.
    int handledOpens() const { return m_handledOpens; }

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

    BridgeSettings m_settings; // written by start() before the loop thread exists
    std::atomic<Phase> m_phase { Phase::Starting };
    int m_handledOpens = 0;
    // Hand-over of the context between the server thread, which makes it, and stop()
    // on another thread: ctx and m_stopRequested under this one lock.
    std::mutex m_loopLock;
    bool m_stopRequested = false;
};

extern OptikaServer g_optikaServer;
extern OptikaServer* g_this;
extern noPollCtx* ctx; // set once by start(), under m_loopLock
// The one client. Written by the open and close handlers on the loop thread, read
// by the upload on the GUI thread: both under g_connLock.
extern noPollConn* g_conn;
extern std::mutex g_connLock;

void* func(void* param);
void* thread_func(void* param);

#endif // OPTIKASERVER_H
