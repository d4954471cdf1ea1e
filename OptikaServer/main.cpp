#include "cammainwindow.h"
#include "descriptorlimit.h"
#include "optikaserver.h"
#include "qttranslations.h"

#include <QApplication>

#include <pthread.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0); // console lines reach a pipe as they are printed
    raiseDescriptorLimit();
    QApplication a(argc, argv);
    // The bridge serves until "stop-server", whatever window the user closes or hides
    // (the settings window, the capture window's close, the upload).
    a.setQuitOnLastWindowClosed(false);
    installQtTranslations(a); // the dialogs of the capture window, in Chinese

    pthread_t server;
    const bool serverStarted = pthread_create(&server, nullptr, func, nullptr) == 0;

    // Lives for the whole event loop; the server object only points to it. It goes
    // before the application object does: its destructor stops the camera stream,
    // whose frames would otherwise be queued to an application that is gone.
    // Hidden until a page opens it: no camera is held meanwhile (the page sees the
    // window's start-up as before, when it opens it).
    CamMainWindow::setStreamWhileShown(true);
    auto window = std::make_unique<CamMainWindow>(nullptr);
    g_optikaServer.m_MainWindow = window.get();
    window->ShowCommitButton(true);
    const int result = a.exec();
    g_optikaServer.m_MainWindow = nullptr;

    // The loop ends and the server thread, which waits for it, with it: nothing of
    // the server runs on into the destruction of the globals.
    g_optikaServer.stop();
    if (serverStarted)
        pthread_join(server, nullptr);
    return result;
}
