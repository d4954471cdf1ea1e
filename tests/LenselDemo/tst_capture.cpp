// Capture to file: what the scan button hands to the SDK, and where the image lands.
#include "cammainwindow.h"
#include "datatype.h"
#include "framefeed.h"
#include "lenseljournal.h"
#include "modalwatcher.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "setwindow.h"
#include "setwindowprobe.h"
#include "titlebar.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using Settings = QMap<QString, QString>;
// Clicks through the capture window with a virtual camera, then compares the journal of SDK calls,
// the window's own lists and the files on disk. A test usually writes a settings file, has build()
// open the window on it, calls scan() and reads the results from sdk, w and the scans folder. The
// settings have to be in place before the window is made, and the journal is emptied once it is
// up, so what a test reads there comes from its own clicks. The window, the scans folder and the
// settings file are fresh for each test and each data row, while the home folder is shared by the
// whole run.
Q_DECLARE_METATYPE(Settings)

namespace {

// The record a capture hands over when nothing is switched on, with `changes` applied.
QJsonObject record(const QJsonObject& changes = {})
{
    // Tests compare the whole object, so a key too many or too few in the SDK's record fails as
    // surely as a wrong value. nCropType is 1 here because the window starts with cropping on.
    QJsonObject o { { "nCropType", 1 },
                    { "bIsTextEn", false },
                    { "nRotate", 0 },
                    { "nColorType", 0 },
                    { "bIsWater", false },
                    { "bIsWaterImage", false },
                    { "x", 0 },
                    { "y", 0 },
                    { "nR", 0 },
                    { "nG", 0 },
                    { "nB", 0 },
                    { "nFont", 20 },
                    { "szWaterContent", "" },
                    { "nWidth", 0 },
                    { "nHeight", 0 },
                    { "nSize", 0 },
                    { "bColorBlance", false },
                    { "bRedEn", false },
                    { "bInverse", false },
                    { "bColorDropOut", false },
                    { "bNoise", false },
                    { "bFillBorder", false },
                    { "bRemoveFinger", false },
                    { "bAutoCampture", false } };
    o.insert("mp4", QJsonArray { QJsonArray { 0, 0 }, QJsonArray { 0, 0 }, QJsonArray { 0, 0 }, QJsonArray { 0, 0 } });
    // A null value is not the same as a missing key when two QJsonObjects are compared, so both
    // pointers have to be present as null.
    o.insert("szWaterImagePath", QJsonValue::Null);
    o.insert("buffer", QJsonValue::Null);
    // A change replaces the default of the same name. A misspelt key would be added as a new one,
    // and the comparison would then fail instead of passing unnoticed.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The first bytes of each image type the SDK writes.
QByteArray magicOf(const QString& type)
{
    if (type == "jpg")
        return QByteArray("\xff\xd8\xff", 3);
    if (type == "bmp")
        return "BM";
    if (type == "png")
        return "\x89PNG";
    return QByteArray(); // tif: either byte order, checked apart
}

// Looks at the contents, not the extension, so a jpg saved under a .bmp name does not pass.
bool fileIsOfType(const QString& path, const QString& type)
{
    QFile f(path);
    // A missing file counts as a wrong type, which lets the tests use this as their check that the
    // image exists at all.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(8);
    // This branch has to come before magicOf(), which gives an empty array for tif: startsWith()
    // with an empty array is true for any contents.
    if (type == "tif")
        return head.startsWith("II*\0") || head.startsWith("MM\0*");
    return head.startsWith(magicOf(type));
}

// A file that cannot be opened gives an empty array, so comparing with the expected bytes also
// catches a file that has disappeared.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Members are destroyed in reverse order, so the window goes before the folders it writes to and
// before the SDK session it was made with.
class TestCapture : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    // Stands in for the user's home during the whole run; initTestCase points HOME at it.
    QTemporaryDir home;
    std::unique_ptr<QTemporaryDir> scans;
    std::unique_ptr<CamMainWindow> w;

    QString documents() const { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

    // With settingsFile false the map is ignored and the file is removed, as on a first start. An
    // empty cameras text means that no camera is connected.
    void build(const Settings& settings, bool settingsFile = true,
               const QByteArray& cameras = "Desk Camera:res=640x480")
    {
        if (settingsFile)
            writeSettings(settings);
        else
            removeSettings();
        w = makeWindow(sdk, cameras);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Empties the journal after start-up. Tests can then count from calls().at(0) or compare
        // the full list of names.
        sdk.clear();
    }

    // A settings file as a save writes it, into the scans folder, with `changes` applied;
    // a null value removes that key.
    Settings inScans(const Settings& changes = {}) const
    {
        // The size is that of build()'s default camera; a test with another camera has to change
        // both.
        Settings s { { "FilePath", scans->path() }, { "DevName", "0" },     { "XResolution", "640" },
                     { "YResolution", "480" },      { "bIsWater", "0" },    { "WaterContent", "" },
                     { "WaterFont", "20" },         { "WaterColorR", "0" }, { "WaterColorG", "0" },
                     { "WaterColorB", "0" },        { "bTextEn", "0" },     { "FileFormat", "0" } };
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            // QString() is null and drops the key, while QString("") is empty but not null and
            // keeps the key with an empty value. Tests depend on the difference between a missing
            // and an empty entry.
            if (it.value().isNull())
                s.remove(it.key());
            else
                s.insert(it.key(), it.value());
        }
        return s;
    }

    // Goes through the real button. Tests read the path, the lists and the journal straight
    // afterwards without waiting, so a capture has to be finished when the click returns.
    void scan() { QTest::mouseClick(w->scanBtn, Qt::LeftButton); }

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        // The documents folder of this test only.
        qputenv("HOME", home.path().toLocal8Bit());
        // Otherwise the documents folder could be looked up in the user-dirs.dirs of the real
        // configuration folder instead of the one under the new HOME.
        qunsetenv("XDG_CONFIG_HOME");
        // Has to hold before any test runs, because cleanup() deletes documents() with everything
        // in it. When initTestCase fails, QtTest runs no test function, so cleanup() is not
        // reached with a wrong path.
        QCOMPARE(documents(), home.path() + "/Documents");
    }
    // QtTest calls this before each data row too, so numbering starts from an empty folder every
    // time. Replacing the old QTemporaryDir deletes its folder and the images in it.
    void init() { scans.reset(new QTemporaryDir); }
    void cleanup()
    {
        // The window goes first, so nothing it does while closing can leave a settings file or a
        // documents folder behind for the next test.
        w.reset();
        removeSettings();
        QDir(documents()).removeRecursively();
    }

    void firstCaptureWithoutSettingsFile()
    {
        build({}, false);
        // The folder must not exist yet, so that the image found below proves that the capture
        // created it.
        QVERIFY(!QFileInfo::exists(documents()));
        scan();
        const QString path = documents() + "/image_001.jpg";
        const QStringList names = sdk.names();
        // The order counts: size and format are set before the still is taken, and nothing else is
        // called.
        QCOMPARE(names, QStringList({ "Cam_SetCameraResolution", "Cam_SetCameraFormat", "Cam_CameraCaptureFile" }));
        QCOMPARE(intArgs(sdk.calls().at(0)), QList<qint64>({ 0, 640, 480 }));
        QCOMPARE(intArgs(sdk.calls().at(1)), QList<qint64>({ 0, 0 }));
        const JournalCall still = sdk.calls().at(2);
        // JSON numbers are read as double; the cast gives both sides of QCOMPARE the same type.
        QCOMPARE(qint64(still.args.at(0).toDouble()), qint64(0));
        QCOMPARE(still.args.at(1).toString(), path);
        QCOMPARE(still.args.at(2).toObject(), record());
        // Zero is success; failedCaptureIsNotListed expects another value.
        QCOMPARE(still.status, qint64(0));
        QVERIFY(fileIsOfType(path, "jpg"));
        QCOMPARE(w->FilePath, path);
        QCOMPARE(w->m_nImageIndex, 1);
        QCOMPARE(w->listViewImagePath, QStringList { path });
        QCOMPARE(w->listViewModel->rowCount(), 1);
        QCOMPARE(w->listViewModel->item(0)->data(Qt::UserRole + 1).value<PicItemData>().picPath, path);
        QVERIFY(w->cutBtn->isChecked());
    }

    // 0 to 3 select a type of their own. A number above or below that range, a text that is no
    // number and a missing key each fall back to jpg.
    void imageType_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("type");
        QTest::newRow("0 jpg") << "0"
                               << "jpg";
        QTest::newRow("1 bmp") << "1"
                               << "bmp";
        QTest::newRow("2 tif") << "2"
                               << "tif";
        QTest::newRow("3 png") << "3"
                               << "png";
        QTest::newRow("7 jpg") << "7"
                               << "jpg";
        QTest::newRow("-1 jpg") << "-1"
                                << "jpg";
        QTest::newRow("not a number") << "png"
                                      << "jpg";
        // The null text makes inScans() remove the key.
        QTest::newRow("missing key") << QString() << "jpg";
    }

    void imageType()
    {
        QFETCH(QString, format);
        QFETCH(QString, type);
        build(inScans({ { "FileFormat", format } }));
        scan();
        const QString path = scans->filePath("image_001." + type);
        QCOMPARE(sdk.lastStillPath(), path);
        QVERIFY2(fileIsOfType(path, type), qPrintable(path));
    }

    // The number goes on from the highest image_NNN of any type in the folder.
    void numbering_data()
    {
        QTest::addColumn<QStringList>("existing"); // "name/" is a folder
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("an empty folder") << QStringList() << QStringList { "image_001.jpg", "image_002.jpg" };
        // 41 is followed by 42, filled up to three digits. The row below shows that three is the
        // least width and not a limit: 999 is followed by 1000.
        QTest::newRow("two digits") << QStringList { "image_041.jpg" } << QStringList { "image_042.jpg" };
        QTest::newRow("four digits") << QStringList { "image_999.jpg" } << QStringList { "image_1000.jpg" };
        QTest::newRow("after the highest, not into a gap")
            << QStringList { "image_001.jpg", "image_003.jpg" } << QStringList { "image_004.jpg", "image_005.jpg" };
        QTest::newRow("other types count")
            << QStringList { "image_001.tif", "image_005.png" } << QStringList { "image_006.jpg" };
        // A folder takes its number as well, since no file could be created under the same name
        // beside it.
        QTest::newRow("a folder of that name") << QStringList { "image_001.jpg/" } << QStringList { "image_002.jpg" };
        // The prefix is case-sensitive, digits must follow it and the type must end the name. If
        // photo_010 or Image_011 counted, the capture would become 011 or 012 instead of 001.
        QTest::newRow("other names do not count")
            << QStringList { "image_x.jpg", "image_009.jpg.part", "photo_010.jpg", "Image_011.jpg", "image_.jpg" }
            << QStringList { "image_001.jpg" };
    }

    void numbering()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, expected);
        for (const QString& name : existing) {
            // The slash only marks the entry as a folder and is cut off before mkdir.
            if (name.endsWith('/')) {
                QVERIFY(QDir(scans->path()).mkdir(name.chopped(1)));
                continue;
            }
            QFile f(scans->filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an earlier capture");
        }
        build(inScans());
        QStringList got;
        for (int i = 0; i < expected.size(); ++i) {
            scan();
            got << QFileInfo(w->FilePath).fileName();
            // mid(6) skips "image_": "image_042" leaves "042", which is 42. The window's index has
            // to agree with the name on disk after each capture.
            QCOMPARE(w->m_nImageIndex, QFileInfo(w->FilePath).baseName().mid(6).toInt());
        }
        QCOMPARE(got, expected);
        // Earlier captures must keep their bytes, so a number that is already in use may not be
        // written over.
        for (const QString& name : existing)
            if (!name.endsWith('/'))
                QCOMPARE(fileBytes(scans->filePath(name)), QByteArray("an earlier capture"));
        for (const QString& name : expected)
            QVERIFY(fileIsOfType(scans->filePath(name), "jpg"));
    }

    // A new folder after some captures starts its own series.
    void newFolderStartsAtOne()
    {
        build(inScans());
        scan();
        // The index is now 2. If it were carried over to the new folder, the next image would be
        // image_003 instead of image_001.
        scan();
        QTemporaryDir other;
        QTest::mouseClick(w->m_titleBar->m_pButtonSet, Qt::LeftButton);
        {
            // Answers for the folder dialog, so it has to exist before the browse button is
            // clicked. The block ends its life right after the click.
            FolderChooserStub chooser(other.path());
            SetWindowProbe(*w->m_set).browse()->click();
        }
        SetWindowProbe(*w->m_set).save()->click();
        scan();
        QCOMPARE(w->FilePath, other.filePath("image_001.jpg"));
    }

    void folderChoice_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>": no FilePath key; relative to the scans folder
        QTest::addColumn<QString>("used"); // "<docs>": the documents folder
        QTest::newRow("empty folder") << ""
                                      << "<docs>";
        QTest::newRow("no folder key") << "<none>"
                                       << "<docs>";
        // Neither folder exists, so the capture has to create both levels; it does not fall back
        // to the documents folder.
        QTest::newRow("vanished folder") << "gone/deeper"
                                         << "gone/deeper";
    }

    void folderChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, used);
        // Starts without the key; the line below puts it back, possibly empty, unless the row asks
        // for none.
        Settings s = inScans({ { "FilePath", QString() } });
        if (stored != "<none>")
            s.insert("FilePath", stored.isEmpty() ? QString("") : scans->filePath(stored));
        build(s);
        scan();
        const QString folder = used == "<docs>" ? documents() : scans->filePath(used);
        QCOMPARE(w->FilePath, folder + "/image_001.jpg");
        QVERIFY(fileIsOfType(w->FilePath, "jpg"));
    }

    void cropToggle()
    {
        build(inScans());
        // Has to be announced before the click. QtTest fails the test if an announced message does
        // not arrive, so these lines also check the text.
        QTest::ignoreMessage(QtDebugMsg, "on_CropButton_clicked is 2\n");
        QTest::ignoreMessage(QtDebugMsg, "no crop\n");
        QTest::mouseClick(w->cutBtn, Qt::LeftButton);
        // The index counts on from 1 instead of flipping: 2 is uncropped and 3 is cropped again.
        QCOMPARE(w->m_nCropIndex, 2);
        QVERIFY(!w->cutBtn->isChecked());
        QCOMPARE(intArgs(sdk.calls("Cam_SetAutoCrop").last()), QList<qint64>({ 0 }));
        scan();
        // The live picture was told through Cam_SetAutoCrop; the still gets the same choice
        // separately, in its own record.
        QCOMPARE(sdk.lastParam(), record({ { "nCropType", 0 } }));
        QVERIFY(!w->cutBtn->isChecked());

        QTest::ignoreMessage(QtDebugMsg, "on_CropButton_clicked is 3\n");
        QTest::ignoreMessage(QtDebugMsg, "crop\n");
        QTest::mouseClick(w->cutBtn, Qt::LeftButton);
        QVERIFY(w->cutBtn->isChecked());
        QCOMPARE(intArgs(sdk.calls("Cam_SetAutoCrop").last()), QList<qint64>({ 1 }));
        scan();
        QCOMPARE(sdk.lastParam(), record());
        QVERIFY(w->cutBtn->isChecked());
    }

    // The preview keeps only the pixels it shows; each still comes whole from the
    // camera all the same, capture after capture (their buffers given back between).
    void stillsAreWholeWhileThePreviewKeepsPart()
    {
        build(inScans({ { "XResolution", "1600" }, { "YResolution", "1200" } }), true, "Desk Camera:res=1600x1200");
        // Frames arrive while the event loop runs, so both conditions are waited for. The full
        // size stays known although the shared picture itself is narrower.
        QTRY_COMPARE(sharedFrameSize(), QSize(1600, 1200));
        QTRY_VERIFY(sharedFrame().width() < 1600); // kept for the window's view
        QTest::ignoreMessage(QtDebugMsg, "on_CropButton_clicked is 2\n");
        QTest::ignoreMessage(QtDebugMsg, "no crop\n");
        // With cropping on, the still could come out smaller than the camera's picture and the
        // size check below would mean nothing.
        QTest::mouseClick(w->cutBtn, Qt::LeftButton); // the whole picture, uncropped
        QList<QImage> stills;
        for (int i = 1; i <= 3; ++i) {
            scan();
            const QImage still(scans->filePath(QString("image_%1.jpg").arg(i, 3, 10, QChar('0'))));
            QCOMPARE(still.size(), QSize(1600, 1200));
            stills << still;
        }
        // Each one of its own moment: the frame counter in the corner moved on.
        QVERIFY(stills[0] != stills[1]);
        QVERIFY(stills[1] != stills[2]);
        // Taking stills must not leave the preview holding whole frames.
        QVERIFY(sharedFrame().width() < 1600);
    }

    // The angle is not brought into 0 to 359, and it depends on the way taken. "L" and "RLL" both
    // end one left turn from the start, yet give 270 and -90. The last row ends three left turns
    // away, -270, and gives 450; both are the same position as 90.
    void rotation_data()
    {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<int>("rotate");
        QTest::newRow("two right turns") << "RR" << 180;
        QTest::newRow("one left turn") << "L" << 270;
        QTest::newRow("right, left, left") << "RLL" << -90;
        QTest::newRow("right, left x5, right") << "RLLLLLR" << 450;
    }

    void rotation()
    {
        QFETCH(QString, clicks);
        QFETCH(int, rotate);
        build(inScans());
        for (QChar c : clicks)
            QTest::mouseClick(c == 'R' ? w->rotateRightBtn : w->rotateLeftBtn, Qt::LeftButton);
        scan();
        QCOMPARE(sdk.lastParam(), record({ { "nRotate", rotate } }));
        QVERIFY(fileIsOfType(w->FilePath, "jpg"));
    }

    // The three colour values differ, so swapped components would show, and the text goes beyond
    // Latin-1 to check that it survives the file and the call.
    void valuesFromTheSettingsFile()
    {
        build(inScans({ { "bIsWater", "1" },
                        { "WaterColorB", "30" },
                        { "WaterColorG", "20" },
                        { "WaterColorR", "10" },
                        { "WaterFont", "36" },
                        { "bTextEn", "1" },
                        { "WaterContent", QString::fromUtf8("水印 Ünï") },
                        { "FileFormat", "3" } }));
        scan();
        QCOMPARE(sdk.lastParam(),
                 record({ { "bIsWater", true },
                          { "nR", 10 },
                          { "nG", 20 },
                          { "nB", 30 },
                          { "nFont", 36 },
                          { "bIsTextEn", true },
                          { "szWaterContent", QString::fromUtf8("水印 Ünï") } }));
        QVERIFY(fileIsOfType(scans->filePath("image_001.png"), "png"));
    }

    void colourModeReachesTheStill()
    {
        // From the file, then from a saved settings window; the still is black and white.
        build(inScans({ { "FileFormat", "3" }, { "ColorMode", "1" } }));
        scan();
        QCOMPARE(sdk.lastParam().value("nColorType").toInt(), 1);
        QTest::mouseClick(w->m_titleBar->m_pButtonSet, Qt::LeftButton);
        SetWindowProbe p(*w->m_set);
        p.image().colourMode()->setCurrentIndex(2);
        // 3 is png, which can hold the one bit per pixel checked below; jpg cannot.
        p.image().type()->setCurrentIndex(3);
        p.save()->click();
        sdk.clear();
        scan();
        QCOMPARE(sdk.lastParam().value("nColorType").toInt(), 2);
        const QImage still(w->FilePath);
        QCOMPARE(still.depth(), 1);
    }

    // Zeros and empty texts; the size, which has no 0, the window's default.
    void fileWithoutTheKeysGivesZeros()
    {
        build({ { "FilePath", scans->path() } });
        scan();
        QCOMPARE(sdk.lastParam(), record({ { "nFont", 20 } }));
    }

    // Values typed into the file by hand go to the SDK as the settings window would have
    // them: size 8 to 200 pixels, colour components 0 to 255.
    void valuesKeptToWhatTheWindowOffers_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QStringList>("colour"); // R, G, B
        QTest::addColumn<int>("nFont");
        QTest::addColumn<QList<int>>("rgb");
        QTest::newRow("far beyond") << "100000" << QStringList { "999", "-20", "128" } << 200
                                    << QList<int> { 255, 0, 128 };
        // 3 is raised to the lower limit 8, 256 is cut to 255 and -1 becomes 0.
        QTest::newRow("too small") << "3" << QStringList { "256", "0", "-1" } << 8 << QList<int> { 255, 0, 0 };
        // A negative size is not raised to 8 like the 3 above; it counts as no size and gives the
        // default 20.
        QTest::newRow("negative size") << "-5" << QStringList { "1", "2", "3" } << 20 << QList<int> { 1, 2, 3 };
        QTest::newRow("the edges") << "200" << QStringList { "255", "0", "255" } << 200 << QList<int> { 255, 0, 255 };
    }

    void valuesKeptToWhatTheWindowOffers()
    {
        QFETCH(QString, font);
        QFETCH(QStringList, colour);
        QFETCH(int, nFont);
        QFETCH(QList<int>, rgb);
        build(inScans({ { "bIsWater", "1" },
                        { "WaterContent", "x" },
                        { "WaterFont", font },
                        { "WaterColorR", colour[0] },
                        { "WaterColorG", colour[1] },
                        { "WaterColorB", colour[2] } }));
        scan();
        const QJsonObject p = sdk.lastParam();
        QCOMPARE(p.value("nFont").toInt(), nFont);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE((QList<int> { p.value("nR").toInt(), p.value("nG").toInt(), p.value("nB").toInt() }), rgb);
    }

    void settingsWindowClosedWithoutSaving()
    {
        build(inScans({ { "WaterFont", "36" }, { "FileFormat", "2" } }));
        QTest::mouseClick(w->m_titleBar->m_pButtonSet, Qt::LeftButton);
        // The probes below dereference this pointer.
        QVERIFY(w->m_set);
        // png in the window against tif in the file, so the name of the image tells which of them
        // was used.
        SetWindowProbe(*w->m_set).image().type()->setCurrentIndex(3); // chosen, never saved
        SetWindowProbe(*w->m_set).title()->m_pButtonClose->click();
        scan();
        // An unsaved window changes nothing: type and the rest from the file.
        QCOMPARE(w->FilePath, scans->filePath("image_001.tif"));
        QVERIFY(fileIsOfType(w->FilePath, "tif"));
        QCOMPARE(sdk.lastParam(), record({ { "nFont", 36 } }));
    }

    void settingsWindowSavesTypeAndWatermark()
    {
        build(inScans({ { "FileFormat", "0" } }));
        QTest::mouseClick(w->m_titleBar->m_pButtonSet, Qt::LeftButton);
        SetWindowProbe p(*w->m_set);
        p.image().type()->setCurrentIndex(1);
        p.image().water()->setChecked(true);
        p.image().waterText()->setText(QString::fromUtf8("机密 copy"));
        {
            ColourChooserStub chooser(QColor(250, 20, 40));
            p.image().waterColour()->click();
        }
        p.image().waterFont()->setValue(40);
        p.save()->click();
        // The save has to reach the file at once, not only when the program ends.
        QCOMPARE(readSettings().value("FileFormat"), QString("1"));
        sdk.clear();
        scan();
        QCOMPARE(w->FilePath, scans->filePath("image_001.bmp"));
        QVERIFY(fileIsOfType(w->FilePath, "bmp"));
        QCOMPARE(sdk.lastParam(),
                 record({ { "bIsWater", true },
                          { "nR", 250 },
                          { "nG", 20 },
                          { "nB", 40 },
                          { "nFont", 40 },
                          { "szWaterContent", QString::fromUtf8("机密 copy") } }));

        // The next program start takes the same from the file.
        w.reset();
        // The old window is already gone, so the two never run side by side. The file is written
        // again with exactly what the save left in it.
        build(readSettings());
        scan();
        // image_001.bmp from the first window is still in the folder, so the new one goes on with
        // 2.
        QCOMPARE(w->FilePath, scans->filePath("image_002.bmp"));
        QCOMPARE(sdk.lastParam().value("szWaterContent").toString(), QString::fromUtf8("机密 copy"));
    }

    void settingsWindowSaved()
    {
        build(inScans({ { "WaterFont", "36" }, { "bIsWater", "1" }, { "FileFormat", "2" } }));
        QTest::mouseClick(w->m_titleBar->m_pButtonSet, Qt::LeftButton);
        SetWindow* s = w->m_set;
        QVERIFY(s);
        QTemporaryDir chosen;
        // What a save leaves in the window's public state.
        s->m_bIsSaveData = true;
        // The values from here on differ from the file's: watermark off against on, size 24
        // against 36, jpg against tif. A pass therefore shows that the window's state wins over
        // the file.
        s->m_bIsTextEn = true;
        s->m_bIsWater = false;
        s->cred = 1;
        s->cgreen = 2;
        s->cblue = 3;
        s->m_nFont = 24;
        s->szWaterContent = QString::fromUtf8("签名");
        s->qFile = chosen.path();
        s->nFileType = 0;
        s->close();
        w->UIIsShow(1, true);
        scan();
        QCOMPARE(w->FilePath, chosen.filePath("image_001.jpg"));
        QCOMPARE(sdk.lastParam(),
                 record({ { "bIsTextEn", true },
                          { "nR", 1 },
                          { "nG", 2 },
                          { "nB", 3 },
                          { "nFont", 24 },
                          { "szWaterContent", QString::fromUtf8("签名") } }));
        QVERIFY(fileIsOfType(w->FilePath, "jpg"));
    }

    // A capture whose file could not be written is not listed (it would be uploaded
    // empty later); the user is told, without the window being held up.
    void failedCaptureIsNotListed_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<bool>("folderIsAFile");
        QTest::newRow("no camera") << QByteArray() << false;
        // A plain file stands where the folder should be, so neither the folder nor an image in it
        // can be created.
        QTest::newRow("folder is a file") << QByteArray("Desk Camera:res=640x480") << true;
    }

    void failedCaptureIsNotListed()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(bool, folderIsAFile);
        const QString folder = folderIsAFile ? scans->filePath("plain") : scans->path();
        if (folderIsAFile) {
            QFile plain(folder);
            // Opening for writing is enough to create the empty file.
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        build(inScans({ { "FilePath", folder } }), true, cameras);
        scan();
        // The SDK is still asked, and the window has to go by the status it returns.
        QVERIFY(sdk.calls("Cam_CameraCaptureFile").last().status != 0);
        QVERIFY(!QFileInfo::exists(folder + "/image_001.jpg"));
        QVERIFY(w->listViewImagePath.isEmpty());
        QCOMPARE(w->listViewModel->rowCount(), 0);

        auto* box = w->findChild<QMessageBox*>();
        // This line is reached only because scan() returned with the box still open; a box that
        // waited for its answer would hold the test up here.
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QString::fromUtf8("拍摄失败，图片没有保存。请检查摄像头和保存文件夹后重试。"));
        QCOMPARE(box->windowTitle(), QString::fromUtf8("错误"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        scan(); // again while the box is up: still one box
        QCOMPARE(w->findChildren<QMessageBox*>().size(), 1);
        box->buttons().first()->click();
        // Waits, because the box may leave the window's children only after the event loop has
        // run.
        QTRY_VERIFY(w->findChildren<QMessageBox*>().isEmpty());

        // A capture that works is listed as before.
        if (!cameras.isEmpty()) {
            // With the plain file out of the way the folder can be created. The row without a
            // camera is left out, since no capture could succeed there.
            QFile::remove(folder);
            scan();
            QCOMPARE(w->listViewImagePath,
                     QStringList { folder + "/image_001.jpg" }); // the numbers of failed ones stay free
        }
    }

    void bookButtonTakesNoPicture()
    {
        build(inScans());
        w->bookBtn->click(); // book mode on: the live picture is told, nothing is taken
        // Compares the whole journal, so a still taken by this button would show up as an extra
        // name.
        QCOMPARE(sdk.names(), QStringList { "Cam_SetBookMode" });
        QCOMPARE(w->m_nCropIndex, 1);
        QCOMPARE(w->m_nImageIndex, 0);
        QVERIFY(w->listViewImagePath.isEmpty());
    }
};

// Supplies main() with the QApplication that widgets need. The include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
