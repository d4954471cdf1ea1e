// The capture window's side of the settings: opening a settings window and applying
// what it saved (the stream restart as the SDK sees it).
#include "cammainwindow.h"
#include "framefeed.h"
#include "lenseljournal.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "setwindow.h"
#include "setwindowprobe.h"
#include "titlebar.h"
#include "windowfixture.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

QList<QPushButton*> toolButtons(CamMainWindow& w)
{
    return { w.scanBtn, w.cutBtn, w.rotateLeftBtn, w.rotateRightBtn, w.oneTOneBtn, w.zoomInBtn, w.zoomOutBtn };
}

} // namespace

class TestApplyFromWindow : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    std::unique_ptr<CamMainWindow> w;

    void openSettings() { QTest::mouseClick(w->m_titleBar->m_pButtonSet, Qt::LeftButton); }

    // What a save leaves in the latest window, without the window's own save path.
    void saved(int device, int width, int height)
    {
        w->m_set->m_bIsSaveData = true;
        w->m_set->m_nDevIndex = device;
        w->m_set->m_nWdith = width;
        w->m_set->m_nHeight = height;
        w->m_set->m_nFormat = 0;
        w->m_set->close();
    }

private slots:
    void initTestCase() { quietPlatformNotes(); }
    void init()
    {
        removeSettings();
        w = makeWindow(sdk, "A:res=1600x1200/1600x900/640x1200/640x480,fps=60;B:res=1280x960/1600x1200,fps=60");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup()
    {
        w.reset();
        removeSettings();
    }

    // A window of the capture window's own (kept above it, gone with it), not modal: the
    // rest of the capture window stays usable, but not its upload.
    void openingDisablesToolsAndUpload()
    {
        QTest::mouseClick(w->cutBtn, Qt::LeftButton); // crop off: the button must stay unpressed
        w->ShowCommitButton(true);
        openSettings();
        for (QPushButton* b : toolButtons(*w))
            QVERIFY(!b->isEnabled());
        QVERIFY(!w->saveBtn->isEnabled());
        QVERIFY(w->bookBtn->isEnabled());
        QVERIFY(w->m_bIsPressSet);
        QVERIFY(w->m_bIsSet);
        QVERIFY(w->m_set);
        QCOMPARE(w->m_set->parent(), w.get());
        QVERIFY(w->m_set->isWindow());
        QVERIFY(QTest::qWaitForWindowExposed(w->m_set));
        QCOMPARE(w->m_set->windowHandle()->transientParent(), w->windowHandle());
        QCOMPARE(w->m_set->windowModality(), Qt::NonModal);
        QVERIFY(!w->m_set->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(w->m_set->isVisible());
        QVERIFY(!w->m_set->m_bIsSaveData);
        QVERIFY(!w->cutBtn->isChecked());

        SetWindowProbe(*w->m_set).title()->m_pButtonClose->click();
        QVERIFY(w->saveBtn->isEnabled());
        openSettings();
        SetWindowProbe(*w->m_set).save()->click();
        QVERIFY(w->saveBtn->isEnabled());
    }

    // Opened over the capture window, wherever that is.
    void opensOverTheCaptureWindow()
    {
        w->move(40, 30);
        openSettings();
        const QRect over = w->frameGeometry();
        const QRect set = w->m_set->frameGeometry();
        const QRect room = w->screen()->availableGeometry();
        // Centred across it; not above the screen's top (the offscreen screen is lower
        // than the window).
        QVERIFY2(qAbs(set.center().x() - over.center().x()) <= 1, qPrintable(QString::number(set.center().x())));
        QCOMPARE(set.top(), qMax(room.top(), over.center().y() - set.height() / 2));
        QCOMPARE(w->m_set->windowTitle(), QString::fromUtf8("设置"));
    }

    // A second click on the gear opens no second window: the open one comes to the front,
    // with the choices made in it so far.
    void secondOpeningRaisesTheOpenWindow()
    {
        openSettings();
        QPointer<SetWindow> first = w->m_set;
        SetWindowProbe(*first).resolutions()->setCurrentIndex(2); // a choice not saved yet
        openSettings();
        QCOMPARE(w->m_set, first.data());
        QVERIFY(first->isVisible());
        QCOMPARE(SetWindowProbe(*first).resolutions()->currentIndex(), 2);
        int windows = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            windows += qobject_cast<SetWindow*>(top) && top->isVisible() ? 1 : 0;
        QCOMPARE(windows, 1);
    }

    void latestWindowLivesEarlierOnesGo()
    {
        openSettings();
        QPointer<SetWindow> first = w->m_set;
        SetWindowProbe(*first).save()->click(); // what captures take from now on
        openSettings();
        QPointer<SetWindow> second = w->m_set;
        QVERIFY(second && second != first);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first); // the saved one stays while the new one is undecided
        SetWindowProbe(*second).title()->m_pButtonClose->click();
        openSettings();
        QPointer<SetWindow> third = w->m_set;
        QTRY_VERIFY(second.isNull()); // closed without saving: released at the next opening
        QVERIFY(first);
        SetWindowProbe(*third).save()->click();
        QTRY_VERIFY(first.isNull()); // replaced by a newer save
        QVERIFY(third);
        w.reset();
        QVERIFY(third.isNull()); // and the last goes with the capture window
    }

    // The window shows the camera and size that stream (here the stored ones).
    void openedWindowListsTheStreamingCamerasSizes()
    {
        w.reset();
        writeSettings({ { "DevName", "1" }, { "XResolution", "1600" }, { "YResolution", "1200" } });
        w = makeWindow(sdk, "A:res=1600x1200/1600x900/640x1200/640x480,fps=60;B:res=1280x960/1600x1200,fps=60");
        w->show();
        openSettings();
        SetWindowProbe p(*w->m_set);
        QCOMPARE(p.devices()->currentIndex(), 1);
        QCOMPARE(SetWindowProbe::items(p.resolutions()), (QStringList { "1280x960", "1600x1200" }));
        QCOMPARE(p.resolutions()->currentText(), QString("1600x1200"));
    }

    void showsTheStreamAndSavesOnlyWhatChanged_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<QString>("stored"); // DevName XResolution YResolution
        QTest::addColumn<int>("device"); // what streams
        QTest::addColumn<QString>("size");
        QTest::newRow("the stored camera busy")
            << QByteArray("A:busy,res=1600x1200;B:res=1280x960/1600x1200,fps=60") << "0 1600 1200" << 1 << "1600x1200";
        QTest::newRow("a stored size the camera lacks")
            << QByteArray("A:res=1600x1200/640x480,fps=60") << "0 3264 2448" << 0 << "1600x1200";
    }

    // Start-up fell back to another camera or size: the settings show what streams, and a
    // save of the image type alone neither switches the stream nor forgets the stored ones.
    void showsTheStreamAndSavesOnlyWhatChanged()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(QString, stored);
        QFETCH(int, device);
        QFETCH(QString, size);
        const QStringList keys = stored.split(' ');
        w.reset();
        writeSettings({ { "DevName", keys[0] }, { "XResolution", keys[1] }, { "YResolution", keys[2] } });
        w = makeWindow(sdk, cameras);
        w->show();
        QCOMPARE(w->m_nCurDev, device);
        QTRY_VERIFY(sharedFrameSize().isValid());

        openSettings();
        SetWindowProbe p(*w->m_set);
        QCOMPARE(p.devices()->currentIndex(), device);
        QCOMPARE(p.resolutions()->currentText(), size);
        p.image().type()->setCurrentIndex(3);
        const int mark = sdk.mark();
        p.save()->click();
        QVERIFY(callsNamed(sdk.since(mark), "Cam_CameraCaptureStop").isEmpty());
        QCOMPARE(w->m_nCurDev, device);
        const QMap<QString, QString> file = readSettings();
        QCOMPARE(file.value("FileFormat"), QString("3"));
        QCOMPARE(QStringList({ file.value("DevName"), file.value("XResolution"), file.value("YResolution") }), keys);

        // A camera chosen in the window is saved as chosen.
        openSettings();
        SetWindowProbe again(*w->m_set);
        again.resolutions()->setCurrentIndex(again.resolutions()->count() - 1);
        const QString chosen = again.resolutions()->currentText();
        again.save()->click();
        QCOMPARE(readSettings().value("XResolution") + "x" + readSettings().value("YResolution"), chosen);
    }

    // Web mode's close button hides the capture window: an open settings window goes with
    // it, unsaved, and the next page finds the window as it was.
    void settingsGoWithTheCaptureWindow()
    {
        w->ShowCommitButton(true);
        openSettings();
        QPointer<SetWindow> set = w->m_set;
        SetWindowProbe(*set).image().type()->setCurrentIndex(3); // chosen, never saved
        QTest::mouseClick(w->m_titleBar->m_pButtonClose, Qt::LeftButton); // web mode: hides
        QVERIFY(!w->isVisible());
        QVERIFY(set && !set->isVisible());
        QVERIFY(!set->m_bIsSaveData);
        QVERIFY(!readSettings().contains("FileFormat")); // nothing written
        QVERIFY(w->scanBtn->isEnabled());
        QVERIFY(w->saveBtn->isEnabled());
        w->show();
        openSettings();
        QVERIFY(w->m_set && w->m_set->isVisible());
    }

    void applying_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QStringList>("calls");
        const auto restart = [](int d, int w, int h) {
            return QStringList { "Cam_CameraCaptureStop()",
                                 "Cam_SetAutoCrop(1)",
                                 QString("Cam_GetCameraFormatCount(%1,2)").arg(d),
                                 QString("Cam_SetCameraResolution(%1,%2,%3)").arg(d).arg(w).arg(h),
                                 QString("Cam_SetCameraFormat(%1,0)").arg(d),
                                 QString("Cam_CameraCaptureStart(%1)").arg(d) };
        };
        QTest::newRow("same camera and size") << 0 << QSize(1600, 1200) << true << QStringList();
        QTest::newRow("only the height") << 0 << QSize(1600, 900) << true << restart(0, 1600, 900);
        QTest::newRow("only the width") << 0 << QSize(640, 1200) << true << restart(0, 640, 1200);
        QTest::newRow("other camera") << 1 << QSize(1600, 1200) << true << restart(1, 1600, 1200);
        QTest::newRow("closed without saving") << 1 << QSize(640, 480) << false << QStringList();
    }

    void applying()
    {
        QFETCH(int, device);
        QFETCH(QSize, size);
        QFETCH(bool, saved);
        QFETCH(QStringList, calls);
        openSettings();
        QTRY_VERIFY(sharedFrameSize().isValid());
        sdk.clear();
        this->saved(device, size.width(), size.height());
        w->m_set->m_bIsSaveData = saved;
        w->ReshUI();
        QCOMPARE(briefs(sdk.calls()), calls);
        for (QPushButton* b : toolButtons(*w))
            QVERIFY(b->isEnabled());
        QVERIFY(w->cutBtn->isChecked());
        const bool restarted = !calls.isEmpty();
        QCOMPARE(w->m_nCurDev, restarted ? device : 0);
        QCOMPARE(QSize(w->m_nMaxWidth, w->m_nMaxHeight), restarted ? size : QSize(1600, 1200));
        if (restarted) {
            // The old frame went with the restart; the new stream brings one of the new size.
            QTRY_COMPARE(sharedFrameSize(), size);
            // A second apply of the values just applied restarts nothing.
            sdk.clear();
            w->ReshUI();
            QVERIFY(sdk.calls().isEmpty());
        }
    }

    void restartKeepsTheUsersCropChoice()
    {
        QTest::mouseClick(w->cutBtn, Qt::LeftButton); // off
        openSettings();
        saved(0, 640, 480);
        sdk.clear();
        w->ReshUI();
        QCOMPARE(intArgs(sdk.calls("Cam_SetAutoCrop").first()), QList<qint64>({ 1 }));
        QVERIFY(!w->cutBtn->isChecked());
        QTemporaryDir scans;
        w->m_set->qFile = scans.path();
        QTest::mouseClick(w->scanBtn, Qt::LeftButton);
        QCOMPARE(sdk.lastParam().value("nCropType").toInt(), 0);
        QCOMPARE(briefs(sdk.calls("Cam_SetCameraResolution")).last(), QString("Cam_SetCameraResolution(0,640,480)"));
    }
};

QTEST_MAIN(TestApplyFromWindow)
#include "tst_cammainwindow_settings.moc"
