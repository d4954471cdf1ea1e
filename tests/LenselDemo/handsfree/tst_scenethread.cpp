// The scene watcher's thread: named at the OS level, so that stacks and tools tell it
// apart, and gone once hands-free capture is.
#include "handsfreecapture.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {
// The OS names of this process's threads (/proc/self/task/*/comm).
QStringList threadNames()
{
    QStringList names;
    const QDir tasks("/proc/self/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}
} // namespace

class TestSceneThread : public QObject
{
    Q_OBJECT

private slots:
    void namedSceneWhileItRuns()
    {
        QWidget window;
        QMutex frameLock;
        QVERIFY(!threadNames().contains("scene"));
        auto handsFree = std::make_unique<HandsFreeCapture>(&window, &frameLock);
        QTRY_COMPARE_WITH_TIMEOUT(threadNames().count("scene"), 1, 10000);
        handsFree.reset();
        // QThread::wait returns as the thread's function ends; the OS thread goes a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(!threadNames().contains("scene"), 10000);
    }
};

QTEST_MAIN(TestSceneThread)
#include "tst_scenethread.moc"
