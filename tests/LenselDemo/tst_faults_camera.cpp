// A camera that lets the window down: a stream the SDK will not start (a size the
// camera's format lacks) is told rather than leaving the window dark, and a still it
// cannot give (the camera stopped sending, or sends only damaged frames) is told and
// not listed.
#include "cammainwindow.h"
#include "lensel.h"
#include "lenseljournal.h"
#include "modalwatcher.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "setwindow.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char* const kNoPermission = "请检查USB权限，请执行 sudo chmod 777 -R /dev/bus/usb";
const char* const kCaptureFailed = "拍摄失败，图片没有保存。请检查摄像头和保存文件夹后重试。";

bool hasFrame()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    return g_Camimage != nullptr;
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList texts(const ModalWatcher& boxes)
{
    QStringList out;
    for (const SeenBox& b : boxes.seen)
        out << b.text;
    return out;
}

} // namespace

class TestFaultsCamera : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    QTemporaryDir captures;

    void store(const QString& width, const QString& height)
    {
        writeSettings({ { "FilePath", captures.path() },
                        { "FileFormat", "3" },
                        { "DevName", "0" },
                        { "XResolution", width },
                        { "YResolution", height } });
    }

private slots:
    void initTestCase()
    {
        quietStyleSheetWarnings();
        QVERIFY(captures.isValid());
    }

    void init()
    {
        QDir(captures.path()).removeRecursively();
        QDir().mkpath(captures.path());
    }

    void cleanup()
    {
        Cam_CameraCaptureStop();
        removeSettings();
    }

    // The stored size is one the camera has, but only in YUYV; the window streams in
    // its first format (MJPG). The start fails, and the window says so.
    void startTheFormatLacksIsTold()
    {
        store("640", "480");
        sdk.select("Desk:mjpg=1600x1200/1024x768,yuyv=640x480,fps=30");
        QTest::ignoreMessage(QtDebugMsg, kNoPermission);
        ModalWatcher boxes;
        auto w = std::make_unique<CamMainWindow>(nullptr);
        QCOMPARE(texts(boxes), QStringList { QString::fromUtf8(kNoPermission) });
        const QList<JournalCall> starts = sdk.calls("Cam_CameraCaptureStart");
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().status, qint64(CAM_ERR_INPUT));
        QVERIFY(!hasFrame());

        // A size the format has, chosen in the settings window, brings the picture.
        QVERIFY(QMetaObject::invokeMethod(w.get(), "onButtonSetClicked"));
        QVERIFY(w->m_set);
        w->m_set->m_bIsSaveData = true;
        w->m_set->m_nDevIndex = 0;
        w->m_set->m_nWdith = 1024;
        w->m_set->m_nHeight = 768;
        w->m_set->m_nFormat = 0;
        w->ReshUI();
        QTRY_VERIFY_WITH_TIMEOUT(hasFrame(), 20000);
        QCOMPARE(boxes.seen.size(), 1);

        // And back to the size the format lacks: told again, not a silent dark window.
        w->m_set->m_nWdith = 640;
        w->m_set->m_nHeight = 480;
        QTest::ignoreMessage(QtDebugMsg, kNoPermission);
        w->ReshUI();
        QCOMPARE(texts(boxes).size(), 2);
        QCOMPARE(texts(boxes).last(), QString::fromUtf8(kNoPermission));
        QCOMPARE(sdk.calls("Cam_CameraCaptureStart").last().status, qint64(CAM_ERR_INPUT));
    }

    void stillTheCameraCannotGiveIsTold_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<bool>("shows"); // a picture came before the camera let us down
        QTest::newRow("stalled after its first frame") << QByteArray("Desk:res=320x240,fps=30,stall=1") << true;
        QTest::newRow("only damaged frames") << QByteArray("Desk:res=320x240,fps=30,damage=100") << false;
    }

    // The capture is not listed and no file is written; its number stays free, and the
    // window stays usable.
    void stillTheCameraCannotGiveIsTold()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(bool, shows);
        store("320", "240");
        sdk.select(cameras);
        ModalWatcher boxes;
        auto w = std::make_unique<CamMainWindow>(nullptr);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(boxes.seen.isEmpty());
        if (shows)
            QTRY_VERIFY_WITH_TIMEOUT(hasFrame(), 20000); // its one frame: it sends no more

        const int mark = sdk.mark();
        w->scanBtn->click();
        const QList<JournalCall> stills = callsNamed(sdk.since(mark), "Cam_CameraCaptureFile");
        QCOMPARE(stills.size(), 1);
        QCOMPARE(stills.first().status, qint64(CAM_ERR_IO));
        QTRY_COMPARE(texts(boxes), QStringList { QString::fromUtf8(kCaptureFailed) }); // the box does not block
        QCOMPARE(boxes.seen.first().icon, QMessageBox::Critical);
        QVERIFY(filesIn(captures.path()).isEmpty());
        QVERIFY(w->listViewImagePath.isEmpty());
        QCOMPARE(w->listViewModel->rowCount(), 0);
        QCOMPARE(w->m_nImageIndex, 0);
        QCOMPARE(hasFrame(), shows);
        w->rotateRightBtn->click();
        QCOMPARE(w->nRotate, 90.0);
    }
};

QTEST_MAIN(TestFaultsCamera)
#include "tst_faults_camera.moc"
