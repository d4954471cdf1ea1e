// Files that go wrong: a settings file of garbage, one that cannot be read, a program
// folder that cannot be written, a capture folder on a full file system. No crash, no
// partial file left behind, and every earlier capture (and settings file) intact.
#include "cammainwindow.h"
#include "ccfgcontrol.h"
#include "lensel.h"
#include "lenseljournal.h"
#include "modalwatcher.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "setwindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

const char* const kChildEnv = "FOLIUM_FAULTS_CHILD";

QSize sharedFrameSize()
{
    QMutexLocker lock(&MutexCamDataBuffLock);
    return g_Camimage ? g_CamSampling.frame : QSize();
}

bool streaming()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (sharedFrameSize().isValid())
            return true;
    }
    return false;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Name to SHA-256 of every entry in a folder, hidden ones included.
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo& info :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        files.insert(info.fileName(),
                     info.isFile() ? QCryptographicHash::hash(readAll(info.filePath()), QCryptographicHash::Sha256)
                                   : QByteArray("dir"));
    }
    return files;
}

// Only captures that were written are listed, each a whole picture.
void verifyListedWereWritten(const CamMainWindow& w)
{
    for (const QString& path : w.listViewImagePath)
        QVERIFY2(!QImage(path).isNull(), qPrintable("listed but not written whole: " + path));
}

// Every file is a whole picture the image reader takes.
void verifyWholePictures(const QString& dir)
{
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        QVERIFY2(info.fileName().startsWith("image_"), qPrintable("left behind: " + info.fileName()));
        QImage picture(info.filePath());
        QVERIFY2(!picture.isNull(), qPrintable("not a whole picture: " + info.fileName()));
    }
}

// A small tmpfs of its own, when we may mount one (root); unmounted at the end.
class Tmpfs
{
public:
    explicit Tmpfs(const QString& options)
    {
        if (geteuid() != 0 || !m_dir.isValid())
            return;
        m_mounted
            = ::mount("tmpfs", m_dir.path().toLocal8Bit().constData(), "tmpfs", 0, options.toLocal8Bit().constData())
            == 0;
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    bool makeReadOnly()
    {
        return ::mount("tmpfs", m_dir.path().toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

std::unique_ptr<CamMainWindow> makeWindow()
{
    ModalWatcher boxes;
    auto w = std::make_unique<CamMainWindow>(nullptr);
    w->show();
    return w;
}

// Opens the settings window and saves it as it was filled.
void saveSettingsWindow(CamMainWindow& w)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "onButtonSetClicked"));
    QVERIFY(w.m_set);
    QVERIFY(QMetaObject::invokeMethod(w.m_set, "onBtnSaveClicked"));
    QVERIFY(w.scanBtn->isEnabled());
}

// The half run from a copy of this program in a folder that cannot be written: start,
// scan, save the settings window. Its exit status tells the parent how that went.
int unwritableProgramFolderChild()
{
    quietPlatformNotes();
    auto w = makeWindow();
    if (!streaming())
        return 3;
    w->scanBtn->click();
    if (!QMetaObject::invokeMethod(w.get(), "onButtonSetClicked"))
        return 6;
    if (!w->m_set || !QMetaObject::invokeMethod(w->m_set, "onBtnSaveClicked"))
        return 4;
    w->scanBtn->click();
    QString folder;
    if (CCfgControl().readValue("FilePath", folder) != 0)
        return 5; // the file that was there is still read
    w.reset();
    return 0;
}

} // namespace

using Bytes = QByteArray;

class TestFaultsFiles : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    QTemporaryDir home;
    QTemporaryDir captures;

    QString documents() const { return home.filePath("Documents"); }

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        QVERIFY(home.isValid());
        QVERIFY(captures.isValid());
        // An empty or unreadable folder setting means the documents folder: keep it ours.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toLocal8Bit());
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).startsWith(home.path()));
        sdk.select("Desk Camera:res=320x240/640x480,fps=30");
    }

    void cleanup()
    {
        Cam_CameraCaptureStop();
        QFile::remove(CCfgControl::settingsPath());
        QDir(CCfgControl::settingsPath()).removeRecursively();
        QDir(documents()).removeRecursively();
        QDir(captures.path()).removeRecursively();
        QDir().mkpath(captures.path());
    }

    void garbageSettings_data()
    {
        QTest::addColumn<Bytes>("content");
        QRandomGenerator noise(8);
        QByteArray random(64 * 1024, '\0');
        for (char& c : random)
            c = char(noise.bounded(256));
        QTest::newRow("random bytes") << random;
        QTest::newRow("numbers out of range")
            << Bytes("[Settings]\nDevName=99999999999999\nXResolution=-640\nYResolution=2147483648\n"
                     "FileFormat=-1\nbIsWater=7\nWaterFont=-100\nWaterColorR=100000\nWaterColorG=-5\n"
                     "WaterColorB=x\nbTextEn=2\nWaterContent=\nFilePath=@CAPTURES@\n");
        QTest::newRow("broken ini") << Bytes("[Settings\n=\n==\n[[]]\nDevName\n\\\n\"\nFilePath=\"\\x\n[Settings]\n"
                                             "DevName=\"1\nXResolution=0x280\nYResolution=1e3\n");
        QTest::newRow("nul bytes and bad utf-8") << [] {
            static const char raw[] = "[Settings]\nDevName=0\x00\x01\nFilePath=@CAPTURES@/\xff\xfe\xc0\x80\x00x\n"
                                      "FileFormat=3\n";
            return Bytes(raw, int(sizeof raw) - 1); // the literal holds NULs: its own length
        }();
        QTest::newRow("huge values") << Bytes(
                                            "[Settings]\nFileFormat=1\nFilePath=@CAPTURES@\nbIsWater=1\nWaterFont=40\n"
                                            "WaterContent=")
                + Bytes(20000, 'W') + "\nDevName=" + Bytes(100000, '9') + "\nJunk=" + Bytes(1 << 20, 'j') + "\n";
        QTest::newRow("folder is a file") << Bytes("[Settings]\nFilePath=@PLAIN@\nFileFormat=3\n");
    }

    void garbageSettings()
    {
        QFETCH(Bytes, content);
        content.replace("@CAPTURES@", captures.path().toUtf8());
        content.replace("@PLAIN@", home.filePath("plain-file").toUtf8());
        writeRaw(home.filePath("plain-file"), "not a folder");
        writeRaw(CCfgControl::settingsPath(), content);
        const QByteArray before = readAll(CCfgControl::settingsPath());

        const int mark = sdk.mark();
        auto w = makeWindow();
        QVERIFY(streaming()); // whatever the file said, the camera's picture comes up
        QCOMPARE(readAll(CCfgControl::settingsPath()), before); // start-up does not write it

        // Every capture the SDK wrote is listed, and only those; each other one is told
        // (a folder cut at a NUL loses the file name).
        ModalWatcher boxes;
        const auto written = [&] {
            const QList<JournalCall> stills = callsNamed(sdk.since(mark), "Cam_CameraCaptureFile");
            return int(std::count_if(stills.begin(), stills.end(), [](const JournalCall& c) { return c.status == 0; }));
        };
        w->scanBtn->click();
        w->scanBtn->click();
        QCOMPARE(w->listViewImagePath.size(), written());
        verifyListedWereWritten(*w);
        verifyWholePictures(captures.path());
        verifyWholePictures(documents());
        QCOMPARE(readAll(home.filePath("plain-file")), QByteArray("not a folder"));

        // The settings window fills itself from the same file and saves sane values.
        saveSettingsWindow(*w);
        QString folder;
        QCOMPARE(CCfgControl().readValue("DevName", folder), 0);
        QCOMPARE(folder, QString("0"));
        w->scanBtn->click();
        QCOMPARE(w->listViewImagePath.size(), written());
        verifyListedWereWritten(*w);
    }

    void unreadableSettings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("no read permission") << "mode";
        QTest::newRow("a link to itself") << "loop";
    }

    void unreadableSettings()
    {
        QFETCH(QString, kind);
        const QString path = CCfgControl::settingsPath();
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(path + "/inside"));
        } else if (kind == "mode") {
            if (geteuid() == 0)
                QSKIP("root reads files whatever their mode");
            writeRaw(path, "[Settings]\nDevName=0\nFilePath=/nowhere\n");
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        } else {
            QVERIFY(QFile::link(path, path));
        }

        auto w = makeWindow();
        QVERIFY(streaming());
        w->scanBtn->click();
        // Nothing readable: the capture lands in the documents folder, whole.
        QCOMPARE(QDir(documents()).entryList(QDir::Files).size(), 1);
        verifyWholePictures(documents());

        saveSettingsWindow(*w); // cannot write either: nothing is reported, nothing breaks
        w->scanBtn->click();
        QCOMPARE(w->listViewImagePath.size(), 2);
        if (kind == "folder")
            QVERIFY(QFileInfo(path + "/inside").isDir());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The program runs from a folder it cannot write: the settings file there survives
    // a save unchanged and whole, and nothing else appears beside it.
    void unwritableProgramFolder()
    {
        Tmpfs root("size=64m,mode=0755");
        QTemporaryDir plain;
        QString dir;
        if (root.mounted()) {
            dir = root.path();
        } else if (geteuid() != 0) {
            dir = plain.path();
        } else {
            QSKIP("cannot mount a file system to make read-only here");
        }
        const QString program = dir + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        // The SDK goes with it, as it is installed beside the programs, when it is a
        // library of its own (a test program carries it built in).
        Dl_info sdkLibrary;
        QVERIFY(dladdr(reinterpret_cast<void*>(&Cam_Init), &sdkLibrary) != 0 && sdkLibrary.dli_fname);
        const QString sdkPath = QString::fromLocal8Bit(sdkLibrary.dli_fname);
        if (QFileInfo(sdkPath).canonicalFilePath()
            != QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
            QVERIFY(QFile::copy(sdkPath, dir + "/" + QFileInfo(sdkPath).fileName()));
        const QByteArray ini = "[Settings]\nFilePath=" + captures.path().toUtf8()
            + "\nDevName=0\nXResolution=320\nYResolution=240\nFileFormat=3\n";
        writeRaw(dir + "/LastSetting.ini", ini);
        const auto before = snapshot(dir);
        if (root.mounted())
            QVERIFY(root.makeReadOnly());
        else
            QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildEnv, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, QStringList());
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        QCOMPARE(snapshot(dir), before);
        QCOMPARE(readAll(dir + "/LastSetting.ini"), ini);
        QCOMPARE(QDir(captures.path()).entryList(QDir::Files).size(), 2);
        verifyWholePictures(captures.path());
        if (!root.mounted())
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Captures into a small file system until it is full, and on: the captures that
    // fit stay as they were, the ones that do not leave nothing behind.
    void fullCaptureFileSystem()
    {
        Tmpfs disk("size=3m,mode=0755");
        if (!disk.mounted())
            QSKIP("mounting a small tmpfs needs root");
        // BMP at 640x480: 900 KiB each, three fit.
        writeSettings({ { "FilePath", disk.path() },
                        { "FileFormat", "1" },
                        { "DevName", "0" },
                        { "XResolution", "640" },
                        { "YResolution", "480" } });
        auto w = makeWindow();
        QVERIFY(streaming());
        w->cutBtn->click(); // auto-crop off: whole pictures of known size

        ModalWatcher boxes;
        QMap<QString, QByteArray> kept;
        int refused = 0;
        for (int i = 0; i < 8; ++i) {
            w->scanBtn->click();
            const auto now = snapshot(disk.path());
            for (auto it = kept.begin(); it != kept.end(); ++it)
                QCOMPARE(now.value(it.key()), it.value()); // earlier captures untouched
            if (now.size() == kept.size())
                ++refused;
            kept = now;
            verifyWholePictures(disk.path());
        }
        QVERIFY2(kept.size() >= 2 && refused >= 3,
                 qPrintable(QString("%1 kept, %2 refused").arg(kept.size()).arg(refused)));
        QCOMPARE(w->listViewImagePath.size(), kept.size()); // the refused ones are not listed
        verifyListedWereWritten(*w);

        // Space again: the next capture is written, and listed.
        QVERIFY(QFile::remove(disk.path() + "/" + kept.firstKey()));
        w->scanBtn->click();
        verifyWholePictures(disk.path());
        QCOMPARE(snapshot(disk.path()).size(), kept.size());
        QCOMPARE(w->listViewImagePath.size(), kept.size() + 1);
        w.reset();
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (qEnvironmentVariableIsSet(kChildEnv))
        return unwritableProgramFolderChild();
    TestFaultsFiles tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_faults_files.moc"
