#include "cammainwindow.h"
#include "optikaserver.h"

#include <QApplication>

#include <pthread.h>

#include <cstdio>

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0); // console lines reach a pipe as they are printed
    QApplication a(argc, argv);

    pthread_t server;
    pthread_create(&server, nullptr, func, nullptr);
    pthread_detach(server);

    // Lives as long as the program; the server object only points to it.
    auto* window = new CamMainWindow(nullptr);
    g_optikaServer.m_MainWindow = window;
    window->ShowCommitButton(true);
    return a.exec();
}
