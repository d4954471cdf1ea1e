// The settings window together with the capture window: opening it, applying a save
// (the stream restart as the SDK sees it) and what the next capture takes from it.

#include "lenseljournal.h"
#include "settingsfile.h"
#include "setwindowprobe.h"

#include "cammainwindow.h"
#include "lensel.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Turns the UTF-8 literals of this file, some of them Chinese, into QString without relying on the
// default conversion.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// The seven capture controls that an open settings window disables.
QList<QPushButton*> toolButtons(CamMainWindow& win)
{
    return { win.scanBtn,    win.cutBtn,    win.rotateLeftBtn, win.rotateRightBtn,
             win.oneTOneBtn, win.zoomInBtn, win.zoomOutBtn };
}

// isEnabled() is also false when a parent widget is disabled, so a count of 7 means that nothing
// above the buttons is disabled either.
int enabledCount(CamMainWindow& win)
{
    int n = 0;
    for (QPushButton* b : toolButtons(win))
        n += b->isEnabled() ? 1 : 0;
    return n;
}

// At the settings window's close: was the file already written, and had the capture
// window already started applying (the restart begins with Cam_CameraCaptureStop)?
class CloseProbe : public QObject
{
public:
    // The mark has to be taken before the save, since only calls journalled after it count as a
    // restart. The journal is held by reference and must outlive the probe.
    CloseProbe(const LenselSession& journal, int mark, QString folder)
        : m_journal(journal)
        , m_mark(mark)
        , m_folder(std::move(folder))
    {
    }
    bool closed = false;
    bool fileWritten = false;
    bool restartBegun = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An event filter runs before the watched window handles the event, so this is the state
        // at the moment the close arrives. Only the first close is looked at.
        if (event->type() == QEvent::Close && !closed) {
            closed = true;
            fileWritten = readSettings().value("FilePath") == m_folder;
            restartBegun = !callsNamed(m_journal.since(m_mark), "Cam_CameraCaptureStop").isEmpty();
        }
        // The base class returns false, so the event still reaches the window and the close goes
        // on as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    const LenselSession& m_journal;
    int m_mark;
    QString m_folder;
};
// Notes what the settings file held when the scan button was enabled again, which is
// the capture window's last step of applying a save.
class EnableProbe : public QObject
{
public:
    bool enabled = false;
    bool fileWritten = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // EnabledChange is sent for disabling as well, so the new state is checked too. The cast
        // holds because the filter is installed on a widget.
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled() && !enabled) {
            enabled = true;
            // Existence alone is enough to tell a save here: the test begins with start() without
            // values, which removes the file.
            fileWritten = QFile::exists(CCfgControl::settingsPath());
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

// Drives both windows by clicks and reads the outcome in three places: the SDK calls in the
// journal, the settings file and the capture window's own fields. A test usually takes a mark,
// opens the settings, changes and saves, then compares the calls made since the mark. The journal
// has to exist before start(), so that the calls of the window's start-up are in it too.
class TestApplySettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_scans;
    std::unique_ptr<LenselSession> m_journal;
    std::unique_ptr<CamMainWindow> m_win;

    // The complete list of calls, in order, for a restart on camera 0 at the given size. The
    // auto-crop argument is 1 whatever the crop button says. A restart on another camera needs a
    // list of its own, as the camera number is fixed here.
    static QStringList kRestart(int w, int h)
    {
        return { "Cam_CameraCaptureStop()",       "Cam_SetAutoCrop(1)",
                 "Cam_GetCameraFormatCount(0,2)", QString("Cam_SetCameraResolution(0,%1,%2)").arg(w).arg(h),
                 "Cam_SetCameraFormat(0,0)",      "Cam_CameraCaptureStart(0)" };
    }

    // Puts the settings file in place before the window is built, so that start-up already works
    // from it. An empty map means no file at all, not a file without keys.
    CamMainWindow& start(const QMap<QString, QString>& stored = {})
    {
        if (stored.isEmpty())
            removeSettings();
        else
            writeSettings(stored);
        m_win = std::make_unique<CamMainWindow>();
        return *m_win;
    }

    // Goes through the title bar's button, as a user would, and reads m_set only after the click:
    // each opening gives a new settings window, so a reference from an earlier opening is not the
    // current one.
    SetWindow& openSettings()
    {
        m_win->m_titleBar->m_pButtonSet->click();
        return *m_win->m_set;
    }

    // The record of the latest still, and its path.
    QJsonObject lastCapture(QString* path = nullptr) const
    {
        // In the journal's record of a still, argument 1 is the path and argument 2 the parameter
        // object. Without any still the result is an empty object and the caller's path stays as
        // it was.
        const QList<JournalCall> files = callsNamed(m_journal->calls(), "Cam_CameraCaptureFile");
        if (files.isEmpty())
            return {};
        if (path)
            *path = files.last().args.at(1).toString();
        return files.last().args.at(2).toObject();
    }

    // Every value differs from its neighbours, the three colour parts above all, so that two keys
    // mixed up would show. FileFormat 3 is the type for which the captures below expect a .png
    // name, while a file without that key gives .jpg.
    QMap<QString, QString> watermarked() const
    {
        return { { "FilePath", m_scans->path() }, { "DevName", "0" },      { "XResolution", "1920" },
                 { "YResolution", "1080" },       { "bIsWater", "1" },     { "WaterContent", u("草稿") },
                 { "WaterFont", "36" },           { "WaterColorR", "10" }, { "WaterColorG", "20" },
                 { "WaterColorB", "30" },         { "bTextEn", "1" },      { "FileFormat", "3" } };
    }

private slots:
    // The tests pick sizes by their place in this list: on camera 0, index 0 is 1920x1080, 1 is
    // 1920x1200 and 2 is 1280x720. Camera 1 has 640x480 only.
    void initTestCase()
    {
        // Camera 0 offers two sizes of the same width.
        qputenv("LENSEL_CAMERAS", "Desk Camera:res=1920x1080/1920x1200/1280x720;Spare:res=640x480");
    }
    void init()
    {
        m_scans = std::make_unique<QTemporaryDir>();
        m_journal = std::make_unique<LenselSession>();
    }
    void cleanup()
    {
        // A failed check leaves a test early, so the settings window may still be open here, or
        // the capture window may never have been built.
        if (m_win && m_win->m_set)
            m_win->m_set->hide();
        // The window goes before the journal and the folder it worked with, and the settings file
        // goes last, so that the next test inherits nothing.
        m_win.reset();
        m_journal.reset();
        m_scans.reset();
        removeSettings();
    }

    void toolButtonsWhileOpen_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("closed") << false;
    }
    // Runs once for each way out of the settings window. Both must give all seven buttons back,
    // but only "saved" may leave a settings file behind.
    void toolButtonsWhileOpen()
    {
        QFETCH(bool, save);
        CamMainWindow& win = start();
        QCOMPARE(enabledCount(win), 7);
        SetWindow& set = openSettings();
        QVERIFY(win.m_bIsPressSet);
        QVERIFY(win.m_bIsSet);
        QVERIFY(set.isVisible());
        QCOMPARE(set.windowModality(), Qt::NonModal); // the capture window's own, kept above it
        QCOMPARE(enabledCount(win), 0);
        QVERIFY(win.m_titleBar->isEnabled());
        QVERIFY(win.cutBtn->isChecked()); // auto-crop is on at start

        SetWindowProbe p(set);
        EnableProbe enable;
        // Installed after the window has opened and disabled the buttons, so the next change it
        // can see is the button coming back.
        win.scanBtn->installEventFilter(&enable);
        if (save)
            p.save()->click();
        else
            p.title()->m_pButtonClose->click();
        // Checked straight after the click, without waiting for events: closing and applying are
        // both expected to be over when click() returns.
        QCOMPARE(enabledCount(win), 7);
        QVERIFY(set.isHidden());
        QCOMPARE(set.m_bIsSaveData, save);
        QCOMPARE(QFile::exists(CCfgControl::settingsPath()), save);
        QVERIFY(enable.enabled);
        QCOMPARE(enable.fileWritten, save);
    }

    void storedCameraGoneSavesCameraZero()
    {
        // The settings window offers camera 0 for a stored camera that is gone, and the
        // capture window ends up streaming from it.
        CamMainWindow& win = start({ { "DevName", "5" }, { "XResolution", "1920" }, { "YResolution", "1080" } });
        SetWindowProbe p(openSettings());
        // Two cameras are listed, 0 and 1, so the stored 5 matches neither and the choice falls to
        // 0.
        QCOMPARE(p.devices()->currentIndex(), 0);
        p.save()->click();
        QCOMPARE(p.w.m_nDevIndex, 0);
        QCOMPARE(win.m_nCurDev, 0);
        QCOMPARE(readSettings().value("DevName"), QString("0"));
        // The window may have started a stream at start-up already, so only the last start is
        // compared.
        const QList<JournalCall> starts = callsNamed(m_journal->calls(), "Cam_CameraCaptureStart");
        QVERIFY(!starts.isEmpty());
        QCOMPARE(starts.last().brief(), QString("Cam_CameraCaptureStart(0)"));
    }

    void sameValuesNoRestart()
    {
        CamMainWindow& win = start();
        QCOMPARE(win.m_nMaxWidth, 1920);
        QCOMPARE(win.m_nMaxHeight, 1080);
        const int mark = m_journal->mark();
        SetWindowProbe(openSettings()).save()->click();
        // The mark was taken before the window opened, so an empty list also means that opening it
        // asked nothing of the SDK.
        QCOMPARE(briefs(m_journal->since(mark)), QStringList());
        // start() had removed the file, so this value can only come from the save: the file is
        // written even when nothing restarts.
        QCOMPARE(readSettings().value("YResolution"), QString("1080"));
    }

    // Goes from 1920x1080 to 1920x1200. The width stays the same, so a comparison of widths alone
    // would miss the change and leave the old stream running.
    void heightOnlyRestarts()
    {
        CamMainWindow& win = start({ { "FilePath", m_scans->path() } });
        const int mark = m_journal->mark();
        SetWindowProbe p(openSettings());
        p.resolutions()->setCurrentIndex(1); // 1920x1200
        QVERIFY(m_journal->since(mark).isEmpty()); // a choice alone applies nothing

        CloseProbe probe(*m_journal, mark, m_scans->path());
        p.w.installEventFilter(&probe);
        p.save()->click();
        QVERIFY(probe.closed);
        QVERIFY(probe.fileWritten);
        // Pins the order of a save: the file is written, the window closes, and only then does the
        // capture window stop the stream.
        QVERIFY(!probe.restartBegun);

        QCOMPARE(briefs(m_journal->since(mark)), kRestart(1920, 1200));
        QCOMPARE(win.m_nCurDev, 0);
        QCOMPARE(win.m_nMaxWidth, 1920);
        QCOMPARE(win.m_nMaxHeight, 1200);
        QCOMPARE(win.m_nCurFormat, 0);

        // The next capture takes the new size.
        const int beforeScan = m_journal->mark();
        win.scanBtn->click();
        QStringList scan = briefs(m_journal->since(beforeScan));
        // A still sets size and format again before it is taken, so the new size has to have
        // reached the capture window's own fields, not just the running stream.
        QCOMPARE(scan.mid(0, 2), (QStringList { "Cam_SetCameraResolution(0,1920,1200)", "Cam_SetCameraFormat(0,0)" }));
        QCOMPARE(callsNamed(m_journal->since(beforeScan), "Cam_CameraCaptureFile").size(), 1);

        // Saving the size just applied restarts nothing.
        const int again = m_journal->mark();
        SetWindowProbe second(openSettings());
        // The second window shows the size that the first one saved. Saving it unchanged therefore
        // compares equal to the one in use.
        QCOMPARE(second.resolutions()->currentText(), QString("1920x1200"));
        second.save()->click();
        QCOMPARE(briefs(m_journal->since(again)), QStringList());
        QCOMPARE(enabledCount(win), 7);
    }

    void cropOffSurvivesRestart()
    {
        CamMainWindow& win = start({ { "FilePath", m_scans->path() } });
        win.cutBtn->click(); // auto-crop off
        QVERIFY(!win.cutBtn->isChecked());
        const int mark = m_journal->mark();
        SetWindowProbe p(openSettings());
        QVERIFY(!win.cutBtn->isChecked());
        p.resolutions()->setCurrentIndex(2); // 1280x720
        p.save()->click();
        // The restart sends Cam_SetAutoCrop(1) although the button is off. The user's choice takes
        // effect at the still instead, where nCropType is 0.
        QCOMPARE(briefs(m_journal->since(mark)), kRestart(1280, 720));
        QVERIFY(!win.cutBtn->isChecked()); // the button follows the user's choice, not the SDK
        win.scanBtn->click();
        QCOMPARE(lastCapture().value("nCropType").toInt(), 0);
    }

    void cameraChangeRestartsOnTheOtherCamera()
    {
        CamMainWindow& win = start();
        const int mark = m_journal->mark();
        SetWindowProbe p(openSettings());
        // Choosing the camera already makes the first two calls of the list below, as its sizes
        // have to be known to fill the size box. The other six wait for the save.
        p.devices()->setCurrentIndex(1);
        QCOMPARE(p.resolutions()->currentText(), QString("640x480"));
        p.save()->click();
        // The camera change asks for the new camera's sizes; the save then restarts on it.
        const QStringList expected = { "Cam_GetCameraResolutionCount(1,0,1)",
                                       "Cam_GetCameraResolutionName(0,640,480)",
                                       "Cam_CameraCaptureStop()",
                                       "Cam_SetAutoCrop(1)",
                                       "Cam_GetCameraFormatCount(1,2)",
                                       "Cam_SetCameraResolution(1,640,480)",
                                       "Cam_SetCameraFormat(1,0)",
                                       "Cam_CameraCaptureStart(1)" };
        QCOMPARE(briefs(m_journal->since(mark)), expected);
        QCOMPARE(win.m_nCurDev, 1);
        QCOMPARE(readSettings().value("DevName"), QString("1"));
    }

    // Two saves in a row, each with its own folder and size, must leave the capture window on the
    // second one only: height 720 after the first, 1200 after the second, and the still in the
    // second folder.
    void twoOpeningsLatestCounts()
    {
        CamMainWindow& win = start({ { "FilePath", m_scans->path() } });
        QDir(m_scans->path()).mkdir("first");
        QDir(m_scans->path()).mkdir("second");

        SetWindow* first = &openSettings();
        {
            // The braces end this folder stub and its probe before the second opening brings its
            // own.
            FolderChooserStub chooser(m_scans->path() + "/first");
            SetWindowProbe p(*first);
            p.browse()->click();
            p.resolutions()->setCurrentIndex(2);
            p.save()->click();
        }
        QCOMPARE(win.m_nMaxHeight, 720);

        SetWindow* second = &openSettings();
        QVERIFY(second != first);
        QCOMPARE(win.m_set, second);
        // A new window starts out as not saved, whatever the first one ended with.
        QVERIFY(!second->m_bIsSaveData);
        {
            FolderChooserStub chooser(m_scans->path() + "/second");
            SetWindowProbe p(*second);
            QCOMPARE(p.resolutions()->currentText(), QString("1280x720")); // loaded from the first save
            p.browse()->click();
            p.resolutions()->setCurrentIndex(1);
            p.save()->click();
        }
        QCOMPARE(win.m_nMaxHeight, 1200);
        // The second folder is still empty, so numbering begins at image_001.
        win.scanBtn->click();
        QString path;
        lastCapture(&path);
        QCOMPARE(path, m_scans->path() + "/second/image_001.jpg");
    }

    // Changes the folder and the text option and then closes without saving. The still must show
    // neither change, so its path and all of its watermark values come from the stored file.
    void captureAfterClosingWithoutSave()
    {
        CamMainWindow& win = start(watermarked());
        SetWindow& set = openSettings();
        {
            FolderChooserStub chooser("/nowhere");
            SetWindowProbe p(set);
            p.browse()->click();
            p.textEn()->setChecked(false);
            p.title()->m_pButtonClose->click();
        }
        win.scanBtn->click();
        QString path;
        const QJsonObject param = lastCapture(&path);
        // An unsaved window changes nothing: the type and everything else from the file.
        QCOMPARE(path, m_scans->path() + "/image_001.png");
        QCOMPARE(param.value("bIsWater").toBool(), true);
        QCOMPARE(param.value("szWaterContent").toString(), u("草稿"));
        QCOMPARE(param.value("nFont").toInt(), 36);
        QCOMPARE(param.value("nR").toInt(), 10);
        QCOMPARE(param.value("nG").toInt(), 20);
        QCOMPARE(param.value("nB").toInt(), 30);
        QCOMPARE(param.value("bIsTextEn").toBool(), true);
    }

    void captureAfterSave()
    {
        CamMainWindow& win = start(watermarked());
        // A folder name outside ASCII has to come through the settings file and the SDK call
        // unchanged.
        const QString folder = m_scans->path() + u("/已保存");
        QVERIFY(QDir().mkpath(folder));
        {
            FolderChooserStub chooser(folder);
            SetWindowProbe p(openSettings());
            p.browse()->click();
            p.textEn()->setChecked(false);
            p.save()->click();
        }
        win.scanBtn->click();
        QString path;
        const QJsonObject param = lastCapture(&path);
        // Type and watermark as the window showed them, loaded from the file.
        QCOMPARE(path, folder + "/image_001.png");
        QCOMPARE(param.value("bIsWater").toBool(), true);
        QCOMPARE(param.value("szWaterContent").toString(), u("草稿"));
        QCOMPARE(param.value("nFont").toInt(), 36);
        QCOMPARE(param.value("nR").toInt(), 10);
        QCOMPARE(param.value("nB").toInt(), 30);
        QCOMPARE(param.value("bIsTextEn").toBool(), false);
        // The type was never touched in the window, yet a save writes every key, so the loaded 3
        // has to be written back and not a default.
        QCOMPARE(readSettings().value("FileFormat"), QString("3"));
    }

    void noResolutionKeepsTheOneInUse()
    {
        CamMainWindow& win = start({ { "FilePath", m_scans->path() } });
        // A camera that the SDK no longer lists offers no sizes.
        auto set = openSetWindow(win.listDevName + QStringList { "Unplugged" }, win.listResolution, win.listFormat);
        SetWindowProbe p(*set);
        // The size of the list is the index of the name appended to it: with two cameras,
        // "Unplugged" is entry 2.
        p.devices()->setCurrentIndex(win.listDevName.size());
        QCOMPARE(p.resolutions()->count(), 0);
        p.save()->click();
        // With no size to choose, the save takes over the one the capture window is using, in the
        // window's fields and in the file.
        QCOMPARE(set->m_nWdith, win.m_nMaxWidth);
        QCOMPARE(set->m_nHeight, win.m_nMaxHeight);
        QCOMPARE(readSettings().value("XResolution"), QString::number(win.m_nMaxWidth));
        QCOMPARE(readSettings().value("YResolution"), QString::number(win.m_nMaxHeight));
        // Without this, the comparisons above would also hold if both sides were 0.
        QVERIFY(win.m_nMaxWidth > 0);
    }
};

QTEST_MAIN(TestApplySettings)
#include "tst_applysettings.moc"
