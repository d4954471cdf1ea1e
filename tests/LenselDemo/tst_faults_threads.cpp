// The SDK's frame thread against the GUI thread: streams started, restarted and
// stopped, and windows destroyed, while frames keep arriving. Run under
// ThreadSanitizer too (label "tsan"); here it checks that nothing is lost or left.
#include "cammainwindow.h"
#include "lensel.h"
#include "lenseljournal.h"
#include "modalwatcher.h"
#include "quietlog.h"
#include "setwindow.h"

#include <QtTest>

#include <memory>

namespace {

QSize sharedFrameSize()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    return g_Camimage ? g_CamSampling.frame : QSize();
}

// Waits until a frame of the given size is the shared frame.
bool frameOfSize(const QSize& size)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (sharedFrameSize() == size)
            return true;
    }
    return false;
}

} // namespace

class TestFaultsThreads : public QObject
{
    Q_OBJECT

    LenselSession sdk;

    std::unique_ptr<CamMainWindow> makeWindow()
    {
        ModalWatcher boxes;
        auto w = std::make_unique<CamMainWindow>(nullptr);
        w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        sdk.select("Desk Camera:res=640x480/320x240,fps=120;Spare:res=320x240,fps=120");
    }

    void cleanup()
    {
        Cam_CameraCaptureStop();
        QCoreApplication::processEvents();
    }

    // Each window starts the stream; it goes while frames and their repaints are in flight.
    void destroyWindowsWhileStreaming()
    {
        for (int round = 0; round < 20; ++round) {
            auto w = makeWindow();
            QVERIFY(frameOfSize(QSize(640, 480)));
            if (round % 2)
                w->update(); // a repaint of its own queued as it goes
            w.reset();
            QMutexLocker lock(&MutexCamDataBuffLock);
            QVERIFY(g_Camself == nullptr);
            QVERIFY(g_Camimage == nullptr);
        }
        // Repaints queued for the gone windows are dropped with them.
        QCoreApplication::processEvents();
    }

    // Restarts at another size and stops while the GUI thread keeps painting.
    void restartAndStopWhilePainting()
    {
        auto w = makeWindow();
        QVERIFY(frameOfSize(QSize(640, 480)));
        for (int round = 0; round < 6; ++round) {
            const QSize size = round % 2 ? QSize(640, 480) : QSize(320, 240);
            w->m_nMaxWidth = size.width();
            w->m_nMaxHeight = size.height();
            w->PreviewImage(); // a start while streaming restarts
            QVERIFY(frameOfSize(size));
            w->repaint();
            if (round == 3) {
                Cam_CameraCaptureStop();
                const QSize last = sharedFrameSize();
                QTest::qWait(100);
                QCOMPARE(sharedFrameSize(), last); // stopped means stopped
                w->repaint();
                w->PreviewImage();
                QVERIFY(frameOfSize(size));
            }
        }
    }

    // A saved settings window switches camera and size: the stream restarts under load.
    void settingsRestartTheStreamWhileFramesArrive()
    {
        auto w = makeWindow();
        QVERIFY(frameOfSize(QSize(640, 480)));
        for (int round = 0; round < 4; ++round) {
            QVERIFY(QMetaObject::invokeMethod(w.get(), "onButtonSetClicked"));
            SetWindow* set = w->m_set;
            QVERIFY(set);
            set->m_bIsSaveData = true;
            set->m_nDevIndex = round % 2 ? 0 : 1;
            set->m_nWdith = round % 2 ? 640 : 320;
            set->m_nHeight = round % 2 ? 480 : 240;
            set->m_nFormat = 0;
            w->ReshUI();
            QVERIFY(frameOfSize(QSize(set->m_nWdith, set->m_nHeight)));
            QCOMPARE(w->m_nCurDev, set->m_nDevIndex);
        }
        w.reset();
        QMutexLocker lock(&MutexCamDataBuffLock);
        QVERIFY(g_Camself == nullptr);
    }
};

QTEST_MAIN(TestFaultsThreads)
#include "tst_faults_threads.moc"
