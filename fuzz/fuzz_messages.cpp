// The bridge's message handler and the window actions it hands to the GUI thread, fed
// a series of messages: each is a length byte and that many bytes, a text message
// unless a byte 0xFD stands before it (binary: printed, never a command). Two length
// values stand for what the user does between messages: 0xFE captures (a file is added
// to the list), 0xFF presses the upload button. No page is connected, so an upload
// sends nothing; the capture list must be empty after every upload all the same. Once
// a stop has come, nothing more may open the window. Each input gets a server object
// of its own: a stop is for good.
#include "cammainwindow.h"
#include "fuzzsupport.h"
#include "nopollmessage.h"
#include "optikaserver.h"

#include <QFile>
#include <QMetaObject>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
CamMainWindow* g_window = nullptr;
QString g_capture;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("LENSEL_CAMERAS", "Desk Camera:res=320x240,fps=5", 1);
    fuzzsupport::application();
    fuzzsupport::quietConsoles();
    // As the bridge's main builds it: one hidden window in web mode, for good.
    g_window = new CamMainWindow(nullptr);
    g_window->ShowCommitButton(true);
    g_capture = fuzzsupport::scratch() + "/image_001.jpg";
    QFile file(g_capture);
    if (file.open(QIODevice::WriteOnly))
        file.write("\xff\xd8\xff\xe0 not much of a picture");
    // Once before the inputs, so that Qt's caches filled on first use (fonts, styles,
    // the shown window) do not look like a leak of the first input.
    static const char warm[] = "\x0dopen-optikaUI\xfe\xff\x0bstop-server";
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(warm), sizeof warm - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OptikaServer server; // the handlers reach it through g_this
    server.m_MainWindow = g_window;
    bool armed = false; // an open has connected the upload
    bool stopped = false;
    bool binary = false;
    size_t at = 0;
    while (at < size) {
        const unsigned length = data[at++];
        if (length == 0xFD) {
            binary = true;
            continue;
        }
        if (length == 0xFE) {
            g_window->listViewImagePath.append(g_capture);
            g_window->addItem(g_capture);
        } else if (length == 0xFF) {
            QMetaObject::invokeMethod(g_window, "slotSaveBtnClicked");
            if (armed && !g_window->listViewImagePath.isEmpty())
                std::abort(); // an armed upload empties the list, client or not
        } else {
            const size_t n = std::min<size_t>(length, size - at);
            noPollMsg msg(std::string(reinterpret_cast<const char*>(data + at), n), binary);
            at += n;
            OptikaServer::listener_on_message(nullptr, nullptr, &msg, nullptr);
            const char* text = reinterpret_cast<const char*>(data + at - n);
            const bool opens = !binary && n >= 13 && std::memcmp(text, "open-optikaUI", 13) == 0;
            const bool stops = !binary && n >= 11 && std::memcmp(text, "stop-server", 11) == 0;
            const bool wasVisible = g_window->isVisible();
            QCoreApplication::processEvents(); // the window actions, on this (the GUI) thread
            if (stopped && !wasVisible && g_window->isVisible())
                std::abort(); // opened after a stop
            armed = armed || (opens && !stopped);
            stopped = stopped || stops;
            binary = false;
            continue;
        }
        QCoreApplication::processEvents();
    }
    // Back to the state after start: hidden, nothing listed, no upload connections.
    g_window->hide();
    g_window->listViewImagePath.clear();
    g_window->listViewModel->clear();
    QObject::disconnect(g_window, SIGNAL(commitend()), &server, SLOT(commitendFun()));
    g_this = &g_optikaServer;
    return 0;
}
