// What the capture window learns of its camera through the SDK's additions: messages by
// cause (only the permission one names the group or the udev rule, none chmod), new
// video nodes, the camera's own button (evdev) and the camera key, picture controls in
// the settings window and kept per camera; and, without the additions, nothing of it.
#include "camerabutton.h"
#include "cameracontrolspanel.h"
#include "cameracontrolstore.h"
#include "cameralink.h"
#include "cameramessages.h"
#include "cammainwindow.h"
#include "lensel.h"
#include "lenselextras.h"
#include "lenseljournal.h"
#include "modalwatcher.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "videonodewatcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// A made-up camera behind made-up additions: its controls, as the SDK would list them.
struct FakeCamera
{
    std::vector<CamControl> controls;
    std::vector<std::pair<int32_t, int64_t>> sets; // every set asked for, in order
    int cause = 0;
} g_camera;

CamControl control(int32_t id, int32_t kind, int64_t min, int64_t max, int64_t def, int64_t value)
{
    CamControl c {};
    c.id = id;
    c.kind = kind;
    c.minimum = min;
    c.maximum = max;
    c.step = 1;
    c.defaultValue = def;
    c.value = value;
    return c;
}

// A document camera's set at its defaults: automatics on.
std::vector<CamControl> documentCamera()
{
    CamControl mains = control(CAM_CTRL_POWERLINE, CAM_CTRL_CHOICE, 0, 60, 60, 60);
    mains.choiceCount = 3;
    mains.choices[0] = 0;
    mains.choices[1] = 50;
    mains.choices[2] = 60;
    return { control(CAM_CTRL_AUTOFOCUS, CAM_CTRL_SWITCH, 0, 1, 1, 1),
             control(CAM_CTRL_FOCUS, CAM_CTRL_RANGE, 0, 250, 0, 0),
             control(CAM_CTRL_AUTOEXPOSURE, CAM_CTRL_SWITCH, 0, 1, 1, 1),
             control(CAM_CTRL_EXPOSURE, CAM_CTRL_RANGE, 3, 2047, 250, 250), mains };
}

CamControl* controlOf(int32_t id)
{
    for (CamControl& c : g_camera.controls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

void markInactive()
{
    // A manual value is the automatic's while that is on.
    for (const auto& [manual, automatic] :
         { std::pair { CAM_CTRL_FOCUS, CAM_CTRL_AUTOFOCUS }, std::pair { CAM_CTRL_EXPOSURE, CAM_CTRL_AUTOEXPOSURE } }) {
        if (CamControl* m = controlOf(manual))
            m->inactive = controlOf(automatic) && controlOf(automatic)->value != 0;
    }
}

int64_t fakeControlCount(int64_t, int64_t* count)
{
    markInactive();
    *count = int64_t(g_camera.controls.size());
    return CAM_OK;
}

int64_t fakeControl(int64_t index, CamControl* c)
{
    if (index < 0 || index >= int64_t(g_camera.controls.size()))
        return CAM_ERR_INPUT;
    *c = g_camera.controls[size_t(index)];
    return CAM_OK;
}

int64_t fakeSetControl(int64_t, int32_t id, int64_t value)
{
    g_camera.sets.emplace_back(id, value);
    CamControl* c = controlOf(id);
    if (!c || value < c->minimum || value > c->maximum)
        return CAM_ERR_INPUT;
    c->value = value;
    return CAM_OK;
}

int64_t fakeIdentity(int64_t, char* out)
{
    std::strcpy(out, "Desk Visualiser|usb-0000:00:14.0-3|DV0041");
    return CAM_OK;
}

int64_t fakeLastCause(int32_t* code, char* text)
{
    *code = g_camera.cause;
    std::strcpy(text, g_camera.cause ? "made up" : "");
    return CAM_OK;
}

// The stream ended by itself with g_camera.cause (0: it runs).
int64_t fakeStreamState(int64_t* status, int32_t* code, char* text)
{
    *status = g_camera.cause ? CAM_ERR_IO : CAM_OK;
    *code = g_camera.cause;
    std::strcpy(text, "");
    return CAM_OK;
}

const LenselExtras& fakeExtras()
{
    static const LenselExtras extras([] {
        LenselExtras::Functions f;
        f.controlCount = fakeControlCount;
        f.control = fakeControl;
        f.setControl = fakeSetControl;
        f.identity = fakeIdentity;
        f.lastCause = fakeLastCause;
        f.streamState = fakeStreamState;
        return f;
    }());
    return extras;
}

// The events of one key: pressed, repeated, released, each with its report.
void writeKey(int fd, uint16_t code)
{
    std::vector<input_event> events;
    for (int32_t value : { 1, 2, 0 }) {
        input_event e {};
        e.type = EV_KEY;
        e.code = code;
        e.value = value;
        events.push_back(e);
        input_event syn {};
        syn.type = EV_SYN;
        events.push_back(syn);
    }
    const size_t bytes = events.size() * sizeof events[0];
    QCOMPARE(::write(fd, events.data(), bytes), ssize_t(bytes));
}

} // namespace

class TestCameraLink : public QObject
{
    Q_OBJECT

    LenselSession sdk;

private slots:
    void initTestCase() { quietPlatformNotes(); }

    void init()
    {
        g_camera = FakeCamera {};
        g_camera.controls = documentCamera();
        removeSettings();
    }
    void cleanup() { removeSettings(); }

    void messagesByCause_data()
    {
        QTest::addColumn<std::optional<int>>("cause");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy") << std::optional<int>(EBUSY) << QString::fromUtf8(kCameraBusyText);
        QTest::newRow("no bandwidth") << std::optional<int>(ENOSPC) << QString::fromUtf8(kNoBandwidthText);
        QTest::newRow("no permission") << std::optional<int>(EACCES) << QString::fromUtf8(kNoAccessText);
        QTest::newRow("not permitted") << std::optional<int>(EPERM) << QString::fromUtf8(kNoAccessText);
        QTest::newRow("unplugged") << std::optional<int>(ENODEV) << QString::fromUtf8(kCameraDisconnectedText);
        QTest::newRow("another cause") << std::optional<int>(EIO) << QString::fromUtf8(kNoStreamText);
        QTest::newRow("none told") << std::optional<int>() << QString::fromUtf8(kNoStreamText);
    }

    void messagesByCause()
    {
        QFETCH(std::optional<int>, cause);
        QFETCH(QString, text);
        const QString shown = streamFailureText(cause);
        QCOMPARE(shown, text);
        QVERIFY(!shown.contains("chmod"));
        // Only the permission message may point at the group or the udev rule.
        const bool permission = cause == EACCES || cause == EPERM;
        QCOMPARE(shown.contains("udev") || shown.contains("video 用户组"), permission);
    }

    void busyTextAsTheIssueHasIt()
    {
        QVERIFY(QString::fromUtf8(kCameraBusyText).startsWith("摄像头正被其他程序使用…"));
    }

    // The maker's library: none of the additions, nothing known, the window as before.
    void withoutTheAdditions()
    {
        const LenselExtras none { LenselExtras::Functions {} };
        QVERIFY(!none.lastCause());
        QVERIFY(!none.streamEnded());
        QCOMPARE(none.identity(0), QString());
        QCOMPARE(none.button(0), QString());
        QVERIFY(!none.hasControls());
        QVERIFY(none.controls(0).empty());
        QVERIFY(!none.setControl(0, CAM_CTRL_FOCUS, 1));
        CameraLink link(none);
        link.beginStarts();
        link.startFailed();
        QCOMPARE(link.startFailureText(), QString::fromUtf8(kNoStreamText));
        QVERIFY(!link.unplugged());
        QVERIFY(!link.waiting());
        CameraControlsPanel panel(none);
        panel.showCamera(0, QString());
        QVERIFY(!panel.hasRows());
        QVERIFY(panel.isHidden());
    }

    // The first failed start's cause is the one told, though others fail after it.
    void theFirstFailureIsTold()
    {
        CameraLink link(fakeExtras());
        link.beginStarts();
        g_camera.cause = EBUSY;
        link.startFailed();
        g_camera.cause = EACCES;
        link.startFailed();
        QCOMPARE(link.startFailureText(), QString::fromUtf8(kCameraBusyText));
        link.beginStarts();
        link.startFailed();
        QCOMPARE(link.startFailureText(), QString::fromUtf8(kNoAccessText));
    }

    // What became of the camera, for the bridge's pages: gone when unplugged, back at the
    // first start of it after that (not at others, nor another camera's), busy at each
    // start another program holds.
    void theCamerasFateIsTold()
    {
        CameraLink link(fakeExtras());
        QSignalSpy gone(&link, &CameraLink::cameraGone);
        QSignalSpy back(&link, &CameraLink::cameraBack);
        QSignalSpy busy(&link, &CameraLink::cameraBusy);
        link.started(1);
        g_camera.cause = EIO; // frames stopped, the camera still there
        QVERIFY(!link.unplugged());
        g_camera.cause = ENODEV;
        QVERIFY(link.unplugged());
        QCOMPARE(gone.count(), 1);
        QCOMPARE(gone.at(0).at(0).toInt(), 1);
        g_camera.cause = EACCES;
        link.startFailed(1);
        g_camera.cause = EBUSY;
        link.startFailed(1);
        link.startFailed(); // a start the window does not name
        QCOMPARE(busy.count(), 1);
        QCOMPARE(busy.at(0).at(0).toInt(), 1);
        QCOMPARE(back.count(), 0);
        g_camera.cause = 0;
        link.started(1);
        link.started(1);
        QCOMPARE(back.count(), 1);
        QCOMPARE(back.at(0).at(0).toInt(), 1);
        g_camera.cause = ENODEV;
        QVERIFY(link.unplugged());
        g_camera.cause = 0;
        link.started(0);
        QCOMPARE(back.count(), 1);
        QCOMPARE(gone.count(), 2);
    }

    void newVideoNodesAreTold()
    {
        QTemporaryDir dev;
        QFile(dev.filePath("video0")).open(QIODevice::WriteOnly);
        VideoNodeWatcher watcher(nullptr, dev.path());
        QSignalSpy appeared(&watcher, &VideoNodeWatcher::appeared);
        watcher.start();
        // Other nodes come and go without a word.
        QFile(dev.filePath("tty7")).open(QIODevice::WriteOnly);
        QFile(dev.filePath("video")).open(QIODevice::WriteOnly);
        QTest::qWait(3 * VideoNodeWatcher::settleMs);
        QCOMPARE(appeared.count(), 0);
        // A camera's node, new or back after it went.
        QFile(dev.filePath("video4")).open(QIODevice::WriteOnly);
        QTRY_COMPARE_WITH_TIMEOUT(appeared.count(), 1, 20000);
        QVERIFY(QFile::remove(dev.filePath("video0")));
        QTest::qWait(3 * VideoNodeWatcher::settleMs);
        QCOMPARE(appeared.count(), 1);
        QFile(dev.filePath("video0")).open(QIODevice::WriteOnly);
        QTRY_COMPARE_WITH_TIMEOUT(appeared.count(), 2, 20000);
        watcher.stop();
        QFile(dev.filePath("video2")).open(QIODevice::WriteOnly);
        QTest::qWait(3 * VideoNodeWatcher::settleMs);
        QCOMPARE(appeared.count(), 2);
    }

    // The button's input device as a pipe: each press of KEY_CAMERA is one capture, its
    // repeats and release none, another key none.
    void cameraButtonPresses()
    {
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("event5"));
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        CameraButton button;
        QSignalSpy pressed(&button, &CameraButton::pressed);
        QVERIFY(button.watch(dir.filePath("event5")));
        const int writer = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(writer >= 0);
        writeKey(writer, KEY_CAMERA);
        writeKey(writer, KEY_A);
        writeKey(writer, KEY_CAMERA);
        QTRY_COMPARE_WITH_TIMEOUT(pressed.count(), 2, 20000);
        QTest::qWait(100);
        QCOMPARE(pressed.count(), 2);
        // The device goes (unplugged): the button stops reading, without a busy loop.
        ::close(writer);
        QTRY_VERIFY_WITH_TIMEOUT(!button.watching(), 20000);
        // One that cannot be opened is no button.
        QVERIFY(!button.watch(dir.filePath("event9")));
        QVERIFY(!button.watch(QString()));
    }

    // The window: the camera key and the camera's own button each capture as Space does;
    // the button not while the window asks something (a box).
    void theCameraKeyAndButtonCapture()
    {
        QTemporaryDir captures;
        writeSettings({ { "FilePath", captures.path() }, { "FileFormat", "3" } });
        sdk.select("Desk:res=320x240,fps=30");
        CamMainWindow w(nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY_WITH_TIMEOUT(w.previewStatus().state() == PreviewStatus::State::Live, 20000);
        // No text of their own: keyClick would look for one.
        for (int key : { int(Qt::Key_Camera), int(Qt::Key_WebCam) })
            QTest::sendKeyEvent(QTest::Click, &w, Qt::Key(key), QString(), Qt::NoModifier);
        QCOMPARE(w.listViewImagePath.size(), 2);
        emit w.cameraLink()->buttonPressed();
        QCOMPARE(w.listViewImagePath.size(), 3);
        w.hide();
        emit w.cameraLink()->buttonPressed();
        QCOMPARE(w.listViewImagePath.size(), 3); // not while hidden
        Cam_CameraCaptureStop();
    }

    void controlRowsAsTheCameraHasThem()
    {
        CameraControlsPanel panel(fakeExtras());
        QSignalSpy rows(&panel, &CameraControlsPanel::rowsChanged);
        panel.showCamera(0, fakeExtras().identity(0));
        QVERIFY(panel.hasRows());
        QCOMPARE(rows.count(), 1);
        QVERIFY(panel.automatic(CAM_CTRL_AUTOFOCUS)->isChecked());
        QVERIFY(!panel.slider(CAM_CTRL_FOCUS)->isEnabled()); // auto-focus sets it
        QCOMPARE(panel.slider(CAM_CTRL_EXPOSURE)->maximum(), 2047);
        QVERIFY(!panel.automatic(CAM_CTRL_AUTOWHITEBALANCE)); // a camera without white balance
        QVERIFY(!panel.slider(CAM_CTRL_WHITEBALANCE));
        QCOMPARE(panel.mains()->count(), 3);
        QCOMPARE(panel.mains()->currentText(), QString("60 Hz"));
        QVERIFY(g_camera.sets.empty()); // showing them sets nothing

        // Without controls: no rows.
        g_camera.controls.clear();
        panel.showCamera(1, QString());
        QVERIFY(!panel.hasRows());
        QVERIFY(panel.isHidden());
    }

    // Applied at once; "恢复默认" gives every control its default; a close without saving
    // gives the camera what it had when shown; a save keeps what differs from the
    // defaults, by the camera's identity.
    void controlsAppliedRestoredRevertedKept()
    {
        writeSettings({});
        CameraControlsPanel panel(fakeExtras());
        const QString identity = fakeExtras().identity(0);
        panel.showCamera(0, identity);
        panel.automatic(CAM_CTRL_AUTOFOCUS)->setChecked(false);
        QCOMPARE(controlOf(CAM_CTRL_AUTOFOCUS)->value, 0);
        QVERIFY(panel.slider(CAM_CTRL_FOCUS)->isEnabled());
        panel.slider(CAM_CTRL_FOCUS)->setValue(120);
        QVERIFY(QMetaObject::invokeMethod(panel.slider(CAM_CTRL_FOCUS), "sliderReleased"));
        QCOMPARE(controlOf(CAM_CTRL_FOCUS)->value, 120);
        panel.mains()->setCurrentIndex(panel.mains()->findText("50 Hz"));
        QCOMPARE(controlOf(CAM_CTRL_POWERLINE)->value, 50);

        panel.revert();
        QCOMPARE(controlOf(CAM_CTRL_AUTOFOCUS)->value, 1);
        QCOMPARE(controlOf(CAM_CTRL_POWERLINE)->value, 60);
        QVERIFY(panel.automatic(CAM_CTRL_AUTOFOCUS)->isChecked());
        QCOMPARE(panel.mains()->currentText(), QString("60 Hz"));

        panel.automatic(CAM_CTRL_AUTOEXPOSURE)->setChecked(false);
        panel.slider(CAM_CTRL_EXPOSURE)->setValue(900);
        QVERIFY(QMetaObject::invokeMethod(panel.slider(CAM_CTRL_EXPOSURE), "sliderReleased"));
        panel.keep();
        QCOMPARE(CameraControlStore::read(identity),
                 (CameraControlStore::Values { { CAM_CTRL_AUTOEXPOSURE, 0 }, { CAM_CTRL_EXPOSURE, 900 } }));
        QSettings file(CCfgControl::settingsPath(), QSettings::IniFormat);
        QVERIFY(file.childGroups().contains("CameraControls"));
        QVERIFY(file.value("Settings/FilePath").isNull()); // the twelve keys untouched

        panel.defaults()->click();
        for (const CamControl& c : g_camera.controls)
            QCOMPARE(c.value, c.defaultValue);
        QVERIFY(panel.automatic(CAM_CTRL_AUTOEXPOSURE)->isChecked());
        panel.keep();
        QVERIFY(CameraControlStore::read(identity).isEmpty()); // defaults need no entry
    }

    // What a save kept is set again when the camera starts (plugged in again, it has its
    // own defaults back): automatics first, so that a manual value is not taken over.
    void keptControlsAreSetAtTheStart()
    {
        writeSettings({});
        CameraControlStore::write(fakeExtras().identity(0),
                                  { { CAM_CTRL_FOCUS, 80 }, { CAM_CTRL_AUTOFOCUS, 0 }, { CAM_CTRL_POWERLINE, 50 } });
        CameraLink link(fakeExtras());
        link.started(0);
        QCOMPARE(controlOf(CAM_CTRL_AUTOFOCUS)->value, 0);
        QCOMPARE(controlOf(CAM_CTRL_FOCUS)->value, 80);
        QCOMPARE(controlOf(CAM_CTRL_POWERLINE)->value, 50);
        QCOMPARE(g_camera.sets.front().first, CAM_CTRL_AUTOFOCUS);
        // Another camera (another identity) has nothing kept.
        CameraControlStore::write(fakeExtras().identity(0), {});
        g_camera.sets.clear();
        link.started(0);
        QVERIFY(g_camera.sets.empty());
    }
};

QTEST_MAIN(TestCameraLink)
#include "tst_cameralink.moc"
