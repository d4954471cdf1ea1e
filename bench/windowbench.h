#ifndef WINDOWBENCH_H
#define WINDOWBENCH_H

#include "benchmain.h"
#include "cammainwindow.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <vector>

// The one capture window of a window benchmark. runWindowBenchmarks frees it while the
// application still exists: a window destroyed after it ends the program on a crash.
inline std::unique_ptr<CamMainWindow>& benchWindow()
{
    static std::unique_ptr<CamMainWindow> window;
    return window;
}

// main() of a benchmark that builds the capture window: in a folder of its own (its
// LastSetting.ini goes there and away with it), an offscreen application on a virtual
// camera (unless the environment names others), quiet but for real errors; the table of
// `ratios` at the end.
inline int runWindowBenchmarks(int argc, char** argv, const char* cameras, const std::vector<bench::Ratio>& ratios)
{
    int status = 0;
    if (bench::runInOwnFolder(argc, argv, &status))
        return status;
    // The window's debug lines and style sheet notes would drown the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type >= QtCriticalMsg)
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("LENSEL_CAMERAS"))
        qputenv("LENSEL_CAMERAS", cameras);
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv, ratios, [] { benchWindow().reset(); });
}

#endif // WINDOWBENCH_H
