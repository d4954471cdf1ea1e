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

#include <QPointer>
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

    void openingDisablesToolsAndShowsAModalWindow()
    {
        QTest::mouseClick(w->cutBtn, Qt::LeftButton); // crop off: the button must stay unpressed
        openSettings();
        for (QPushButton* b : toolButtons(*w))
            QVERIFY(!b->isEnabled());
        QVERIFY(w->bookBtn->isEnabled());
        QVERIFY(w->m_bIsPressSet);
        QVERIFY(w->m_bIsSet);
        QVERIFY(w->m_set);
        QVERIFY(!w->m_set->parent());
        QCOMPARE(w->m_set->windowModality(), Qt::WindowModal);
        QVERIFY(w->m_set->isVisible());
        QVERIFY(!w->m_set->m_bIsSaveData);
        QVERIFY(!w->cutBtn->isChecked());
    }

    void latestWindowLivesEarlierOnesGo()
    {
        openSettings();
        QPointer<SetWindow> first = w->m_set;
        first->close();
        w->UIIsShow(1, true);
        openSettings();
        QPointer<SetWindow> second = w->m_set;
        QVERIFY(second && second != first);
        QTRY_VERIFY(first.isNull()); // released once replaced
        QCoreApplication::processEvents();
        QVERIFY(!second.isNull());
        second->close();
        QCoreApplication::processEvents();
        QVERIFY(!second.isNull()); // the capture still reads it
        w.reset();
        QVERIFY(second.isNull()); // and it goes with the capture window
    }

    void secondOpeningKeepsTheOpenWindow()
    {
        openSettings();
        QPointer<SetWindow> first = w->m_set;
        SetWindowProbe(*first).resolutions()->setCurrentIndex(2); // a choice not saved yet
        openSettings();
        QPointer<SetWindow> second = w->m_set;
        QVERIFY(second && second != first);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(SetWindowProbe(*first).resolutions()->currentIndex(), 2);

        // Closed by the user, both go at the next opening; the newest one is read.
        first->close();
        second->close();
        openSettings();
        QTRY_VERIFY(first.isNull());
        QTRY_VERIFY(second.isNull());
        QVERIFY(w->m_set && w->m_set->isVisible());

        // One still open when the capture window goes goes with it.
        openSettings();
        QPointer<SetWindow> open = w->m_set;
        openSettings();
        w.reset();
        QVERIFY(open.isNull());
    }

    void openedWindowListsTheStoredCamerasSizes()
    {
        writeSettings({ { "DevName", "1" }, { "XResolution", "1600" }, { "YResolution", "1200" } });
        openSettings();
        SetWindowProbe p(*w->m_set);
        QCOMPARE(p.devices()->currentIndex(), 1);
        QCOMPARE(SetWindowProbe::items(p.resolutions()), (QStringList { "1280x960", "1600x1200" }));
        QCOMPARE(p.resolutions()->currentText(), QString("1600x1200"));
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
