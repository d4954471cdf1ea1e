// A camera unplugged in the middle of the stream (the stand-in's vanish=N): the window
// keeps its last picture and stays usable, later scans write nothing and break nothing,
// the earlier captures stay, and choosing the other camera brings the picture back.
#include "cammainwindow.h"
#include "framefeed.h"
#include "lensel.h"
#include "lenseljournal.h"
#include "modalwatcher.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "setwindow.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

Q_DECLARE_METATYPE(PreviewStatus::State)

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Asks the SDK for a still of its own (outside the capture folder): once the camera
// has been unplugged, it fails at once with the I/O error.
bool cameraGone()
{
    static QTemporaryDir probe;
    IMAGEPARAM param;
    std::memset(static_cast<void*>(&param), 0, sizeof param);
    const QByteArray path = QFile::encodeName(probe.filePath("probe.png"));
    const int64_t rc = Cam_CameraCaptureFile(0, path.constData(), param);
    QFile::remove(probe.filePath("probe.png"));
    return rc == CAM_ERR_IO;
}

// The number of frames the SDK has delivered so far stops growing.
int framesSettled(CamMainWindow& w, int quietMs = 600)
{
    int paints = 0;
    struct Counter : QObject
    {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*n;
            return false;
        }
    } counter;
    counter.n = &paints;
    w.installEventFilter(&counter);
    int last = -1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        QTest::qWait(quietMs);
        if (paints == last)
            break;
        last = paints;
    }
    w.removeEventFilter(&counter);
    return paints;
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestFaultsVanish : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    QTemporaryDir captures;

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        QVERIFY(captures.isValid());
    }

    void init()
    {
        writeSettings({ { "FilePath", captures.path() },
                        { "FileFormat", "3" },
                        { "DevName", "0" },
                        { "XResolution", "320" },
                        { "YResolution", "240" } });
        QDir(captures.path()).removeRecursively();
        QDir().mkpath(captures.path());
    }

    void cleanup()
    {
        Cam_CameraCaptureStop();
        removeSettings();
    }

    void windowStaysUsableAfterTheCameraVanishes()
    {
        // Five seconds of frames: the two captures below must come first even on a busy
        // machine; the test then waits for the unplug itself.
        sdk.select("Flaky:res=320x240,fps=30,vanish=150;Spare:res=320x240,fps=30");
        ModalWatcher boxes;
        auto w = std::make_unique<CamMainWindow>(nullptr);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(boxes.seen.isEmpty());
        QVERIFY(waitFor([] { return sharedFrameSize() == QSize(320, 240); }));

        // Two captures while the camera is there.
        w->scanBtn->click();
        w->scanBtn->click();
        const QStringList before = filesIn(captures.path());
        QCOMPARE(before, QStringList({ "image_001.png", "image_002.png" }));

        // It vanishes: the frames stop, the last picture stays on screen.
        QVERIFY(waitFor(cameraGone, 60000));
        framesSettled(*w);
        QCOMPARE(sharedFrameSize(), QSize(320, 240));
        const QImage shown = w->grab().toImage();
        QVERIFY(!shown.isNull());

        // Scans go on without a camera: nothing is written, nothing earlier is touched,
        // nothing is listed, and the user is told.
        for (int i = 0; i < 3; ++i)
            w->scanBtn->click();
        QCOMPARE(filesIn(captures.path()), before);
        QCOMPARE(w->listViewImagePath.size(), 2);
        QCOMPARE(w->listViewModel->rowCount(), 2);
        QTRY_COMPARE(boxes.seen.size(), 1); // one box for the three; answered by the watcher
        QCOMPARE(boxes.seen.first().text,
                 QString::fromUtf8("拍摄失败，图片没有保存。请检查摄像头和保存文件夹后重试。"));

        // The controls still answer, the window still paints.
        w->rotateRightBtn->click();
        QCOMPARE(w->nRotate, 90.0);
        w->cutBtn->click();
        w->cutBtn->click();
        QVERIFY(!w->grab().toImage().isNull());
        w->imgListView->viewport()->repaint();

        // The other camera, chosen in the settings window, streams and captures.
        QVERIFY(QMetaObject::invokeMethod(w.get(), "onButtonSetClicked"));
        QVERIFY(w->m_set);
        w->m_set->m_bIsSaveData = true;
        w->m_set->m_nDevIndex = 1;
        w->m_set->m_nWdith = 320;
        w->m_set->m_nHeight = 240;
        w->m_set->m_nFormat = 0;
        w->m_set->qFile = captures.path();
        w->m_set->nFileType = 3;
        w->ReshUI();
        QVERIFY(w->scanBtn->isEnabled());
        QVERIFY(waitFor([] { return sharedFrameSize() == QSize(320, 240); }));
        w->scanBtn->click();
        // The failed scans left their numbers free.
        QCOMPARE(filesIn(captures.path()), QStringList({ "image_001.png", "image_002.png", "image_003.png" }));

        // Closing stops what is left of the streams.
        w->close();
        w.reset();
    }

    void stoppedCameraIsToldInThePreview_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<PreviewStatus::State>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("stalls") << QByteArray("Desk:res=320x240,fps=30,stall=5") << PreviewStatus::State::Stalled
                                << QString::fromUtf8("摄像头已停止，没有新的画面");
        // The SDK says why its stream ended: the camera went, and the window waits for it.
        QTest::newRow("unplugged") << QByteArray("Desk:res=320x240,fps=30,vanish=5")
                                   << PreviewStatus::State::Disconnected
                                   << QString::fromUtf8("摄像头已断开连接，重新接上后画面会自动恢复");
    }

    // The last frame stayed on screen, looking live, until the next scan failed. After a
    // second without frames the preview says the camera stopped (or was unplugged), over
    // the picture dimmed; frames that come again take that away.
    void stoppedCameraIsToldInThePreview()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(PreviewStatus::State, state);
        QFETCH(QString, message);
        sdk.select(cameras);
        auto w = std::make_unique<CamMainWindow>(nullptr);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(waitFor([] { return sharedFrameSize() == QSize(320, 240); }));
        QVERIFY(waitFor([&] { return w->previewStatus().state() == state; }));
        QCOMPARE(w->previewStatus().message(), message);
        if (state == PreviewStatus::State::Disconnected) {
            // The stream is stopped at once; the last picture stays, dimmed, and told.
            QCOMPARE(sdk.calls("Cam_CameraCaptureStop").size(), 1);
            QCOMPARE(sharedFrameSize(), QSize(320, 240));
            return;
        }

        // A picture comes again; it is dimmed and told once nothing follows it.
        QImage picture(320, 240, QImage::Format_RGB888);
        picture.fill(QColor(200, 200, 200));
        QImage live;
        for (int attempt = 0; attempt < 5 && live.isNull(); ++attempt) {
            feedFrame(picture);
            QVERIFY(waitFor([&] { return w->previewStatus().state() == PreviewStatus::State::Live; }));
            QVERIFY(w->previewStatus().message().isEmpty());
            const QImage painted = ownPaint(*w);
            if (w->previewStatus().state() == PreviewStatus::State::Live) // still, on a slow machine
                live = painted;
        }
        QVERIFY(!live.isNull());
        QVERIFY(waitFor([&] { return w->previewStatus().state() == PreviewStatus::State::Stalled; }));
        const QImage told = ownPaint(*w);
        const QRect shown = w->previewArea();
        // Where the picture is, most of it is darker while the camera was told stopped.
        int darker = 0;
        int samples = 0;
        for (int y = shown.top(); y <= shown.bottom(); y += 4) {
            for (int x = shown.left(); x <= shown.right(); x += 4) {
                const int before = qGray(live.pixel(x, y));
                if (live.pixel(x, y) == qRgb(239, 239, 239) || before < 40)
                    continue; // the panel beside the picture; black stays black
                ++samples;
                darker += qGray(told.pixel(x, y)) * 10 < before * 8 ? 1 : 0;
            }
        }
        QVERIFY2(samples > 0 && darker > samples / 2, qPrintable(QString("%1 of %2").arg(darker).arg(samples)));
    }

    // Gone before the window is even up: no picture, no crash, a usable window.
    void cameraVanishesAtOnce()
    {
        sdk.select("Flaky:res=320x240,fps=30,vanish=1");
        ModalWatcher boxes;
        auto w = std::make_unique<CamMainWindow>(nullptr);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        framesSettled(*w);
        w->scanBtn->click();
        QVERIFY(filesIn(captures.path()).isEmpty());
        QTRY_COMPARE(boxes.seen.size(), 1); // the box does not block
        QVERIFY(w->listViewImagePath.isEmpty());
        w->rotateLeftBtn->click();
        QVERIFY(!w->grab().toImage().isNull());
        w.reset();
        QMutexLocker lock(&MutexCamDataBuffLock);
        QVERIFY(g_Camself == nullptr);
    }
};

QTEST_MAIN(TestFaultsVanish)
#include "tst_faults_vanish.moc"
