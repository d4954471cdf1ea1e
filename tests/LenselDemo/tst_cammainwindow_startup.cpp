// Start-up of the capture window: cameras, stored choices, failure boxes, and the end.
#include "cammainwindow.h"
#include "framefeed.h"
#include "lenseljournal.h"
#include "modalwatcher.h"
#include "quietlog.h"
#include "settingsfile.h"

#include <QTextCodec>
#include <QtTest>

#include <memory>

using Settings = QMap<QString, QString>;
// Lets the map be a test data column. The alias is needed because the comma in QMap<QString,
// QString> would split the macro's single argument in two.
Q_DECLARE_METATYPE(Settings)

namespace {
// The box texts stay raw UTF-8 because QTest::ignoreMessage takes a const char*, while comparisons
// with a box's text go through QString::fromUtf8.
const char* const kNoCamera = "请正确连接扫描仪！";
// Group membership or the package's udev rule, never opening the devices to everyone.
const char* const kNoPermission = "没有打开摄像头的权限。请把当前用户加入 video 用户组（sudo adduser \"$USER\" video，"
                                  "然后重新登录），或安装本软件附带的 udev 规则。";
const char* const kBusy = "摄像头正被其他程序使用…\n请关闭正在使用摄像头的程序（例如视频通话软件）后重试。";
// Marker meaning "no settings file at all", recognised by value in start() and never written to
// disk. It differs from an empty Settings(), which goes through writeSettings().
const Settings kNoFile { { "<none>", "" } };
} // namespace

// Start-up happens inside the CamMainWindow constructor, so a test first puts settings and cameras
// in place through start(), then compares the window's fields and any failure boxes with the SDK
// calls recorded in the session.
class TestStartup : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    // Declared after sdk so that it is destroyed first, as closing the window can still call into
    // the SDK.
    std::unique_ptr<CamMainWindow> w;

    // Pass a ModalWatcher to inspect the boxes afterwards. Call this once per test: reset() builds
    // the new window before deleting an old one, so a second call would have two alive at once.
    void start(const QByteArray& cameras, const Settings& settings, ModalWatcher* boxes = nullptr)
    {
        if (settings == kNoFile)
            removeSettings();
        else
            writeSettings(settings);
        // Both the settings and the cameras must be set before the window is constructed, since
        // the constructor reads them.
        sdk.select(cameras);
        std::unique_ptr<ModalWatcher> own;
        // A failure box appears while the constructor runs, so some watcher has to exist by then,
        // even for tests that don't look at the boxes.
        if (!boxes) {
            own.reset(new ModalWatcher);
            boxes = own.get();
        }
        w.reset(new CamMainWindow(nullptr));
    }

private slots:
    void initTestCase() { quietPlatformNotes(); }
    // Runs after each data row, also after a failed check, so no window or stored choice leaks
    // into the next row.
    void cleanup()
    {
        w.reset();
        removeSettings();
    }

    void startUp_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<Settings>("settings");
        // An empty box text stands for a successful start; any other text is the one box expected.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<int>("device");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("resolutions");

        // Both cameras have 640x480 but differ in their first size, and only B has 1280x960, so a
        // row's result shows which camera and which size rule was used.
        const QByteArray two = "A:res=1920x1080/640x480;B:res=1280x960/640x480";
        const QStringList twoNames { "A", "B" };
        const QStringList dev0 { "1920x1080", "640x480" };
        QTest::newRow("no camera") << QByteArray() << kNoFile << QString::fromUtf8(kNoCamera) << QStringList() << -1
                                   << QSize(0, 0) << QStringList();
        // Refused cameras still appear in the name list; only the device (-1), the size and the
        // resolutions stay unset.
        QTest::newRow("every camera refused")
            << QByteArray("A:denied;B:denied") << kNoFile << QString::fromUtf8(kNoPermission) << twoNames << -1
            << QSize(0, 0) << QStringList();
        // A camera described without res= offers the seven sizes listed here, and the first,
        // 3264x2448, is taken. One refused camera among several raises no box.
        QTest::newRow("one of two refused")
            << QByteArray("Desk Camera;Spare:denied,res=1920x1080/640x480") << kNoFile << QString()
            << QStringList { "Desk Camera", "Spare" } << 0 << QSize(3264, 2448)
            << QStringList { "3264x2448", "2592x1944", "2048x1536", "1600x1200", "1280x960", "1024x768", "640x480" };
        QTest::newRow("no settings file") << two << kNoFile << QString() << twoNames << 0 << QSize(1920, 1080) << dev0;
        // Camera 1 streams, yet listResolution holds camera 0's sizes: 1920x1080 is in the list
        // although B lacks it.
        QTest::newRow("stored camera and size, lists of device 0")
            << two << Settings { { "DevName", "1" }, { "XResolution", "640" }, { "YResolution", "480" } } << QString()
            << twoNames << 1 << QSize(640, 480) << dev0;
        QTest::newRow("file without the keys")
            << two << Settings { { "FilePath", "/tmp" } } << QString() << twoNames << 0 << QSize(1920, 1080) << dev0;
        QTest::newRow("empty file") << two << Settings() << QString() << twoNames << 0 << QSize(1920, 1080) << dev0;
        // With two cameras the valid indexes are 0 and 1, so 2 is the first one past the end. The
        // stored size is still honoured because camera 0 has it.
        QTest::newRow("stored camera beyond the list")
            << two << Settings { { "DevName", "2" }, { "XResolution", "640" }, { "YResolution", "480" } } << QString()
            << twoNames << 0 << QSize(640, 480) << dev0;
        // Camera 0's size of the same shape as the stored one.
        QTest::newRow("stored camera gone with a size camera 0 lacks")
            << two << Settings { { "DevName", "2" }, { "XResolution", "1280" }, { "YResolution", "960" } } << QString()
            << twoNames << 0 << QSize(640, 480) << dev0;
        QTest::newRow("stored camera negative")
            << two << Settings { { "DevName", "-1" }, { "XResolution", "640" }, { "YResolution", "480" } } << QString()
            << twoNames << 0 << QSize(640, 480) << dev0;
        // DevName holds an index, not a name: "B" matches the second camera's name, but camera 0
        // is used.
        QTest::newRow("stored camera not a number")
            << two << Settings { { "DevName", "B" }, { "XResolution", "640" }, { "YResolution", "480" } } << QString()
            << twoNames << 0 << QSize(640, 480) << dev0;
    }

    void startUp()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(Settings, settings);
        QFETCH(QString, box);
        QFETCH(QStringList, devices);
        QFETCH(int, device);
        QFETCH(QSize, size);
        QFETCH(QStringList, resolutions);

        // ignoreMessage also asserts: the test fails if the message never arrives. It must be
        // registered before start(), which triggers the message.
        if (box == QString::fromUtf8(kNoPermission))
            QTest::ignoreMessage(QtDebugMsg, kNoPermission);
        // Only the index past the end has its message checked; the "-1" and "B" rows set no
        // expectation here.
        if (settings.value("DevName") == "2")
            QTest::ignoreMessage(QtDebugMsg, "DevName 2 names no camera, using camera 0\n");
        ModalWatcher boxes;
        start(cameras, settings, &boxes);

        QCOMPARE(boxes.seen.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(boxes.seen.first().text, box);
        QCOMPARE(w->listDevName, devices);
        QCOMPARE(w->bIsConnect, box.isEmpty());
        QCOMPARE(w->m_nCurDev, device);
        // In the row storing 1280x960 for a missing camera, camera 0 offers 1920x1080 (16:9) and
        // 640x480 (4:3). The stored size is 4:3, so 640x480 is expected rather than the first
        // size.
        QCOMPARE(QSize(w->m_nMaxWidth, w->m_nMaxHeight), size);
        QCOMPARE(w->m_nCurFormat, 0);
        QCOMPARE(w->listResolution, resolutions);

        const QStringList names = sdk.names();
        QVERIFY(!names.isEmpty());
        QCOMPARE(names.first(), QString("Cam_Init"));
        // Only the last four calls are compared, because the number of listing calls before them
        // depends on the cameras. The whole sequence is checked in startUpCallsInOrder().
        if (box.isEmpty()) {
            // Auto-crop on, then the stream on the chosen camera and size.
            QCOMPARE(names.mid(names.size() - 4),
                     QStringList({ "Cam_SetAutoCrop", "Cam_SetCameraResolution", "Cam_SetCameraFormat",
                                   "Cam_CameraCaptureStart" }));
            QCOMPARE(intArgs(sdk.calls("Cam_SetAutoCrop").first()), QList<qint64>({ 1 }));
            // first() is enough here since in these rows the first camera tried opens; rows with
            // failed attempts are in startsOnTheFirstCameraThatOpens().
            QCOMPARE(intArgs(sdk.calls("Cam_SetCameraResolution").first()),
                     QList<qint64>({ device, size.width(), size.height() }));
            QCOMPARE(intArgs(sdk.calls("Cam_SetCameraFormat").first()), QList<qint64>({ device, 0 }));
            QCOMPARE(qint64(sdk.calls("Cam_CameraCaptureStart").first().args.at(0).toDouble()), qint64(device));
            QVERIFY(w->cutBtn->isChecked());
            // isHidden() rather than !isVisible(): the window is not shown in this test, so a
            // child would count as not visible even if nobody had hidden it.
            QVERIFY(w->saveBtn->isHidden());
        } else {
            // With no camera that may be opened, start-up ends before it asks for formats or tries
            // a stream.
            for (const char* none : { "Cam_SetAutoCrop", "Cam_CameraCaptureStart", "Cam_GetCameraFormatCount" })
                QVERIFY2(!names.contains(none), none);
            // The same window as with a camera, minus the picture: no upload button outside
            // web mode, the crop button showing that auto-crop is on.
            QVERIFY(w->cutBtn->isChecked());
            QVERIFY(w->saveBtn->isHidden());
        }
    }

    // A camera that is refused or busy leaves the window dark: start-up goes on to the
    // first camera that opens, and says so when none does.
    void startsOnTheFirstCameraThatOpens_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<int>("device"); // -1: no stream, the box
        QTest::addColumn<QSize>("size");
        // Failed attempts count too, so this also pins the order in which cameras are tried.
        QTest::addColumn<int>("starts"); // Cam_CameraCaptureStart calls

        const Settings stored0 { { "DevName", "0" }, { "XResolution", "640" }, { "YResolution", "480" } };
        const Settings stored1 { { "DevName", "1" }, { "XResolution", "640" }, { "YResolution", "480" } };
        // Camera 0 is refused but still tried, which makes two starts. Only when every camera is
        // refused does start-up skip the attempts.
        QTest::newRow("camera 0 refused, no settings file")
            << QByteArray("A:denied,res=1920x1080/640x480;B:res=1280x960/640x480") << kNoFile << 1 << QSize(1280, 960)
            << 2;
        QTest::newRow("camera 0 busy, the stored size on camera 1")
            << QByteArray("A:busy,res=1920x1080/640x480;B:res=1280x960/640x480") << stored0 << 1 << QSize(640, 480)
            << 2;
        // The stored camera goes first, so the refused camera 0 is never tried: one start, not
        // two.
        QTest::newRow("the stored camera 1 opens")
            << QByteArray("A:denied;B:res=1280x960/640x480") << stored1 << 1 << QSize(640, 480) << 1;
        // The search is not limited to higher indexes: after the stored camera 1 fails, it goes
        // back to camera 0.
        QTest::newRow("the stored camera 1 busy, camera 0 free")
            << QByteArray("A:res=1920x1080/640x480;B:busy,res=640x480") << stored1 << 0 << QSize(640, 480) << 2;
        QTest::newRow("third camera") << QByteArray("A:busy;B:denied;C:res=800x600") << kNoFile << 2 << QSize(800, 600)
                                      << 3;
        // No stored size: the stored camera's first.
        QTest::newRow("stored width 0, the camera's first size")
            << QByteArray("A:res=1920x1080/640x480;B:res=1280x960/640x480")
            << Settings { { "DevName", "1" }, { "XResolution", "0" }, { "YResolution", "480" } } << 1
            << QSize(1280, 960) << 1;
        // The stored size is camera 0's only in YUYV; the window streams in the first format,
        // at its largest size of the same shape.
        QTest::newRow("a size only another format has")
            << QByteArray("A:mjpg=1600x1200/1024x768/1280x720,yuyv=640x480") << stored0 << 0 << QSize(1600, 1200) << 1;
        // The stored size on neither camera: each at its own nearest.
        QTest::newRow("the stored camera 0 busy, camera 1 at its nearest size")
            << QByteArray("A:busy,res=1920x1080;B:res=1280x720/800x600/320x240") << stored0 << 1 << QSize(800, 600)
            << 2;
        // The size is a placeholder in the -1 rows; the test returns before comparing it.
        QTest::newRow("a busy camera alone") << QByteArray("A:busy,res=1280x960") << kNoFile << -1 << QSize() << 1;
        QTest::newRow("one busy, one refused") << QByteArray("A:busy;B:denied") << kNoFile << -1 << QSize() << 2;
    }

    void startsOnTheFirstCameraThatOpens()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(Settings, settings);
        QFETCH(int, device);
        QFETCH(QSize, size);
        QFETCH(int, starts);
        ModalWatcher boxes;
        start(cameras, settings, &boxes);

        // One entry per attempt, in order: failed ones carry a non-zero status, and a successful
        // one can only be the last.
        const QList<JournalCall> tried = sdk.calls("Cam_CameraCaptureStart");
        QCOMPARE(tried.size(), starts);
        if (device < 0) {
            // Not the permission text: these cameras may be opened. The first tried is held
            // by another program, and the SDK says so: the box says so too.
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen.first().text, QString::fromUtf8(kBusy));
            QCOMPARE(boxes.seen.first().title, QString::fromUtf8("错误"));
            QVERIFY(!w->bIsConnect);
            for (const JournalCall& c : tried)
                QVERIFY(c.status != 0);
            return;
        }
        QCOMPARE(boxes.seen.size(), 0);
        QVERIFY(w->bIsConnect);
        QCOMPARE(w->m_nCurDev, device);
        // Stored 640x480 is 4:3. Of 1280x720, 800x600 and 320x240, the last two share that shape
        // and the larger wins, giving 800x600. Likewise 1600x1200 is chosen over 1024x768 in the
        // row where only YUYV has the stored size.
        QCOMPARE(QSize(w->m_nMaxWidth, w->m_nMaxHeight), size);
        QCOMPARE(tried.last().status, qint64(0));
        QCOMPARE(qint64(tried.last().args.at(0).toDouble()), qint64(device));
        // last(), because earlier attempts on other cameras can have set a resolution of their
        // own.
        QCOMPARE(briefs(sdk.calls("Cam_SetCameraResolution")).last(),
                 QString("Cam_SetCameraResolution(%1,%2,%3)").arg(device).arg(size.width()).arg(size.height()));
        // Frames of the chosen size flow.
        QTRY_COMPARE_WITH_TIMEOUT(sharedFrameSize(), size, 10000);
    }

    // Pins the complete call sequence of a successful start, including the log lines, for one
    // usable and one refused camera.
    void startUpCallsInOrder()
    {
        QTest::ignoreMessage(QtDebugMsg, "GetDevCount is 2\n");
        QTest::ignoreMessage(QtDebugMsg, "Get DevName is A\n");
        QTest::ignoreMessage(QtDebugMsg, "Get DevName is B\n");
        QTest::ignoreMessage(QtDebugMsg, "GetCameraResolution is 2\n");
        QTest::ignoreMessage(QtDebugMsg, "GetCameraResolutionName Width is 1920,Height is 1080\n");
        QTest::ignoreMessage(QtDebugMsg, "GetCameraResolutionName Width is 640,Height is 480\n");
        start("A:res=1920x1080/640x480;B:denied", kNoFile);
        const QList<JournalCall> calls = sdk.calls();
        QStringList names;
        for (const JournalCall& c : calls)
            names << c.call;
        // Access and name are asked camera by camera, so the pair appears twice, the refused B
        // included. Formats are then read for camera 0 alone.
        QStringList expected { "Cam_Init",         "Cam_GetDevCount", "Cam_GetDevAccess",        "Cam_GetDevName",
                               "Cam_GetDevAccess", "Cam_GetDevName",  "Cam_GetCameraFormatCount" };
        // The number of formats is taken from the window instead of being fixed here; the
        // isEmpty() check below keeps these loops from passing with nothing compared.
        for (int i = 0; i < w->listFormat.size(); ++i)
            expected << "Cam_GetCameraFormatName";
        expected << "Cam_GetCameraResolutionCount"
                 << "Cam_GetCameraResolutionName"
                 << "Cam_GetCameraResolutionName"
                 << "Cam_SetAutoCrop"
                 << "Cam_SetCameraResolution"
                 << "Cam_SetCameraFormat"
                 << "Cam_CameraCaptureStart";
        QCOMPARE(names, expected);
        QVERIFY(!w->listFormat.isEmpty());
        QCOMPARE(intArgs(sdk.calls("Cam_GetCameraFormatCount").first()).first(), 0);
        // Sizes are asked for camera 0 in its first format, index 0.
        QCOMPARE(intArgs(sdk.calls("Cam_GetCameraResolutionCount").first()).mid(0, 2), QList<qint64>({ 0, 0 }));
        for (int i = 0; i < w->listFormat.size(); ++i)
            QCOMPARE(sdk.calls("Cam_GetCameraFormatName").at(i).args.at(1).toString(), w->listFormat.at(i));
    }

    void failureBoxForm_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<QString>("text");
        QTest::newRow("no camera") << QByteArray() << QString::fromUtf8(kNoCamera);
        QTest::newRow("no permission") << QByteArray("Only:denied") << QString::fromUtf8(kNoPermission);
    }

    void failureBoxForm()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(QString, text);
        if (text == QString::fromUtf8(kNoPermission))
            QTest::ignoreMessage(QtDebugMsg, kNoPermission);
        ModalWatcher boxes;
        start(cameras, kNoFile, &boxes);
        QCOMPARE(boxes.seen.size(), 1);
        const SeenBox& b = boxes.seen.first();
        QCOMPARE(b.text, text);
        QCOMPARE(b.title, QString::fromUtf8("错误"));
        QCOMPARE(b.icon, QMessageBox::Critical);
        QCOMPARE(b.styleSheet, QString::fromUtf8("font:12pt '宋体'"));
        QCOMPARE(b.buttons, QStringList { QString::fromUtf8("确定") });
        // The single button carries ActionRole, so it has no accept or reject meaning for code
        // that reads the box's result.
        QCOMPARE(b.roles, QList<QMessageBox::ButtonRole> { QMessageBox::ActionRole });
        QVERIFY(!b.hadParent);
        QVERIFY(b.hadWindowModality);

        // The window still opens, without a picture, and stays usable.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Gives a stray frame time to arrive; without the wait the check below could pass merely
        // by being early.
        QTest::qWait(100);
        QVERIFY(!sharedFrameSize().isValid());
    }

    // Pins the state a fresh window starts from, which the other modes and the settings code build
    // on.
    void constructorLeavesTitleAndSetsUtf8()
    {
        start("Desk Camera:res=640x480", kNoFile);
        QCOMPARE(w->windowTitle(), QString("MainWindow"));
        // The locale codec is global to the process, so constructing the window changes it for
        // everything else running there.
        QCOMPARE(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));
        QCOMPARE(g_Camself, w.get());
        QCOMPARE(w->m_bIsSet, false);
        QCOMPARE(w->VIDEO_MAX_SIZE, 1000);
        QCOMPARE(w->VIDEO_MIN_SIZE, -100);
        QCOMPARE(w->m_nImageIndex, 0);
        // Odd means auto-crop is on, so 1 agrees with the checked crop button and the
        // Cam_SetAutoCrop(1) sent at start-up.
        QCOMPARE(w->m_nCropIndex, 1);
        QCOMPARE(w->nVideoScaleSize, 1.0);
        QCOMPARE(w->nRotate, 0.0);
        QVERIFY(w->FilePath.isEmpty());
        QVERIFY(w->listViewImagePath.isEmpty());
        QVERIFY(!w->m_bIsShowCommit);
        QVERIFY(!w->m_bIsPressSet);
        QVERIFY(!w->m_set);
    }

    void framesArriveAndStopBeforeTheWindowGoes()
    {
        start("Desk Camera:res=640x480,fps=60", kNoFile);
        w->show();
        // Waits for a first frame so that the window is really destroyed in mid-stream.
        QTRY_COMPARE_WITH_TIMEOUT(sharedFrameSize(), QSize(640, 480), 5000);
        w.reset(); // while frames flow
        // The stop has to be the last SDK call of the window's life.
        QCOMPARE(sdk.names().last(), QString("Cam_CameraCaptureStop"));
        QVERIFY(g_Camself == nullptr);
        // At 60 frames a second, 100 ms spans about six frames, enough for a late one to show up.
        QTest::qWait(100);
        QVERIFY(!sharedFrameSize().isValid()); // no frame came after the stop
    }

    // Counterpart of the test above: a window that never started a stream must not stop one.
    void noStopWithoutStream()
    {
        start(QByteArray(), kNoFile);
        // Drops the start-up calls so that only those made by the destructor are examined.
        sdk.clear();
        w.reset();
        QVERIFY(!sdk.names().contains("Cam_CameraCaptureStop"));
    }
};

// Supplies main() with a QApplication, which must exist before any widget is created.
QTEST_MAIN(TestStartup)
#include "tst_cammainwindow_startup.moc"
