// Hands-free capture in the capture window, on a virtual camera whose scene the test
// changes through a scene script: pages laid down, held still, taken away. And the keys.
#include "armedmark.h"
#include "cammainwindow.h"
#include "framefeed.h"
#include "handsfreecapture.h"
#include "lensel.h"
#include "lenseljournal.h"
#include "previewrenderer.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "setwindow.h"
#include "titlebar.h"
#include "windowfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
// Generous: a sanitizer build on two busy cores still gets there.
constexpr int kCaptureTimeoutMs = 30000;
} // namespace

class TestHandsFree : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CamMainWindow> w;

    QString script() const { return dir->filePath("scene.txt"); }

    // What lies under the camera from now on: a whole new file renamed over the old one.
    void lay(const QByteArray& view)
    {
        const QString part = script() + ".part";
        QFile f(part);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(view + "\n");
        f.close();
        QVERIFY(::rename(QFile::encodeName(part).constData(), QFile::encodeName(script()).constData()) == 0);
    }

    void start(const QByteArray& firstView, bool handsFree)
    {
        lay(firstView);
        QMap<QString, QString> settings { { "FilePath", dir->filePath("scans") },
                                          { "DevName", "0" },
                                          { "XResolution", "640" },
                                          { "YResolution", "480" } };
        if (handsFree)
            settings.insert("bAutoCapture", "1");
        writeSettings(settings);
        w = makeWindow(sdk, "Desk Camera:res=640x480,script=" + QFile::encodeName(script()));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    int captures() const { return sdk.calls("Cam_CameraCaptureFile").size(); }

    // Lets the watcher look at `frames` more frames (at 15 a second: frames / 15 seconds).
    void watchFrames(int frames)
    {
        QSignalSpy analysed(w->handsFree(), &HandsFreeCapture::frameAnalysed);
        QTRY_VERIFY_WITH_TIMEOUT(analysed.count() >= frames, kCaptureTimeoutMs);
    }

    // Lets `frames` more camera frames arrive, analysed or not.
    void cameraFrames(int frames)
    {
        qint64 last = 0;
        int seen = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QMutexLocker lock(&MutexCamDataBuffLock);
                if (g_Camimage && g_Camimage->cacheKey() != last) {
                    last = g_Camimage->cacheKey();
                    ++seen;
                }
                return seen > frames;
            }(),
            kCaptureTimeoutMs);
    }

    void waitForCaptures(int n) { QTRY_COMPARE_WITH_TIMEOUT(captures(), n, kCaptureTimeoutMs); }

private slots:
    void initTestCase() { quietPlatformNotes(); }
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        w.reset();
        removeSettings();
    }

    void onePerNewPage()
    {
        start("empty", true);
        QVERIFY(w->handsFree()->isOn());
        double highest = 0;
        connect(w->handsFree(), &HandsFreeCapture::frameAnalysed, this,
                [&] { highest = std::max(highest, w->handsFree()->armedProgress().value_or(-1)); });
        watchFrames(30);
        QCOMPARE(captures(), 0); // the empty desk is not a page

        for (int page : { 2, 3, 4 }) {
            highest = 0;
            lay("page " + QByteArray::number(page));
            waitForCaptures(page - 1);
            QVERIFY2(highest > 0.5, "the ring filled before the capture");
            watchFrames(30);
            QCOMPARE(captures(), page - 1); // held still after its capture: once only
            lay("empty"); // taken away
            watchFrames(30);
            QCOMPARE(captures(), page - 1);
        }
        // The same path as a click: numbered, in the folder, listed, cropped.
        const QString scans = dir->filePath("scans");
        QCOMPARE(w->listViewImagePath,
                 (QStringList { scans + "/image_001.jpg", scans + "/image_002.jpg", scans + "/image_003.jpg" }));
        QCOMPARE(w->listViewModel->rowCount(), 3);
        for (const QString& path : w->listViewImagePath)
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
        QCOMPARE(sdk.lastParam().value("nCropType").toInt(), 1);
    }

    void noneWhileTheSceneKeepsMoving()
    {
        start("empty", true);
        watchFrames(5);
        lay("moving 2");
        watchFrames(45);
        QCOMPARE(captures(), 0);
        lay("page 2"); // put down at last
        waitForCaptures(1);
    }

    void noneForAPageTakenBefore()
    {
        start("empty", true);
        watchFrames(5); // the desk seen first, so that page 2 is new
        lay("page 2");
        waitForCaptures(1);
        lay("moving 2");
        watchFrames(10);
        lay("page 2"); // the same page back where it was
        watchFrames(45);
        QCOMPARE(captures(), 1);
    }

    void noneWhileSettingsAreOpen()
    {
        start("empty", true);
        watchFrames(5);
        QTest::mouseClick(w->m_titleBar->m_pButtonSet, Qt::LeftButton);
        QVERIFY(w->m_set && w->m_set->isVisible());
        QVERIFY(!w->handsFree()->armedProgress()); // no ring behind the settings
        lay("page 2");
        watchFrames(45);
        QCOMPARE(captures(), 0);
        // Closed without saving: the page lying there now is taken.
        w->m_set->findChild<TitleBar*>()->m_pButtonClose->click();
        waitForCaptures(1);
    }

    // The bridge's window stays hidden between pages: frames are not looked at then, and
    // a page laid down meanwhile is taken once the window shows again.
    void nothingLookedAtWhileHidden()
    {
        start("empty", true);
        watchFrames(5);
        w->hide();
        lay("page 2");
        // What was under way when it hid (a frame being looked at, one waiting, their
        // answers queued for a busy GUI thread) still comes in; nothing after it.
        cameraFrames(15);
        QSignalSpy analysed(w->handsFree(), &HandsFreeCapture::frameAnalysed);
        cameraFrames(30);
        QCOMPARE(analysed.count(), 0);
        QCOMPARE(captures(), 0);
        w->show();
        waitForCaptures(1);
    }

    void offWithoutTheKey()
    {
        start("empty", false); // a file from before hands-free capture: no bAutoCapture
        QVERIFY(!w->handsFree()->isOn());
        QVERIFY(!w->handsFree()->armedProgress());
        lay("page 2");
        cameraFrames(45);
        QCOMPARE(captures(), 0);
    }

    void ringOverThePicture()
    {
        start("page 1", true);
        cameraFrames(2);
        // Both paintings of the same frame: a new one in between would differ in its
        // frame counter.
        Cam_CameraCaptureStop();
        const QImage armed = ownPaint(*w);
        w->handsFree()->setOn(false);
        const QImage plain = ownPaint(*w);
        QVERIFY(w->handsFree()->armedProgress() == std::nullopt);
        // Only the mark's corner of the picture differs.
        const QRect picture
            = PreviewRenderer::targetRect(QSize(640, 480), w->previewArea(), w->nVideoScaleSize, w->nRotate)
                  .intersected(w->rect());
        const QRect mark = ArmedMark::place(picture);
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < armed.height(); ++y)
            for (int x = 0; x < armed.width(); ++x)
                if (armed.pixel(x, y) != plain.pixel(x, y))
                    ++(mark.contains(x, y) ? inside : outside);
        QVERIFY2(inside > mark.width() * mark.height() / 4, qPrintable(QString::number(inside)));
        QCOMPARE(outside, 0);
    }

    void keysCapture()
    {
        start("page 1", false);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(w->scanBtn->toolTip().contains(QString::fromUtf8("空格")));
        QVERIFY(w->scanBtn->toolTip().contains(QString::fromUtf8("回车")));
        QVERIFY(w->saveBtn->toolTip().contains("Ctrl"));

        w->rotateLeftBtn->setFocus(); // a focused button does not swallow Space
        QTest::keyClick(w.get(), Qt::Key_Space);
        QCOMPARE(captures(), 1);
        QCOMPARE(w->nRotate, 0.0);
        QTest::keyClick(w.get(), Qt::Key_Return);
        QTest::keyClick(w.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(captures(), 3);
        QCOMPARE(w->listViewImagePath.size(), 3);

        w->UIIsShow(1, false); // controls off: the keys do nothing
        QTest::keyClick(w.get(), Qt::Key_Space);
        QCOMPARE(captures(), 3);
        w->UIIsShow(1, true);

        // Desktop mode: no upload button, and Ctrl+Return does not close the window.
        QSignalSpy committed(w.get(), &CamMainWindow::commitend);
        QTest::keyClick(w.get(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(committed.count(), 0);
        QVERIFY(w->isVisible());
        QCOMPARE(captures(), 3);
    }

    void keysOnTheFocusedCropButtonOnlyCapture_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }

    // Crop clicked off and on keeps the focus: a key's press is the scan's shortcut, and
    // its release went on to the crop button, which switched auto-crop off.
    void keysOnTheFocusedCropButtonOnlyCapture()
    {
        QFETCH(int, key);
        start("page 1", false);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::mouseClick(w->cutBtn, Qt::LeftButton);
        QTest::mouseClick(w->cutBtn, Qt::LeftButton);
        w->cutBtn->setFocus();
        QVERIFY(w->cutBtn->isChecked());
        const int toggles = sdk.calls("Cam_SetAutoCrop").size();

        for (int n = 1; n <= 2; ++n) {
            QTest::keyClick(w->cutBtn, Qt::Key(key)); // where a key goes: the focused widget
            QCOMPARE(captures(), n);
            QCOMPARE(sdk.lastParam().value("nCropType").toInt(), 1);
            QCOMPARE(w->m_nCropIndex % 2, 1);
            QVERIFY(w->cutBtn->isChecked());
        }
        QCOMPARE(sdk.calls("Cam_SetAutoCrop").size(), toggles);

        // Nor does the look go with the focus.
        QTest::mouseClick(w->imgListView->viewport(), Qt::LeftButton);
        QVERIFY(!w->cutBtn->hasFocus());
        QVERIFY(w->cutBtn->isChecked());
    }

    void ctrlReturnUploadsInWebMode()
    {
        start("page 1", false);
        w->ShowCommitButton(true);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QSignalSpy committed(w.get(), &CamMainWindow::commitend);
        QTest::keyClick(w.get(), Qt::Key_Space);
        QCOMPARE(captures(), 1);
        QTest::keyClick(w.get(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(committed.count(), 1);
        QVERIFY(w->m_bIsCommit);
        QVERIFY(w->isHidden());
    }
};

QTEST_MAIN(TestHandsFree)
#include "tst_handsfree.moc"
