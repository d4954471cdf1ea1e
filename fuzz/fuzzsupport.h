#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

// What the harnesses share: a Qt application on the offscreen platform, a home of
// their own, and quiet consoles (the programs print every message they get).

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzzsupport {

// A folder of the process's own beside the harness ("scratch"), emptied at start: a
// libFuzzer run ends without running destructors, so a temporary folder would stay.
inline QString scratch()
{
    static const QString dir = [] {
        const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "scratch";
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder, ec);
        return QString::fromStdString(folder.string());
    }();
    return dir;
}

// The one application of the process. It is never destroyed: the harness ends through
// exit(), after Qt's own globals have gone, and a QApplication destroyed then crashes.
inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    static QApplication* app = nullptr; // lives until the process ends
    if (!app) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The documents folder is where captures go without settings: keep it ours.
        setenv("HOME", scratch().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (scratch() + "/.config").toLocal8Bit().constData(), 1);
        setenv("XDG_RUNTIME_DIR", scratch().toLocal8Bit().constData(), 1);
        app = new QApplication(argc, argv);
        app->setQuitOnLastWindowClosed(false);
    }
    return *app;
}

// Console lines and debug output cost more than the input under test; the engine run
// has them off (FOLIUM_FUZZ_QUIET=1), a replay keeps them.
inline void quietConsoles()
{
    if (!std::getenv("FOLIUM_FUZZ_QUIET"))
        return;
    if (!std::freopen("/dev/null", "w", stdout)) {
        // keep the console if /dev/null is missing
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

} // namespace fuzzsupport

#endif // FUZZSUPPORT_H
