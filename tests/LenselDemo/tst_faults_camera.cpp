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

const char* const kNoStream = "摄像头无法启动，它可能正被其他程序使用。请关闭该程序后重试。";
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
        quietPlatformNotes();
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
    // its first format (MJPG), at that format's size of the same shape, and says nothing.
    // A size the format lacks, chosen after, is told, and the picture goes on as it was.
    void sizeTheFormatLacks()
    {
        store("640", "480");
        sdk.select("Desk:mjpg=1600x1200/1024x768,yuyv=640x480,fps=30");
        ModalWatcher boxes;
        auto w = std::make_unique<CamMainWindow>(nullptr);
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(briefs(sdk.calls("Cam_SetCameraResolution")), QStringList { "Cam_SetCameraResolution(0,1600,1200)" });
        QCOMPARE(sdk.calls("Cam_CameraCaptureStart").last().status, qint64(CAM_OK));
        QCOMPARE(QSize(w->m_nMaxWidth, w->m_nMaxHeight), QSize(1600, 1200));
        QTRY_VERIFY_WITH_TIMEOUT(hasFrame(), 20000);

        QVERIFY(QMetaObject::invokeMethod(w.get(), "onButtonSetClicked"));
        QVERIFY(w->m_set);
        w->m_set->m_bIsSaveData = true;
        w->m_set->m_nDevIndex = 0;
        w->m_set->m_nWdith = 640;
        w->m_set->m_nHeight = 480;
        w->m_set->m_nFormat = 0;
        const int mark = sdk.mark();
        w->ReshUI();
        QTRY_COMPARE(texts(boxes), QStringList { QString::fromUtf8(kNoStream) }); // the box does not block
        QCOMPARE(briefs(callsNamed(sdk.since(mark), "Cam_CameraCaptureStart")),
                 QStringList({ "Cam_CameraCaptureStart(0)", "Cam_CameraCaptureStart(0)" }));
        QCOMPARE(callsNamed(sdk.since(mark), "Cam_CameraCaptureStart").first().status, qint64(CAM_ERR_INPUT));
        QCOMPARE(briefs(callsNamed(sdk.since(mark), "Cam_SetCameraResolution")).last(),
                 QString("Cam_SetCameraResolution(0,1600,1200)"));
        QCOMPARE(QSize(w->m_nMaxWidth, w->m_nMaxHeight), QSize(1600, 1200));
        QTRY_VERIFY_WITH_TIMEOUT(hasFrame(), 20000);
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
