// The settings window's camera controls on a V4L2 camera (the SDK over the scripted
// device): rows for what the shown camera offers, applied to it at once, kept for it by
// its identity on a save (beside DevName, its DevId), given back on a close without
// saving, set again when the camera starts; none for a camera without controls.
#include "cameracontrolspanel.h"
#include "cammainwindow.h"
#include "lensel.h"
#include "quietlog.h"
#include "sdk.h"
#include "settingsfile.h"
#include "setwindow.h"
#include "setwindowprobe.h"
#include "v4l2backend.h"
#include "v4l2test.h"

#include <QCheckBox>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <linux/videodev2.h>

#include <memory>

namespace {

// Name, bus and serial of the first device in machine(), joined by "|"; a change to any of the
// three there has to be made here too.
const char* const kIdentity = "Desk Visualiser|usb-0000:00:14.0-3|DV0041";

// Each call builds new devices with their controls at their starting values, so a second call
// stands for plugging the cameras in again. Only video0 is given controls.
std::shared_ptr<lensel::V4l2FakeIo> machine()
{
    auto io = std::make_shared<lensel::V4l2FakeIo>();
    auto desk = v4l2test::camera("video0", "Desk Visualiser");
    desk.bus = "usb-0000:00:14.0-3";
    desk.serial = "DV0041";
    desk.controls = v4l2test::uvcControls();
    io->addDevice(desk);
    auto plain = v4l2test::camera("video2", "Plain Camera");
    plain.bus = "usb-0000:00:14.0-9";
    io->addDevice(plain);
    return io;
}

// The backend shares io with the test, which can so read back what the SDK set on the device. The
// Sdk instance is process-wide, hence the plain reload() in cleanup().
void useMachine(const std::shared_ptr<lensel::V4l2FakeIo>& io)
{
    std::vector<std::unique_ptr<lensel::CameraBackend>> backends;
    backends.push_back(std::make_unique<lensel::V4l2Backend>(io));
    lensel::Sdk::instance().reload(std::move(backends));
}

} // namespace

class TestCameraControls : public QObject
{
    Q_OBJECT

    std::shared_ptr<lensel::V4l2FakeIo> io;
    std::unique_ptr<CamMainWindow> w;

    // Dereferences m_set, so openSettings() has to come first.
    CameraControlsPanel* panel() const { return w->m_set->findChild<CameraControlsPanel*>(); }
    void openSettings() { QTest::mouseClick(w->m_titleBar->m_pButtonSet, Qt::LeftButton); }

private slots:
    void initTestCase() { quietPlatformNotes(); }

    void init()
    {
        // Written before the window is built, because its constructor already starts the camera
        // from these settings.
        writeSettings({ { "DevName", "0" }, { "XResolution", "640" }, { "YResolution", "480" } });
        io = machine();
        useMachine(io);
        w = std::make_unique<CamMainWindow>(nullptr);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup()
    {
        // The window goes first, so that it does not outlive the backends it works on.
        w.reset();
        lensel::Sdk::instance().reload();
        removeSettings();
    }

    void rowsAppliedKeptAndSetAgain()
    {
        openSettings();
        QVERIFY(w->m_set);
        CameraControlsPanel* p = panel();
        QVERIFY(p && p->hasRows());
        // In the column right after the resolution row.
        SetWindowProbe probe(*w->m_set);
        QCOMPARE(probe.column()->indexOf(p), probe.column()->indexOf(probe.resolutions()->parentWidget()) + 1);

        // Auto-focus goes off first: while it is on, the focus value belongs to the camera.
        p->automatic(CAM_CTRL_AUTOFOCUS)->setChecked(false);
        QCOMPARE(io->control("video0", V4L2_CID_FOCUS_AUTO), 0); // at once
        p->slider(CAM_CTRL_FOCUS)->setValue(120);
        // setValue() does not emit sliderReleased, which ends a real drag, so the signal is raised
        // by hand.
        QVERIFY(QMetaObject::invokeMethod(p->slider(CAM_CTRL_FOCUS), "sliderReleased"));
        QCOMPARE(io->control("video0", V4L2_CID_FOCUS_ABSOLUTE), 120);
        // Has to be registered before the click that logs it; the test also fails if no such
        // message comes.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("value is .*"));
        probe.save()->click();

        QCOMPARE(readSettings().value("DevId"), QString::fromUtf8(kIdentity));
        QSettings file(CCfgControl::settingsPath(), QSettings::IniFormat);
        file.beginGroup("CameraControls");
        QCOMPARE(file.childGroups().size(), 1);
        // The camera's group is taken by position, not by name; the size check above makes first()
        // valid and shows that no other camera got an entry.
        file.beginGroup(file.childGroups().first());
        QCOMPARE(file.value("AutoFocus").toString(), QString("0"));
        QCOMPARE(file.value("Focus").toString(), QString("120"));
        file.endGroup();
        file.endGroup();

        // Plugged in again, the camera has its own defaults back: the next start sets what
        // was kept.
        w.reset();
        io = machine();
        useMachine(io);
        // Shows that the new device starts with auto-focus on, so the 0 below can only come from
        // the kept settings.
        QCOMPARE(io->control("video0", V4L2_CID_FOCUS_AUTO), 1);
        w = std::make_unique<CamMainWindow>(nullptr);
        QCOMPARE(io->control("video0", V4L2_CID_FOCUS_AUTO), 0);
        QCOMPARE(io->control("video0", V4L2_CID_FOCUS_ABSOLUTE), 120);
    }

    void closedWithoutSavingGivesTheCameraBackWhatItHad()
    {
        openSettings();
        CameraControlsPanel* p = panel();
        QVERIFY(p && p->hasRows());
        p->automatic(CAM_CTRL_AUTOEXPOSURE)->setChecked(false);
        // This control is a menu, not a 0/1 switch: unchecked is V4L2_EXPOSURE_MANUAL (1), checked
        // is V4L2_EXPOSURE_APERTURE_PRIORITY (3).
        QCOMPARE(io->control("video0", V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
        w->m_set->discard();
        QCOMPARE(io->control("video0", V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
        // init() writes no DevId, so finding one would mean that discard() had saved.
        QVERIFY(!readSettings().contains("DevId"));
    }

    void noRowsForACameraWithout()
    {
        openSettings();
        SetWindowProbe probe(*w->m_set);
        CameraControlsPanel* p = panel();
        QVERIFY(p && p->hasRows());
        probe.devices()->setCurrentIndex(1);
        QVERIFY(!p->hasRows());
        // -1 means the panel has left the column altogether, not merely been hidden. The same
        // panel object must survive the switch, as p is used again below.
        QCOMPARE(probe.column()->indexOf(p), -1);
        probe.devices()->setCurrentIndex(0);
        QVERIFY(p->hasRows());
        QVERIFY(probe.column()->indexOf(p) > 0);
    }
};

QTEST_MAIN(TestCameraControls)
#include "tst_cameracontrols.moc"
