// Linked only into the test build of the bridge (OptikaServerTest): lets a test
// drive the capture window through the program's standard input, which only the
// process that started it can write. Replies go to standard output, prefixed "CTL".
#include "cammainwindow.h"
#include "captureseries.h"
#include "optikaserver.h"
#include "setwindow.h"
#include "siteprompt.h"
#include "titlebar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

// Holds input that has not yet ended in a newline. It outlives a single read because a read may
// stop in the middle of a command, or bring several commands at once.
QByteArray g_input;

void reply(const QByteArray& text)
{
    printf("CTL %s\n", text.constData());
    // Standard output is fully buffered when it is a pipe, so without the flush a reply could stay
    // in the buffer while the test waits for it.
    fflush(stdout);
}

void click(QPushButton* button, const QByteArray& name)
{
    // A missing button becomes an error line instead of a crash; handle() still adds its "ok" line
    // afterwards.
    if (!button) {
        reply("error no " + name);
        return;
    }
    button->click(); // the button's own clicked() and slots, as a mouse press gives
}

const char* phaseName(OptikaServer::Phase phase)
{
    switch (phase) {
    case OptikaServer::Phase::Starting:
        return "starting";
    case OptikaServer::Phase::Serving:
        return "serving";
    case OptikaServer::Phase::Failed:
        return "failed";
    case OptikaServer::Phase::Ended:
        return "ended";
    }
    return "unknown";
}

bool holdsClient()
{
    // g_conn is only compared with null under its lock; the pointer itself never leaves this
    // function.
    std::lock_guard<std::mutex> lock(g_connLock);
    return g_conn != nullptr;
}

// The site prompt's state and buttons.
void handlePrompt(const QByteArray& line)
{
    SitePrompt* prompt = g_optikaServer.sitePrompt();
    if (line == "prompt") {
        // A prompt that exists but is hidden is reported as none, while the commands below ask
        // only whether it exists.
        if (prompt && prompt->isVisible())
            reply("prompt origin=" + prompt->origin().toUtf8()
                  + " remember=" + QByteArray::number(prompt->rememberBox->isChecked())
                  + " ready=" + QByteArray::number(prompt->ready()));
        else
            reply("prompt none");
    } else if (!prompt) {
        reply("error no prompt");
    } else if (line == "prompt allow") {
        click(prompt->allowButton, "allowButton");
    } else if (line == "prompt refuse") {
        click(prompt->refuseButton, "refuseButton");
    } else if (line == "prompt forget") {
        prompt->rememberBox->setChecked(false);
    } else if (line == "prompt close") {
        click(prompt->findChild<TitleBar*>()->m_pButtonClose, "m_pButtonClose");
    } else {
        reply("error unknown " + line);
    }
}

// The person's edits of the series in the thumbnail list: "delete ROW" and "retake ROW"
// select the card and use its menu's entry; "move ID TO" is what a drop does.
void handleSeries(CamMainWindow* window, const QByteArray& what)
{
    // "move 12 0" splits into three words and asks the series to move id 12 to position 0. Words
    // that are not numbers convert to 0.
    const QList<QByteArray> words = what.split(' ');
    if (words.size() == 3 && words[0] == "move") {
        if (!window->series()->move(words[1].toLongLong(), words[2].toInt()))
            reply("error no such move");
        return;
    }
    // Maps the command word to the object name of a menu action. Any other word leaves a null
    // pointer, which ends in the "unknown series" reply below.
    const char* action = words.value(0) == "delete" ? "deleteCaptureAction"
        : words.value(0) == "retake"                ? "retakeCaptureAction"
                                                    : nullptr;
    QAction* entry = action ? window->imgListView->findChild<QAction*>(action) : nullptr;
    if (words.size() != 2 || !entry) {
        reply("error unknown series " + what);
        return;
    }
    // trigger() carries no row, so the card has to be made current before the menu entry runs.
    window->imgListView->setCurrentIndex(window->imgListView->model()->index(words[1].toInt(), 0));
    entry->trigger();
}

void handle(const QByteArray& line)
{
    // The order of the branches matters: server, prompt and boxes are answered even without a
    // window, and the branches after the null check use the window freely.
    CamMainWindow* window = g_optikaServer.m_MainWindow;
    if (line == "server") {
        reply(QByteArray("server ") + phaseName(g_optikaServer.phase()));
    } else if (line.startsWith("prompt")) {
        handlePrompt(line);
    } else if (line == "boxes") {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                reply("box " + box->windowTitle().toUtf8() + ": " + box->text().toUtf8());
        }
    } else if (!window) {
        reply("error no window");
    } else if (line == "show") {
        window->show(); // as a page's "open-optikaUI" shows it
    } else if (line == "click scan") {
        click(window->scanBtn, "scanBtn");
    } else if (line == "click save") {
        click(window->saveBtn, "saveBtn");
    } else if (line == "click close") {
        // Called by name through the meta-object system, which also reaches slots that are not
        // public. The window lives in this thread, so the slot has finished before "ok" goes out.
        QMetaObject::invokeMethod(window, "onButtonCloseClicked");
    } else if (line == "click settings") {
        QMetaObject::invokeMethod(window, "onButtonSetClicked");
    } else if (line == "close settings") {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* settings = qobject_cast<SetWindow*>(widget); settings && settings->isVisible())
                settings->close(); // as its title bar's close does
        }
    } else if (line == "click settings close") {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* settings = qobject_cast<SetWindow*>(widget); settings && settings->isVisible())
                click(settings->findChild<TitleBar*>()->m_pButtonClose, "m_pButtonClose"); // ✕: nothing saved
        }
    } else if (line == "state") {
        // The lock is held just long enough to read this flag; the reply is built and written
        // after it is released.
        bool framed = false;
        {
            // The frame callback replaces the picture under this lock.
            QMutexLocker lock(&MutexCamDataBuffLock);
            framed = g_Camimage && !g_Camimage->isNull();
        }
        // Flags print as 1 or 0. "thumbs" is -1 without a model, which keeps that case apart from
        // an empty list. "save" uses isVisibleTo, so it can be 1 while the window itself is
        // hidden.
        reply(QByteArray("state visible=") + QByteArray::number(window->isVisible())
              + " paths=" + QByteArray::number(window->listViewImagePath.size())
              + " thumbs=" + QByteArray::number(window->listViewModel ? window->listViewModel->rowCount() : -1)
              + " commit=" + QByteArray::number(window->m_bIsCommit)
              + " save=" + QByteArray::number(window->saveBtn && window->saveBtn->isVisibleTo(window))
              + " opens=" + QByteArray::number(g_optikaServer.handledOpens())
              + " client=" + QByteArray::number(holdsClient()) + " frame=" + QByteArray::number(framed));
    } else if (line.startsWith("series ")) {
        // Drops the seven characters of "series ", so "series delete 2" arrives as "delete 2".
        handleSeries(window, line.mid(7));
    } else if (line == "paths") {
        for (const QString& path : window->listViewImagePath)
            reply("path " + path.toUtf8());
    } else {
        reply("error unknown " + line);
    }
    // Sent after error lines too, so it marks the end of a command's replies and not its success.
    reply("ok " + line);
}

void readInput(QSocketNotifier* notifier)
{
    char chunk[4096];
    // One read per activation: the notifier fires again while bytes remain, and a second read here
    // could block the interface.
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
        // A closed pipe stays readable for good, so an enabled notifier would fire without end.
        notifier->setEnabled(false); // the test closed its end
        return;
    }
    g_input.append(chunk, int(got));
    int end;
    while ((end = g_input.indexOf('\n')) >= 0) {
        const QByteArray line = g_input.left(end).trimmed();
        // The line leaves the buffer before it is handled. If a command opens a nested event loop
        // and more input arrives there, the same line is not run twice.
        g_input.remove(0, end + 1);
        if (!line.isEmpty())
            handle(line);
    }
}

void installControl()
{
    // The application object is the parent and deletes the notifier.
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] { readInput(notifier); });
}

} // namespace

// Qt calls the function while the application object is being constructed, so the program's own
// main needs no call to it.
Q_COREAPP_STARTUP_FUNCTION(installControl)
