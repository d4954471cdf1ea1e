// The settings window on its own: how it loads its controls from the settings file,
// what a save writes, what closing does. No capture window exists here (g_Camself is null).

#include "settingsfile.h"
#include "setwindowprobe.h"

#include "cammainwindow.h"
#include "lensel.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>

using Values = QMap<QString, QString>;

namespace {
// The position of a name matters more than its text: the settings store a camera as an index, and
// indexes 0 and 1 line up with the two virtual cameras that initTestCase sets up. Reordering this
// list would detach the expected indexes and resolution lists from their cameras.
const QStringList kCameras = { "Desk Camera", "Spare" };
// "Blank" has no counterpart among the virtual cameras, so choosing index 2 empties the resolution
// box. noResolutionKeepsTheStoredOne depends on that.
const QStringList kThreeCameras = { "Desk Camera", "Spare", "Blank" };

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Asked of Qt at run time because the folder depends on the user and system running the test. The
// tests expect it in two places: as the folder when no settings file exists, and as the directory
// where the folder chooser starts.
QString docs()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// One line per item of the content panel's column, so the order can be compared in one go.
QString describe(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return "label:" + label->text();
    if (auto* check = qobject_cast<QCheckBox*>(w))
        return "check:" + check->text();
    // Tested ahead of QPushButton so that a colour button reads "colour" whichever button class it
    // builds on; its look is the chosen colour, so a text would say nothing here.
    if (qobject_cast<ColourButton*>(w))
        return "colour";
    if (auto* button = qobject_cast<QPushButton*>(w))
        return "button:" + button->text();
    if (qobject_cast<QComboBox*>(w))
        return "combo";
    if (qobject_cast<QTextEdit*>(w))
        return "folder";
    if (qobject_cast<QLineEdit*>(w))
        return "text";
    if (qobject_cast<QSpinBox*>(w))
        return "spin";
    // Whatever none of the casts recognised counts as a row, and its layout is walked in order,
    // recursing into each child widget. Spacers have no widget and are skipped. A row holding the
    // label 设备 and a combo box becomes "row[label:设备|combo]"; a widget without a layout becomes
    // "row[]".
    QStringList parts;
    if (w->layout())
        for (int i = 0; i < w->layout()->count(); ++i)
            if (QWidget* child = w->layout()->itemAt(i)->widget())
                parts << describe(child);
    return "row[" + parts.join("|") + "]";
}

// Collects the debug log while it lives.
class MessageLog
{
public:
    // The target is set before the handler goes in, so a message that comes straight after the
    // switch already has a list to go to. One static pointer serves the class, so two logs must
    // not live at the same time.
    MessageLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    // Undone in the opposite order: the former handler is back before the pointer is cleared.
    // While a log lives its messages are not passed on, so QTest::ignoreMessage would not see
    // them; tests use one or the other for the same message.
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // A copy would put the former handler back a second time and clear the pointer while the first
    // log was still collecting.
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    QStringList lines;

private:
    // Static because qInstallMessageHandler takes a plain function pointer with no room for an
    // object; the log being filled is found through s_current.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (s_current)
            s_current->lines << text;
    }
    static inline MessageLog* s_current = nullptr;
    QtMessageHandler m_previous;
};

// Records whether the settings file already held the saved folder when the window closed.
class CloseWatcher : public QObject
{
public:
    // Must be set before the window closes; the comparison is made once, inside the event filter,
    // and not repeated later.
    QString expectedFolder;
    bool closed = false;
    bool fileReadyAtClose = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the first Close event counts. A later one, such as a second close of the same
        // window, must not overwrite what was found at the first.
        if (event->type() == QEvent::Close && !closed) {
            closed = true;
            // An event filter runs before the watched object handles the event, so this reads the
            // file as it stood when the close was asked for. A save that closed first and wrote
            // afterwards would leave false here.
            fileReadyAtClose = readSettings().value("FilePath") == expectedFolder;
        }
        // The base class returns false, so the event goes on to the window and it really closes;
        // returning true would swallow the close being watched.
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

// Most tests follow one path: write a settings file, open the window with openSetWindow, work its
// controls through SetWindowProbe, click save, then compare the file and the window's members. The
// file must be written before the window is opened, since loading happens then. The settings file
// is the state the tests share, so init clears it ahead of each test. The SDK is started once for
// the whole run, and the windows read their camera sizes from it.
class TestSetWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Two virtual cameras for the SDK stand-in; the second lists two sizes only. A third
        // name in the window's list stands for a camera the SDK lists no size for.
        qputenv("LENSEL_CAMERAS", "Desk Camera;Spare:res=1920x1080/640x480");
        // The variable is in place before the SDK starts, so the virtual cameras exist from its
        // first call on.
        Cam_Init();
        QVERIFY(g_Camself == nullptr);
    }
    // Runs before each test and before each data row, so a test that writes no settings starts as
    // on a first launch, and no row sees what the row before it saved.
    void init() { removeSettings(); }
    void cleanupTestCase() { removeSettings(); }

    // --- layout --------------------------------------------------------------------------

    void windowFrame()
    {
        auto w = openSetWindow(kCameras, defaultResolutions());
        QCOMPARE(w->objectName(), QString("SetWindow"));
        QCOMPARE(w->windowTitle(), u("设置")); // what the window list and the window manager show
        // Grown for the image rows: as tall as its content, still centred.
        QCOMPARE(w->width(), 480);
        QVERIFY(w->height() > 480);
        // The expected height is worked out from the content's own size hint, so a row added to
        // the window needs no new number here, while a fixed window height would fail.
        QCOMPARE(w->height(), 50 + w->centralWidget()->sizeHint().height());
        const QRect desktop = QApplication::desktop()->geometry();
        // Centring has to use the final height. On a desktop 1080 high, a window of 700 belongs at
        // y = 190; placed while it was still 480 high, it would sit at 300. The division is in
        // whole pixels, so an odd remainder is dropped.
        QCOMPARE(w->pos(), QPoint((desktop.width() - w->width()) / 2, (desktop.height() - w->height()) / 2));
        // The window type shares its bits with the flags; masking it out leaves the hints alone,
        // which must be the frameless one and no other.
        QCOMPARE(w->windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
        QVERIFY(w->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(w->centralWidget());
        QCOMPARE(w->centralWidget()->objectName(), QString("centralwidget"));

        SetWindowProbe p(*w);
        QVERIFY(p.title());
        QCOMPARE(p.title()->parentWidget(), w.get());
        QCOMPARE(p.title()->pos(), QPoint(10, 0));
        QCOMPARE(p.title()->width(), 480);
        QCOMPARE(p.title()->m_buttonType, ONLY_CLOSE_BUTTON);
        QCOMPARE(p.title()->m_titleContent, u("设置"));
        QPushButton* close = p.title()->m_pButtonClose;
        QCOMPARE(close->toolTip(), u("关闭"));
        QCOMPARE(close->size(), QSize(40, 40));
        QCOMPARE(close->iconSize(), QSize(20, 20));
        QVERIFY(!close->icon().isNull());
        // Only the start of the style sheet is pinned down, so rules for hovering or pressing may
        // follow it without touching this test.
        QVERIFY(close->styleSheet().startsWith("QPushButton{background:rgba(247,247,247,255);border-radius:8px;}"));

        QCOMPARE(p.panel()->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(p.panel()->autoFillBackground());
    }

    void columnOrder()
    {
        auto w = openSetWindow(kCameras, defaultResolutions());
        QVBoxLayout* column = SetWindowProbe(*w).column();
        QStringList got;
        for (int i = 0; i < column->count(); ++i) {
            QLayoutItem* item = column->itemAt(i);
            // A stretch holds no widget, and describe would go through a null pointer if handed
            // one, so it is noted by name and skipped.
            if (item->spacerItem()) {
                got << "stretch";
                continue;
            }
            // No row claims a share of spare height and each sticks to the top of its cell, which
            // leaves surplus height to the stretch at the head of the column.
            QCOMPARE(column->stretch(i), 0);
            QCOMPARE(item->alignment(), Qt::AlignTop);
            got << describe(item->widget());
        }
        const QStringList expected = {
            "stretch",
            "label:",
            u("label:文件设置"),
            u("row[label:文件路径|folder|button:浏览]"),
            u("label:设备控制"),
            u("row[label:设备|combo]"),
            u("row[label:分辨率|combo]"), // straight after the camera row: no title, no blank label
            "label:",
            u("label:图像处理"),
            u("row[check:文档优化]"),
            u("row[label:图像格式|combo]"),
            u("row[label:颜色模式|combo]"),
            u("row[check:文字水印|text|colour|spin]"),
            u("row[check:自动拍摄]"),
            "label:",
            u("row[button:保存]"),
        };
        // Comparing the whole list at once catches a missing, extra or moved row, and QCOMPARE
        // reports the first index where the two lists differ.
        QCOMPARE(got, expected);
    }

    void rowsAndLabelsStyle()
    {
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe p(*w);
        QVBoxLayout* column = p.column();
        int rows = 0;
        for (int i = 0; i < column->count(); ++i) {
            QWidget* item = column->itemAt(i)->widget();
            if (!item)
                continue;
            // Labels placed directly in the column are headings or blank spacers. Blank ones carry
            // no visible text, so their style is not checked; neither kind counts as a row.
            if (auto* label = qobject_cast<QLabel*>(item)) {
                if (!label->text().isEmpty())
                    QVERIFY2(label->styleSheet().contains("font-weight:bold;color:rgba(0,26,46,1);font-size:17px"),
                             qPrintable(label->text()));
                continue;
            }
            ++rows;
            // Height, minimum and maximum are compared separately, since a row that merely
            // happened to be 48 high could still be stretched or squeezed by the layout.
            QCOMPARE(item->height(), 48);
            QCOMPARE(item->minimumHeight(), 48);
            QCOMPARE(item->maximumHeight(), 48);
            QVERIFY(item->autoFillBackground());
            QCOMPARE(item->palette().color(QPalette::Window), QColor(249, 249, 249, 255));
            QCOMPARE(item->parentWidget(), p.panel());
        }
        // The same nine rows that columnOrder lists as "row[...]"; a new row has to be entered in
        // both tests.
        QCOMPARE(rows, 9);

        QCOMPARE(p.devices()->objectName(), QString("0"));
        QCOMPARE(p.resolutions()->objectName(), QString("0"));
        QCOMPARE(p.browse()->styleSheet(),
                 QString("QPushButton{background-color:rgb(192,192,192);}"
                         "QPushButton:hover{background-color:rgb(202,235,216);}"
                         "QPushButton:pressed{background-color:rgb(14,135,228);}"));
        QCOMPARE(p.save()->width(), 100);
        QVERIFY(p.save()->styleSheet().contains("border-radius:8px;"));
        QVERIFY(p.textEn()->isEnabled());
        const auto names = p.panel()->findChildren<QLabel*>();
        int nameLabels = 0;
        // Name labels bear no mark of their own, so they are picked out by their width of 80. One
        // given another width would slip past the style check, but the count of five below then
        // fails.
        for (QLabel* label : names)
            if (label->width() == 80 || label->maximumWidth() == 80) {
                ++nameLabels;
                QVERIFY(label->styleSheet().contains("color:rgba(65,77,104,1);font-size:14px"));
            }
        QCOMPARE(nameLabels, 5); // 文件路径, 设备, 分辨率, 图像格式, 颜色模式
    }

    void noSettingsFile()
    {
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe p(*w);
        QCOMPARE(w->qFile, docs());
        QCOMPARE(p.folderBox()->toPlainText(), docs());
        QCOMPARE(SetWindowProbe::items(p.devices()), kCameras);
        QCOMPARE(p.devices()->currentIndex(), 0);
        QCOMPARE(SetWindowProbe::items(p.resolutions()), defaultResolutions());
        QCOMPARE(p.resolutions()->currentIndex(), 0);
        QVERIFY(!p.textEn()->isChecked());
        QVERIFY(!QFile::exists(CCfgControl::settingsPath())); // loading writes nothing
    }

    void startValues()
    {
        // Built directly rather than through openSetWindow, so these are the members' starting
        // values before any camera list or settings file has been loaded.
        SetWindow w;
        QVERIFY(!w.m_bIsSaveData);
        QVERIFY(w.qFile.isEmpty());
        QVERIFY(w.szWaterContent.isEmpty());
        QCOMPARE(w.m_nFont, 20);
        QCOMPARE(w.cred + w.cgreen + w.cblue, 0);
        QCOMPARE(w.nFileType, 0);
    }

    void storedSelections_data()
    {
        QTest::addColumn<QString>("dev");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<int>("devIndex");
        QTest::addColumn<int>("resIndex");
        // The expected indexes refer to defaultResolutions: 3264x2448, 2592x1944, 2048x1536,
        // 1600x1200, 1280x960, 1024x768, 640x480. So 1600x1200 is index 3 and 640x480 is index 6.
        QTest::newRow("listed camera and size") << "0"
                                                << "1600"
                                                << "1200" << 0 << 3;
        // The index depends on the camera: 640x480 is second of the two sizes camera 1 lists,
        // hence 1, but last of camera 0's seven in the next row, hence 6.
        QTest::newRow("second camera and its size") << "1"
                                                    << "640"
                                                    << "480" << 1 << 1;
        QTest::newRow("last size") << "0"
                                   << "640"
                                   << "480" << 0 << 6;
        // 1920x1080 belongs to camera 1's list and not to camera 0's, so the box falls back to its
        // first entry.
        QTest::newRow("size the list lacks") << "0"
                                             << "1920"
                                             << "1080" << 0 << 0;
        // Width and height have to match together; 1600 with an empty height must not pick
        // 1600x1200.
        QTest::newRow("width alone matches nothing") << "0"
                                                     << "1600"
                                                     << "" << 0 << 0;
        QTest::newRow("empty values") << ""
                                      << ""
                                      << "" << 0 << 0;
        // With two cameras attached, index 5 falls back to camera 0, but the stored size is still
        // looked up in that camera's list: 1280x960 is index 4. The two fallbacks are independent
        // of each other.
        QTest::newRow("camera no longer attached") << "5"
                                                   << "1280"
                                                   << "960" << 0 << 4;
        QTest::newRow("negative camera") << "-1"
                                         << "1280"
                                         << "960" << 0 << 4;
        QTest::newRow("camera not a number") << "Desk Camera"
                                             << "2048"
                                             << "1536" << 0 << 2;
    }
    void storedSelections()
    {
        QFETCH(QString, dev);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(int, devIndex);
        QFETCH(int, resIndex);
        // Written before the window is opened, because the controls take their values from the
        // file while opening.
        writeSettings(
            { { "FilePath", u("/srv/扫描") }, { "DevName", dev }, { "XResolution", x }, { "YResolution", y } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe p(*w);
        QCOMPARE(w->qFile, u("/srv/扫描"));
        QCOMPARE(p.folderBox()->toPlainText(), u("/srv/扫描"));
        QCOMPARE(p.devices()->currentIndex(), devIndex);
        QCOMPARE(p.resolutions()->currentIndex(), resIndex);
    }

    void storedEmptyFolderStaysEmpty()
    {
        // Tells two cases apart: with no file at all the folder becomes the Documents folder, as
        // noSettingsFile checks, but a file without the folder key leaves the folder empty.
        writeSettings({ { "DevName", "0" } }); // the file exists, the folder key does not
        auto w = openSetWindow(kCameras, defaultResolutions());
        QCOMPARE(w->qFile, QString());
        QCOMPARE(SetWindowProbe(*w).folderBox()->toPlainText(), QString());
    }

    void textEnLoaded_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("checked");
        QTest::newRow("1") << true << "1" << true;
        // Any number but zero should count as on, so a value of 2 guards against a comparison with
        // exactly 1.
        QTest::newRow("2 counts as on") << true << "2" << true;
        QTest::newRow("0") << true << "0" << false;
        QTest::newRow("empty") << true << "" << false;
        QTest::newRow("not a number") << true << "yes" << false;
        QTest::newRow("missing key") << false << "" << false;
    }
    void textEnLoaded()
    {
        QFETCH(bool, present);
        QFETCH(QString, value);
        QFETCH(bool, checked);
        QMap<QString, QString> values { { "FilePath", "/tmp" } };
        // A missing key and a key with an empty value are different files; leaving the key out
        // altogether lets the last row test the former.
        if (present)
            values.insert("bTextEn", value);
        writeSettings(values);
        auto w = openSetWindow(kCameras, defaultResolutions());
        QCOMPARE(SetWindowProbe(*w).textEn()->isChecked(), checked);
    }

    void imageRowsLoaded_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<Values>("stored");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("water");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("font");
        QTest::addColumn<bool>("autoCapture");
        const QColor black(0, 0, 0);
        QTest::newRow("no file: the store's defaults")
            << false << Values {} << 0 << false << "" << black << 20 << false;
        // The stored number is the index in the type box: 0 JPG, 1 BMP, 2 TIF, 3 PNG.
        for (int t = 0; t <= 3; ++t)
            QTest::addRow("type %d", t) << true << Values { { "FileFormat", QString::number(t) } } << t << false << ""
                                        << black << 20 << false;
        QTest::newRow("type out of range shows jpg")
            << true << Values { { "FileFormat", "7" } } << 0 << false << "" << black << 20 << false;
        QTest::newRow("watermark on, Chinese text, colour, size")
            << true << Values { { "bIsWater", "1" },     { "WaterContent", u("内部资料 draft") },
                                { "WaterColorR", "12" }, { "WaterColorG", "200" },
                                { "WaterColorB", "34" }, { "WaterFont", "48" } }
            << 0 << true << u("内部资料 draft") << QColor(12, 200, 34) << 48 << false;
        // Switching the watermark off must not lose its text or size, so that they are there again
        // when it is switched back on.
        QTest::newRow("watermark off keeps its text")
            << true << Values { { "bIsWater", "0" }, { "WaterContent", "kept" }, { "WaterFont", "30" } } << 0 << false
            << "kept" << black << 30 << false;
        // Values too large are pulled to the nearest limit, not replaced by the default: font 500
        // becomes 200 and red 300 becomes 255. Green and blue have no key here and stay 0.
        QTest::newRow("sizes beyond the box are held to it")
            << true << Values { { "WaterFont", "500" }, { "WaterColorR", "300" } } << 0 << false << ""
            << QColor(255, 0, 0) << 200 << false;
        // The lower limit works alike: 3 becomes 8, not the default 20.
        QTest::newRow("tiny size") << true << Values { { "WaterFont", "3" } } << 0 << false << "" << black << 8
                                   << false;
        QTest::newRow("hands-free on") << true << Values { { "bAutoCapture", "1" } } << 0 << false << "" << black << 20
                                       << true;
    }
    void imageRowsLoaded()
    {
        QFETCH(bool, fileExists);
        // The alias is needed here: written out, the comma in QMap<QString, QString> would be
        // taken as separating the macro's arguments.
        QFETCH(Values, stored);
        QFETCH(int, type);
        QFETCH(bool, water);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(int, font);
        QFETCH(bool, autoCapture);
        // For the row without a file nothing is written, not even an empty file, so the window
        // really goes through its no-file path; the last check then shows that opening it did not
        // create one.
        if (fileExists)
            writeSettings(stored);
        auto w = openSetWindow(kCameras, defaultResolutions());
        ImageRows& rows = SetWindowProbe(*w).image();
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(SetWindowProbe::items(rows.type()), (QStringList { "JPG", "BMP", "TIF", "PNG" }));
        QCOMPARE(rows.type()->currentIndex(), type);
        QCOMPARE(w->nFileType, type); // what a capture takes while the window is unsaved
        QCOMPARE(rows.water()->isChecked(), water);
        QCOMPARE(rows.waterText()->text(), text);
        QCOMPARE(rows.waterText()->placeholderText(), u("水印内容"));
        QCOMPARE(rows.waterColour()->colour(), colour);
        QCOMPARE(rows.waterFont()->value(), font);
        QCOMPARE(rows.waterFont()->minimum(), 8);
        QCOMPARE(rows.waterFont()->maximum(), 200);
        QCOMPARE(rows.autoCapture()->isChecked(), autoCapture);
        QCOMPARE(QFile::exists(CCfgControl::settingsPath()), fileExists); // loading writes nothing
    }

    void imageRowsSaved()
    {
        writeSettings({ { "FilePath", "/srv/scans" }, { "FileFormat", "1" } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        ImageRows& rows = SetWindowProbe(*w).image();
        rows.type()->setCurrentIndex(3);
        rows.water()->setChecked(true);
        rows.waterText()->setFocus();
        // Typed as key events, which also shows that the field accepts input. The Chinese part is
        // inserted by call, since keyClicks is meant for plain Latin text; it lands at the cursor,
        // behind "ok".
        QTest::keyClicks(rows.waterText(), "ok");
        rows.waterText()->insert(u(" 会议纪要"));
        {
            // The stub answers in place of the modal colour dialog, which would otherwise wait for
            // a user. It has to be alive when the button is clicked, hence the block around both.
            ColourChooserStub chooser(QColor(200, 16, 8));
            rows.waterColour()->click();
            QCOMPARE(chooser.calls, 1);
            // No colour is stored, so the chooser must be opened with the black the button shows
            // at that moment.
            QCOMPARE(chooser.lastCurrent, QColor(0, 0, 0));
            QCOMPARE(chooser.lastCaption, u("水印颜色"));
        }
        rows.waterFont()->setValue(64);
        rows.autoCapture()->setChecked(true);
        // The members hold what captures use, so changes in the controls must not reach them until
        // the save: still 1 from the file, although the box already shows 3.
        QCOMPARE(w->nFileType, 1); // nothing taken before the save
        // Announced before the click that prints it; the test fails if the message does not come.
        // The two numbers are the watermark switch and the text optimisation switch, here on and
        // off.
        QTest::ignoreMessage(QtDebugMsg, "value is 1 0");
        SetWindowProbe(*w).save()->click();

        // mid(4) drops folder, camera, width and height. What remains is watermark on, its text,
        // font size, red, green, blue, text optimisation and file type. Automatic capture is not
        // among the twelve and is read by its key.
        QCOMPARE(storedTwelve().mid(4), (QStringList { "1", u("ok 会议纪要"), "64", "200", "16", "8", "0", "3" }));
        QCOMPARE(readSettings().value("bAutoCapture"), QString("1"));
        QCOMPARE(w->nFileType, 3);
        QVERIFY(w->m_bIsWater);
        QCOMPARE(w->szWaterContent, u("ok 会议纪要"));
        QCOMPARE(w->m_nFont, 64);
        QCOMPARE(QColor(w->cred, w->cgreen, w->cblue), QColor(200, 16, 8));
        QVERIFY(w->m_bAutoCapture);
    }

    void colourModeLoadedAndSaved_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("none: colour") << QString() << 0;
        QTest::newRow("grey") << "1" << 1;
        QTest::newRow("black and white") << "2" << 2;
        QTest::newRow("unknown: colour") << "7" << 0;
    }

    void colourModeLoadedAndSaved()
    {
        QFETCH(QString, stored);
        QFETCH(int, shown);
        // For the row without a colour mode another key is written instead, so the file exists and
        // only ColorMode is missing from it.
        writeSettings(stored.isEmpty() ? Values { { "FileFormat", "0" } } : Values { { "ColorMode", stored } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        QComboBox* mode = SetWindowProbe(*w).image().colourMode();
        QVERIFY(mode);
        QCOMPARE(mode->count(), 3);
        QCOMPARE(mode->itemText(0) + mode->itemText(1) + mode->itemText(2), u("彩色灰度黑白"));
        QCOMPARE(mode->currentIndex(), shown);
        // Set to 2 whatever was loaded, so the save is tested from a missing, a valid and an
        // unknown stored value alike.
        mode->setCurrentIndex(2);
        QTest::ignoreMessage(QtDebugMsg, "value is 0 0");
        SetWindowProbe(*w).save()->click();
        QCOMPARE(readSettings().value("ColorMode"), QString("2"));
        QCOMPARE(w->m_nColorMode, 2);
    }

    void colourDialogCancelledKeepsTheColour()
    {
        writeSettings({ { "WaterColorG", "99" } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        ImageRows& rows = SetWindowProbe(*w).image();
        // An invalid QColor is what Qt's colour dialog returns when it is cancelled. Taking it
        // over unchecked would turn the stored green of 99 into black.
        ColourChooserStub chooser { QColor() };
        rows.waterColour()->click();
        QCOMPARE(chooser.calls, 1);
        QCOMPARE(rows.waterColour()->colour(), QColor(0, 99, 0));
        QVERIFY(rows.waterColour()->styleSheet().contains("rgb(0,99,0)"));
    }

    void closingUnsavedKeepsTheImageSettings()
    {
        writeSettings({ { "FileFormat", "2" }, { "bIsWater", "1" }, { "WaterContent", "x" } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        w->show();
        ImageRows& rows = SetWindowProbe(*w).image();
        // Each control is moved away from its loaded value first; otherwise a close that saved by
        // mistake would go unnoticed.
        rows.type()->setCurrentIndex(0);
        rows.water()->setChecked(false);
        rows.autoCapture()->setChecked(true);
        SetWindowProbe(*w).title()->m_pButtonClose->click();
        QCOMPARE(w->nFileType, 2);
        QVERIFY(!w->m_bAutoCapture);
        // The whole map is compared, so a close that merely added keys, such as bAutoCapture,
        // would fail too.
        QCOMPARE(readSettings(), (Values { { "FileFormat", "2" }, { "bIsWater", "1" }, { "WaterContent", "x" } }));
    }

    void constructionDoesNotRunCameraHandler()
    {
        // The handler announces every reload on the debug log and selects the first size;
        // filling and selecting the camera box (here camera 1, so the selection moves)
        // must not run it. Camera 1's own list is read once, for the resolution box.
        writeSettings({ { "DevName", "1" }, { "XResolution", "640" }, { "YResolution", "480" } });
        // Declared outside the block so the window outlives the first log: the second half of the
        // test uses the same window under a fresh log.
        std::unique_ptr<SetWindow> w;
        {
            MessageLog log;
            w = openSetWindow(kCameras, defaultResolutions());
            // Exactly one line is allowed: the reading of camera 1's two sizes for the box. Had
            // the handler run while the camera box was filled or selected, further lines would
            // stand here. The filter text does not match the "GetCameraResolutionName" lines
            // printed for single sizes.
            QCOMPARE(log.lines.filter("GetCameraResolution is"), QStringList { "GetCameraResolution is 2\n" });
        }
        SetWindowProbe p(*w);
        QCOMPARE(p.devices()->currentIndex(), 1);
        // A second sign that the handler stayed quiet: it selects the first size, which would have
        // left 1920x1080 here.
        QCOMPARE(p.resolutions()->currentText(), QString("640x480"));

        // Connected all the same: a user's change runs it.
        MessageLog log;
        p.devices()->setCurrentIndex(0);
        QCOMPARE(log.lines.filter("GetCameraResolution is").size(), 1);
    }

    // The resolution box lists the sizes of the camera it shows selected: the list handed
    // in is camera 0's, and a save must not ask another camera for a size it lacks.
    void resolutionsOfTheShownCamera_data()
    {
        QTest::addColumn<QString>("dev");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("selected");
        const QStringList spare { "1920x1080", "640x480" };
        QTest::newRow("camera 1, a size it has") << "1"
                                                 << "640"
                                                 << "480" << spare << "640x480";
        // The stored 2592x1944 is known to camera 0 alone. The box must list the two sizes of
        // camera 1 and fall back to the first, 1920x1080, rather than keep a size that camera
        // lacks.
        QTest::newRow("camera 1, a size only camera 0 has") << "1"
                                                            << "2592"
                                                            << "1944" << spare << "1920x1080";
        QTest::newRow("camera 0 keeps the list handed in") << "0"
                                                           << "2592"
                                                           << "1944" << defaultResolutions() << "2592x1944";
        // Index 9 falls back to camera 0, so the list handed in applies, and the stored 640x480 is
        // found in it.
        QTest::newRow("camera gone: camera 0") << "9"
                                               << "640"
                                               << "480" << defaultResolutions() << "640x480";
    }
    void resolutionsOfTheShownCamera()
    {
        QFETCH(QString, dev);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(QStringList, items);
        QFETCH(QString, selected);
        writeSettings({ { "DevName", dev }, { "XResolution", x }, { "YResolution", y } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe p(*w);
        QCOMPARE(SetWindowProbe::items(p.resolutions()), items);
        QCOMPARE(p.resolutions()->currentText(), selected);
        p.save()->click();
        const QStringList size = selected.split('x');
        // Splitting "640x480" at the x gives width and height as the file stores them. Together
        // with the camera index they are entries 1 to 3 of the twelve, so what is saved must be
        // exactly what was on show.
        QCOMPARE(storedTwelve().mid(1, 3), QStringList { QString::number(p.devices()->currentIndex()) } + size);
    }

    // --- behaviour -----------------------------------------------------------------------

    void saveWithoutChanges_data()
    {
        QTest::addColumn<Values>("stored");
        QTest::addColumn<QStringList>("written");
        // The order of the twelve values: folder, camera index, width, height, watermark on, its
        // text, font size, red, green, blue, text optimisation, file type. Without a file they are
        // the Documents folder, the first camera with its first size, and a black watermark of
        // size 20, switched off.
        QTest::newRow("no settings file")
            << QMap<QString, QString>()
            << QStringList { docs(), "0", "3264", "2448", "0", "", "20", "0", "0", "0", "0", "0" };
        // Each value differs from its default, so one that was lost on the way from file to
        // control and back would show. The size is one camera 1 lists; another would be replaced
        // on loading.
        QTest::newRow("stored values kept")
            << QMap<QString, QString> { { "FilePath", u("/home/张/扫描") },
                                        { "DevName", "1" },
                                        { "XResolution", "640" },
                                        { "YResolution", "480" },
                                        { "bIsWater", "1" },
                                        { "WaterContent", "draft" },
                                        { "WaterFont", "36" },
                                        { "WaterColorR", "255" },
                                        { "WaterColorG", "10" },
                                        { "WaterColorB", "5" },
                                        { "bTextEn", "1" },
                                        { "FileFormat", "3" } }
            << QStringList { u("/home/张/扫描"), "1", "640", "480", "1", "draft", "36", "255", "10", "5", "1", "3" };
    }
    void saveWithoutChanges()
    {
        QFETCH(Values, stored);
        QFETCH(QStringList, written);
        // An empty map stands for no settings file at all, which is not the same as a file without
        // keys.
        if (!stored.isEmpty())
            writeSettings(stored);
        auto w = openSetWindow(kCameras, defaultResolutions());
        w->show();
        // Entries 4 and 10 are the watermark and text optimisation switches: the second row
        // expects "value is 1 1", the first "value is 0 0".
        QTest::ignoreMessage(QtDebugMsg, QString("value is %1 %2").arg(written[4], written[10]).toUtf8().constData());
        SetWindowProbe(*w).save()->click();

        QCOMPARE(storedTwelve(), written);
        QVERIFY(w->m_bIsSaveData);
        QVERIFY(w->isHidden());
        // A save fills the members as well as the file, and both are held against the same
        // expected list so that they cannot drift apart.
        QCOMPARE(w->m_nDevIndex, written[1].toInt());
        QCOMPARE(w->m_nWdith, written[2].toInt());
        QCOMPARE(w->m_nHeight, written[3].toInt());
        QCOMPARE(w->m_nFormat, 0);
        QCOMPARE(w->nFileType, written[11].toInt());
        QCOMPARE(w->m_bIsWater, written[4] == "1");
        QCOMPARE(w->szWaterContent, written[5]);
        QCOMPARE(w->m_nFont, written[6].toInt());
        QCOMPARE(QColor(w->cred, w->cgreen, w->cblue),
                 QColor(written[7].toInt(), written[8].toInt(), written[9].toInt()));
        QCOMPARE(w->m_bIsTextEn, written[10] == "1");
        QVERIFY(!w->m_bAutoCapture);
        // The key is written even when the switch is off and was never stored, so after a save its
        // value no longer depends on a default.
        QCOMPARE(readSettings().value("bAutoCapture"), QString("0"));
        QCOMPARE(w->qFile, written[0]);
    }

    void saveKeepsOtherKeys()
    {
        // FilePath is one of the twelve, so Custom is the only key here that adds to the total: 12
        // + 3 + 1 = 16. The save has to update the file rather than replace it.
        writeSettings({ { "FilePath", "/a" }, { "Custom", "kept" } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe(*w).save()->click();
        QCOMPARE(readSettings().value("Custom"), QString("kept"));
        // The twelve, bAutoCapture, ColorMode, the camera's identity beside its index
        // (DevId) and the other key.
        QCOMPARE(readSettings().size(), 16);
    }

    void chosenValuesSaved()
    {
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe p(*w);
        // Index 5 of the default list is 1024x768, the pair expected below.
        p.resolutions()->setCurrentIndex(5);
        QVERIFY(!QFile::exists(CCfgControl::settingsPath())); // a choice alone writes nothing
        p.save()->click();
        const QStringList saved = storedTwelve();
        QCOMPARE(saved.mid(1, 3), (QStringList { "0", "1024", "768" }));
        QCOMPARE(w->m_nWdith, 1024);
        QCOMPARE(w->m_nHeight, 768);
    }

    void textEnSaved_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("written");
        QTest::newRow("checked") << int(Qt::Checked) << "1";
        QTest::newRow("clear") << int(Qt::Unchecked) << "0";
        // Partly checked is neither on nor off for Qt; the save has to treat it as on. Comparing
        // with Qt::Checked alone would write "0" here.
        QTest::newRow("partly") << int(Qt::PartiallyChecked) << "1";
    }
    void textEnSaved()
    {
        QFETCH(int, state);
        QFETCH(QString, written);
        writeSettings({ { "bTextEn", state == Qt::Checked ? "0" : "1" } }); // start from the other state
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe p(*w);
        p.textEn()->setCheckState(Qt::CheckState(state));
        QTest::ignoreMessage(QtDebugMsg, QString("value is 0 %1").arg(written).toUtf8().constData());
        p.save()->click();
        QCOMPARE(readSettings().value("bTextEn"), written);
        QCOMPARE(w->m_bIsTextEn, written == "1");
    }

    void cameraChangeReloadsResolutions()
    {
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe p(*w);
        // Moved off the first entry, so that the index 0 expected after the camera change is a
        // real reset and not the starting position.
        p.resolutions()->setCurrentIndex(4);

        // The messages must be announced before the change that prints them, with their text
        // matched exactly, line break included. They show that the handler asked the SDK for the
        // count and then for each of camera 1's two sizes.
        QTest::ignoreMessage(QtDebugMsg, "GetCameraResolution is 2\n");
        QTest::ignoreMessage(QtDebugMsg, "GetCameraResolutionName Width is 1920,Height is 1080\n");
        QTest::ignoreMessage(QtDebugMsg, "GetCameraResolutionName Width is 640,Height is 480\n");
        p.devices()->setCurrentIndex(1);
        QCOMPARE(SetWindowProbe::items(p.resolutions()), (QStringList { "1920x1080", "640x480" }));
        QCOMPARE(p.resolutions()->currentIndex(), 0);
        QVERIFY(p.textEn()->isEnabled());

        p.devices()->setCurrentIndex(0);
        QCOMPARE(SetWindowProbe::items(p.resolutions()), defaultResolutions());
        QCOMPARE(p.resolutions()->currentIndex(), 0); // the earlier choice is not carried over

        p.devices()->setCurrentIndex(1);
        // Index 1 now means 640x480, in camera 1's list; in camera 0's list the same index would
        // be 2592x1944. The save must go by the list on show.
        p.resolutions()->setCurrentIndex(1);
        p.save()->click();
        QCOMPARE(storedTwelve().mid(1, 3), (QStringList { "1", "640", "480" }));
    }

    void closeWritesNothing()
    {
        auto w = openSetWindow(kCameras, defaultResolutions());
        w->show();
        SetWindowProbe p(*w);
        // Changes are pending when the window closes, and init has left no settings file, so the
        // mere existence of one afterwards would betray a write.
        p.textEn()->setChecked(true);
        p.resolutions()->setCurrentIndex(2);
        p.title()->m_pButtonClose->click();
        QVERIFY(!w->m_bIsSaveData);
        QVERIFY(w->isHidden());
        QVERIFY(!QFile::exists(CCfgControl::settingsPath()));
    }

    void fileWrittenBeforeClose()
    {
        auto w = openSetWindow(kCameras, defaultResolutions());
        w->show();
        FolderChooserStub chooser("/mnt/new");
        SetWindowProbe p(*w);
        // Gives the window a folder the file cannot hold yet; without it, the watcher could not
        // tell a finished write from old content.
        p.browse()->click();
        CloseWatcher watcher;
        watcher.expectedFolder = "/mnt/new";
        // Installed before the click, since the save closes the window within that click.
        w->installEventFilter(&watcher);
        p.save()->click();
        QVERIFY(watcher.closed);
        QVERIFY(watcher.fileReadyAtClose);
    }

    // --- mended faults -------------------------------------------------------------------

    void typedFolderIsNotAccepted()
    {
        writeSettings({ { "FilePath", "/srv/scans" } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        w->show();
        SetWindowProbe p(*w);
        QVERIFY(p.folderBox()->isReadOnly());
        p.folderBox()->setFocus();
        // The keys go straight to the box, so it is the read-only state that must turn them away.
        // The folder changes through the browse button alone, and the save below must store the
        // untouched one.
        QTest::keyClicks(p.folderBox(), "/elsewhere");
        QCOMPARE(p.folderBox()->toPlainText(), QString("/srv/scans"));
        p.save()->click();
        QCOMPARE(readSettings().value("FilePath"), QString("/srv/scans"));
    }

    void longFolderShowsItsEnd()
    {
        const QString path = u("/home/用户/Documents/Projects/2024/Archive of the parish records/scans of the "
                               "second volume/最后的文件夹");
        writeSettings({ { "FilePath", path } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTextEdit* box = SetWindowProbe(*w).folderBox();
        QCOMPARE(box->toPlainText(), path);
        QCOMPARE(box->toolTip(), path);
        // Tells whether the start or the end of the text is in sight. A cursor of its own is
        // moved, not the box's, so asking does not scroll anything; cursorRect gives viewport
        // coordinates, which is why it can be held against the viewport's rectangle.
        const auto shown = [box](QTextCursor::MoveOperation where) {
            QTextCursor cursor(box->document());
            cursor.movePosition(where);
            return box->viewport()->rect().contains(box->cursorRect(cursor).center());
        };
        // Waited for, because the scroll range is settled only once the layout has been worked out
        // in the event loop. If the path fitted, both ends would be visible and the checks below
        // would prove nothing.
        QTRY_VERIFY(box->horizontalScrollBar()->maximum() > 0); // it does not fit
        QTRY_VERIFY(shown(QTextCursor::End));
        QVERIFY(!shown(QTextCursor::Start));

        // A short folder chosen later shows whole, from its start.
        FolderChooserStub chooser("/srv/scans");
        SetWindowProbe(*w).browse()->click();
        QCOMPARE(box->toolTip(), QString("/srv/scans"));
        QTRY_VERIFY(shown(QTextCursor::Start));
        QVERIFY(shown(QTextCursor::End));

        // A long one again, also once the box has become narrower.
        FolderChooserStub again(path);
        // Made while the first stub still lives; the later one answers. The short path from the
        // earlier stub would leave the start in view and fail the last check.
        SetWindowProbe(*w).browse()->click();
        const int wide = box->width();
        w->resize(w->width() - 60, w->height());
        // The narrower width reaches the box through the layout, so the test waits for it before
        // looking at the text; otherwise it might judge the old width.
        QTRY_VERIFY(box->width() < wide);
        QTRY_VERIFY(shown(QTextCursor::End));
        QVERIFY(!shown(QTextCursor::Start));
    }

    void browse_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("folder");
        QTest::newRow("chosen") << u("/media/新文件夹") << u("/media/新文件夹");
        // An empty string is what Qt's folder dialog returns when it is cancelled; it must not be
        // taken as a folder.
        QTest::newRow("cancelled keeps the folder") << ""
                                                    << "/srv/scans";
    }
    void browse()
    {
        QFETCH(QString, answer);
        QFETCH(QString, folder);
        writeSettings({ { "FilePath", "/srv/scans" } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe p(*w);
        FolderChooserStub chooser(answer);
        p.browse()->click();
        QCOMPARE(chooser.calls, 1);
        QCOMPARE(chooser.lastParent, w.get());
        QCOMPARE(chooser.lastCaption, u("选择保存文件夹")); // it was "Open File"
        // The chooser starts in the Documents folder even though /srv/scans is the folder set at
        // the time.
        QCOMPARE(chooser.lastDir, docs());
        QCOMPARE(w->qFile, folder);
        QCOMPARE(p.folderBox()->toPlainText(), folder);
        p.save()->click();
        QCOMPARE(readSettings().value("FilePath"), folder);
    }

    void browseTwiceKeepsTheLatestChoice()
    {
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe p(*w);
        {
            FolderChooserStub chooser("/first");
            p.browse()->click();
        }
        {
            // The cancelled second round must leave "/first" alone: neither emptied nor set back
            // to the Documents folder the window opened with. Each stub has its own block, so it
            // is gone before the next one is made.
            FolderChooserStub chooser("");
            p.browse()->click();
        }
        QCOMPARE(w->qFile, QString("/first"));
    }

    void camerasOutOfRangeSaveCameraZero()
    {
        writeSettings({ { "DevName", "7" }, { "XResolution", "640" }, { "YResolution", "480" } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        SetWindowProbe(*w).save()->click();
        // The camera that was shown is saved, not the stored 7. The size survives because camera 0
        // lists 640x480 as well.
        QCOMPARE(storedTwelve().mid(1, 3), (QStringList { "0", "640", "480" }));
        QCOMPARE(w->m_nDevIndex, 0);
    }

    void noResolutionKeepsTheStoredOne_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QStringList>("size");
        // With no size to choose from, the save takes width and height from the settings file.
        // Where there is no file either, both become 0, as the second row expects.
        QTest::newRow("stored size") << true << QStringList { "2592", "1944" };
        QTest::newRow("nothing stored") << false << QStringList { "0", "0" };
    }
    void noResolutionKeepsTheStoredOne()
    {
        QFETCH(bool, fileExists);
        QFETCH(QStringList, size);
        if (fileExists)
            writeSettings({ { "DevName", "0" }, { "XResolution", "2592" }, { "YResolution", "1944" } });
        auto w = openSetWindow(kThreeCameras, defaultResolutions());
        SetWindowProbe p(*w);
        // The camera choice itself still counts: index 2 is saved although the size beside it
        // comes from the file.
        p.devices()->setCurrentIndex(2); // lists no resolution at all
        QCOMPARE(p.resolutions()->count(), 0);
        p.save()->click();
        QCOMPARE(storedTwelve().mid(1, 3), QStringList { "2" } + size);
        QCOMPARE(w->m_nWdith, size[0].toInt());
        QCOMPARE(w->m_nHeight, size[1].toInt());
    }

    void noCameraListedKeepsTheStoredOne()
    {
        writeSettings({ { "DevName", "1" }, { "XResolution", "640" }, { "YResolution", "480" } });
        // With both lists empty, the boxes have no current entry and QComboBox reports index -1.
        // Neither that nor an empty size may replace the stored camera 1 and its 640x480.
        auto w = openSetWindow({}, {});
        SetWindowProbe(*w).save()->click();
        QCOMPARE(storedTwelve().mid(1, 3), (QStringList { "1", "640", "480" }));
    }

    // --- picture -------------------------------------------------------------------------

    // The margins around the white panel are translucent; the window fills them itself,
    // so that no desktop without a compositor shows them black. At any size of the window.
    void paintsItsOwnBackground_data()
    {
        QTest::addColumn<QSize>("growth");
        QTest::newRow("as built") << QSize(0, 0);
        QTest::newRow("grown") << QSize(80, 220);
    }
    void paintsItsOwnBackground()
    {
        QFETCH(QSize, growth);
        auto w = openSetWindow(kCameras, defaultResolutions());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QSize size = w->size() + growth; // as tall as its rows need, and more
        w->resize(size);
        SetWindowProbe p(*w);
        // The panel must have followed the resize before the picture is taken. The wait ends when
        // its gap at the bottom equals the one at the top: with a top of 10 in a height of 700,
        // the bottom row is 689.
        QTRY_COMPARE(p.panel()->geometry().bottom(), size.height() - 1 - p.panel()->geometry().top());
        QImage img(size, QImage::Format_ARGB32);
        // Starting from full transparency makes a spot the window did not paint show up with alpha
        // 0 instead of leftover memory.
        img.fill(Qt::transparent);
        w->render(&img);
        // The panel's own position is relative to its parent, while the picture is in window
        // coordinates, so it is mapped before any sample point is taken from it.
        const QRect panel(p.panel()->mapTo(w.get(), QPoint(0, 0)), p.panel()->size());
        // Ensures there are margins to sample: half of a left edge of at least 3 still lies
        // between the window's edge and the panel.
        QVERIFY(panel.left() > 2 && panel.top() > 2);
        const QRgb light = qRgba(239, 239, 239, 255);
        const int midX = size.width() / 2;
        const int midY = size.height() / 2;
        // The middles of the left, right and bottom margins, then two points close to the side
        // edges but 20 rows away from the top and bottom, clear of the rounded corners.
        for (const QPoint& at : { QPoint(panel.left() / 2, midY), QPoint((panel.right() + size.width()) / 2, midY),
                                  QPoint(midX, (panel.bottom() + size.height()) / 2), QPoint(2, 20),
                                  QPoint(size.width() - 3, size.height() - 20) })
            QVERIFY2(img.pixel(at) == light,
                     qPrintable(QString("at %1,%2: %3").arg(at.x()).arg(at.y()).arg(img.pixel(at), 8, 16)));
        // Rounded: the very corners stay see-through; the panel stays white.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(size.width() - 1, size.height() - 1)), 0);
        QCOMPARE(img.pixel(panel.left() + 2, midY), qRgba(255, 255, 255, 255));
    }

    void screenshot()
    {
        writeSettings({ { "FilePath", u("/home/用户/文档/扫描") },
                        { "DevName", "0" },
                        { "XResolution", "2592" },
                        { "YResolution", "1944" },
                        { "bTextEn", "1" } });
        auto w = openSetWindow(kCameras, defaultResolutions());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QPixmap shot = w->grab();
        // Both sizes agree at a device pixel ratio of 1; on a scaled display the grabbed picture
        // would be measured in device pixels.
        QCOMPARE(shot.size(), w->size());
        // On a grey desktop, as the translucent window would be seen.
        QImage canvas(shot.size(), QImage::Format_RGB32);
        canvas.fill(QColor(90, 96, 110));
        // The painter is a temporary and ends with this statement, so the drawing is finished
        // before the image is saved.
        QPainter(&canvas).drawPixmap(0, 0, shot);
        // Put beside the test program, under a fixed name, so each run replaces the picture of the
        // last.
        const QString path = QCoreApplication::applicationDirPath() + "/setwindow.png";
        QVERIFY(canvas.save(path));
        qInfo("screenshot: %s", qPrintable(path));
    }
};

// Supplies main with a QApplication, which widgets need. The moc file is included after it because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSetWindow)
#include "tst_setwindow.moc"
