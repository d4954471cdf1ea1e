#ifndef OPTIKASERVER_H
#define OPTIKASERVER_H

#include "bridgesettings.h"
#include "nopollapi.h"

#include <QObject>

#include <mutex>

class CamMainWindow;

// The WebSocket bridge: listeners, the connection policy, the two commands and the
// upload of the captured files to the one connected page.
class OptikaServer : public QObject
{
    Q_OBJECT

public:
    OptikaServer();

    // Server thread: listeners, handlers, then waits for the loop thread. Returns -1
    // on every failure; does not return while the loop runs.
    int start();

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

    BridgeSettings m_settings; // written by start() before the loop thread exists
};

extern OptikaServer g_optikaServer;
extern OptikaServer* g_this;
extern noPollCtx* ctx;
// The one client. Written by the open and close handlers on the loop thread, read
// by the upload on the GUI thread: both under g_connLock.
extern noPollConn* g_conn;
extern std::mutex g_connLock;

void* func(void* param);
void* thread_func(void* param);

#endif // OPTIKASERVER_H
