// Which source a capture's settings come from: the settings file or the latest
// settings window.
#include "capturesettings.h"

#include <QtTest>

#include <optional>

using Source = std::optional<CaptureSettings>;
// QTest moves table cells through the meta-type system, so both types need this declaration before
// addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(CaptureSettings)

namespace {

// Differs from fromWindow() in type, red, font, text and folder, so a result that mixes the two
// sources shows up in those fields.
CaptureSettings fromFile()
{
    CaptureSettings s;
    s.typeIndex = 1;
    s.water = true;
    s.red = 10;
    s.green = 20;
    s.blue = 30;
    s.font = 36;
    s.textEn = true;
    s.waterText = QString::fromUtf8("草稿");
    s.folder = "/srv/file";
    return s;
}

// Leaves water, green, blue and textEn at the struct's own defaults, so a saved window has to
// replace the file's settings whole, not just the fields set here.
CaptureSettings fromWindow()
{
    CaptureSettings s;
    s.typeIndex = 3;
    s.red = 200;
    s.font = 12;
    s.waterText = "window";
    s.folder = "/srv/window";
    return s;
}

CaptureSettings withType(CaptureSettings s, int typeIndex)
{
    s.typeIndex = typeIndex;
    return s;
}

// Flattens the struct so that QCOMPARE can name the first differing index, such as 5 for the font.
// A field added to CaptureSettings goes unchecked until it is listed here.
QStringList fields(const CaptureSettings& s)
{
    return { QString::number(s.typeIndex),
             QString::number(s.water),
             QString::number(s.red),
             QString::number(s.green),
             QString::number(s.blue),
             QString::number(s.font),
             QString::number(s.textEn),
             s.waterText,
             s.folder };
}

} // namespace

class TestCaptureSettings : public QObject
{
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<Source>("file");
        QTest::addColumn<Source>("window");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<CaptureSettings>("expected");

        const Source none;
        QTest::newRow("nothing: the defaults") << none << none << false << CaptureSettings {};
        QTest::newRow("the file alone") << Source(fromFile()) << none << false << fromFile();
        // The file has type 1 and the window type 3: the result has type 3, but keeps font 36 and
        // folder /srv/file.
        QTest::newRow("an open window, not saved: its type, the file's rest")
            << Source(fromFile()) << Source(fromWindow()) << false << withType(fromFile(), 3);
        QTest::newRow("a saved window wins over the file")
            << Source(fromFile()) << Source(fromWindow()) << true << fromWindow();
        QTest::newRow("a saved window without a file") << none << Source(fromWindow()) << true << fromWindow();
        QTest::newRow("an unsaved window without a file: its type, the defaults")
            << none << Source(fromWindow()) << false << withType(CaptureSettings {}, 3);
        // The saved flag counts for nothing without a window to take values from.
        QTest::newRow("saved but no window: the file") << Source(fromFile()) << none << true << fromFile();
    }
    void choice()
    {
        QFETCH(Source, file);
        QFETCH(Source, window);
        QFETCH(bool, saved);
        QFETCH(CaptureSettings, expected);
        QCOMPARE(fields(chooseCaptureSettings({ file, window, saved })), fields(expected));
    }
};

QTEST_MAIN(TestCaptureSettings)
#include "tst_capturesettings.moc"
