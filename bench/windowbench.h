#ifndef WINDOWBENCH_H
#define WINDOWBENCH_H

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

// main() of a benchmark that builds the capture window: an offscreen application on a
// virtual camera (unless the environment names others), quiet but for real errors.
inline int runWindowBenchmarks(int argc, char** argv, const char* cameras)
{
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#endif // WINDOWBENCH_H
