/*
 * Checks how a list delegate draws picture entries, and the thumbnail cache behind it, by painting
 * real files from a temporary directory. Helpers write a file, append a model row that points to
 * it, and paint that row either on a recording device, which yields the list of drawing calls, or
 * on a plain image, whose pixels are then read. Call lists prove positions, order, fonts and
 * brushes; images prove tints, blank areas and equality with a straightforward reference drawing.
 * The tests share one process-wide cache, so it is cleared before each run of a test, and the
 * expected hit and miss counts depend on that.
 */
#include "datatype.h"
#include "elidedname.h"
#include "lensel.h"
#include "literalthumbnail.h"
#include "picitemdelegate.h"
#include "recordingdevice.h"
#include "thumbnailcache.h"
#include "uiresources.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>

namespace {

// Neither white nor a neutral grey, so an untouched pixel cannot be mistaken for the card or for
// its tinted form.
const QRgb kBackground = qRgb(180, 190, 200);
// Has to equal the font the delegate draws names with, because the tests measure name widths and
// the baseline with it. nameBox checks the delegate's family, size, weight and slant against the
// same values.
const QFont kNameFont("SourceHanSansSC-Normal,SourceHanSansSC", 12, 300, false);

// A picture with some structure, so that a wrong scale or offset shows in its pixels.
QImage patterned(QSize size, quint32 seed, QImage::Format format = QImage::Format_RGB32)
{
    // The pixels are written as QRgb, which needs a 32-bit format, so the requested format is
    // applied only by the conversion at the end. Red rises with x, green is one random value per
    // row and blue is noise; the seed makes the picture the same on each run.
    QImage img(size, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const int band = int(rng() % 256);
        // Red spans the full range: at width 100 the last column gives 99 * 255 / 99 = 255. The
        // lower bound of 1 on the divisor keeps a picture one pixel wide from dividing by zero.
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 255) / std::max(1, size.width() - 1), band, int(rng() % 256));
    }
    return img.convertToFormat(format);
}

// The cell has the size that sizeHint reports, 164 by 164, so the positions expected in the tests
// are offsets from its top left corner.
QStyleOptionViewItem optionAt(int x, int y, QStyle::State state = QStyle::State_Enabled)
{
    QStyleOptionViewItem option;
    option.rect = QRect(x, y, 164, 164);
    option.state = state;
    return option;
}

// The default canvas holds the farthest cell painted on it, the one at y = 331, which ends at 331
// + 164 = 495. The fill matters because a new QImage has undefined pixels.
QImage paintedBy(const std::function<void(QPainter*)>& paint, QSize size = QSize(520, 520))
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(kBackground);
    QPainter painter(&out);
    paint(&painter);
    return out;
}

// Both loops include the far edge, since QRect::right() is left + width - 1: QRect(20, 20, 123,
// 123) covers 20 to 142. The rectangle has to lie inside the image, and an empty one counts as
// blank.
bool isBlank(const QImage& img, const QRect& r, QRgb colour)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixel(x, y) != colour)
                return false;
    return true;
}

// A name of exactly `px` pixels in the entry's font, built from a few letters.
QString nameOfWidth(int px, const QPaintDevice* device)
{
    // Measured for the given device, because its resolution decides how many pixels a 12 point
    // font takes. The search tries 1 to 39 copies of one letter followed by 0 to 5 of another, so
    // mixing wide and narrow letters reaches widths that one letter alone would miss. A null
    // string means no mix fits, and the caller has to test for it.
    const QFontMetrics fm(kNameFont, const_cast<QPaintDevice*>(device));
    const QString letters = "abcdefghijklmnopqrstuvwxyz0123456789_.il";
    for (const QChar a : letters)
        for (const QChar b : letters)
            for (int n = 1; n < 40; ++n)
                for (int m = 0; m < 6; ++m) {
                    const QString s = QString(n, a) + QString(m, b);
                    if (fm.horizontalAdvance(s) == px)
                        return s;
                    // Adding more of the second letter only widens the string, so this row can no
                    // longer match and the search goes on with one more of the first letter.
                    if (fm.horizontalAdvance(s) > px)
                        break;
                }
    return QString();
}

} // namespace

// One object serves the whole run, so its directory, model and delegate carry over from test to
// test. Files stay until the object is destroyed, and a test that reuses a file name overwrites
// the earlier file.
class TestPicItemDelegate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Rows are only appended, never removed, so the indexes handed out by entryFor stay valid
    // while later entries are added.
    QStandardItemModel m_model;
    PicItemDelegate m_delegate;

    QString pathOf(const QString& name) const { return m_dir.filePath(name); }

    // The format is passed on its own and not taken from the name, which lets a test store PNG
    // data under a .jpg name. 95 is the quality used for JPEG.
    QString writeImage(const QString& name, const QImage& img, const char* format)
    {
        const QString path = pathOf(name);
        QFile::remove(path);
        // QVERIFY2 expands to a plain return on failure, which a function returning QString cannot
        // contain, so it sits in a lambda that returns nothing. A failed save is therefore
        // reported, but the path is still returned and the test goes on.
        [&] { QVERIFY2(img.save(path, format, 95), qPrintable(path)); }();
        return path;
    }
    QString writeBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = pathOf(name);
        // The file is closed when this local goes out of scope, so the bytes have reached the disk
        // by the time the caller paints the entry.
        QFile f(path);
        [&] { QVERIFY(f.open(QFile::WriteOnly | QFile::Truncate)); }();
        f.write(bytes);
        return path;
    }

    // The file does not have to exist yet, since only its path is stored. A null name falls back
    // to the file name, while an empty but non-null one is used as it stands. The data goes under
    // Qt::UserRole + 1, and the model takes ownership of the item.
    QModelIndex entryFor(const QString& path, const QString& name = QString())
    {
        auto* item = new QStandardItem;
        PicItemData data;
        data.picPath = path;
        data.picName = name.isNull() ? QFileInfo(path).fileName() : name;
        item->setData(QVariant::fromValue(data), Qt::UserRole + 1);
        m_model.appendRow(item);
        return m_model.index(m_model.rowCount() - 1, 0);
    }

    // The inner block ends the painter before the calls are read and before the device goes away,
    // since a paint device must outlive the painter working on it.
    QVector<RecordedCall> record(const QStyleOptionViewItem& option, const QModelIndex& index)
    {
        RecordingDevice device;
        {
            QPainter painter(&device);
            m_delegate.paint(&painter, option, index);
        }
        return device.calls();
    }

    QImage painted(const QStyleOptionViewItem& option, const QModelIndex& index)
    {
        return paintedBy([&](QPainter* p) { m_delegate.paint(p, option, index); });
    }

    // Asks the SDK directly, apart from the delegate, whether it can decode this file, so that
    // tests can adapt their expectation to the decoder at hand. Success needs a buffer and a
    // positive width and height; 200 by 200 is the size asked for. The buffer is freed here with
    // std::free, which accepts null.
    static bool sdkDecodes(const QString& path)
    {
        QFile f(path);
        if (!f.open(QFile::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        int64_t w = 200, h = 200;
        unsigned char* px = nullptr;
        Cam_readBufFromJpegBuf(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), &w, &h, &px);
        std::free(px);
        return px && w > 0 && h > 0;
    }

private slots:
    // QtTest calls this once before the other tests, and a failure here stops the run, which is
    // wanted because nearly all of them need the directory.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        initUiResources();
    }
    // QtTest calls this before each test function and again before each of its data rows. Several
    // tests expect exact miss counts such as 1, so clearing has to reset the counters as well as
    // drop the entries.
    void init() { ThumbnailCache::shared().clear(); }

    void sizeHintIsFixed()
    {
        const QModelIndex withData = entryFor(pathOf("none.png"));
        auto* bare = new QStandardItem;
        m_model.appendRow(bare);
        // Three kinds of index, namely invalid, with data for a file that does not exist, and
        // without data, are each paired with three rectangles. The nine results must be equal, so
        // the hint may depend neither on the entry nor on the space offered.
        for (const QModelIndex& index : { QModelIndex(), withData, bare->index() })
            for (const QRect& r : { QRect(), QRect(0, 0, 10, 10), QRect(5, 5, 500, 300) }) {
                QStyleOptionViewItem option;
                option.rect = r;
                QCOMPARE(m_delegate.sizeHint(option, index), QSize(164, 164));
            }
    }

    void substrendKeepsTheTail_data()
    {
        // The function returns the last n + 1 characters: "abcd" with n = 2 gives "bcd". Input
        // shorter than that comes back whole, and n = -3 asks for -2 characters and gives an empty
        // string.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("path, n 2") << QByteArray("/home/u/image_001.jpg") << 2 << QByteArray("jpg");
        QTest::newRow("four letters") << QByteArray("abcd") << 2 << QByteArray("bcd");
        QTest::newRow("exactly three") << QByteArray("jpg") << 2 << QByteArray("jpg");
        QTest::newRow("two") << QByteArray("pg") << 2 << QByteArray("pg");
        QTest::newRow("empty") << QByteArray("") << 2 << QByteArray("");
        QTest::newRow("n 0 keeps one") << QByteArray("abc") << 0 << QByteArray("c");
        QTest::newRow("n 5 of six") << QByteArray("abcdef") << 5 << QByteArray("abcdef");
        QTest::newRow("n 4 of six") << QByteArray("abcdef") << 4 << QByteArray("bcdef");
        QTest::newRow("negative n keeps none") << QByteArray("abc") << -3 << QByteArray("");
    }
    void substrendKeepsTheTail()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, n);
        QFETCH(QByteArray, tail);
        // The result is a new buffer that the caller owns and releases with std::free. The
        // function gets a writable pointer to the input, hence the last check: a terminator
        // written inside it would make the copy rebuilt from constData() shorter than the
        // original.
        char* out = PicItemDelegate::substrend(input.data(), n);
        QVERIFY(out);
        QCOMPARE(QByteArray(out), tail);
        std::free(out);
        QCOMPARE(input, QByteArray(input.constData())); // the input is left alone
    }

    void pictureBoxAndPosition_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QRect>("box"); // relative to the origin
        // The second origin is column 1, row 2 of a grid of 164 pixel cells, which shows that the
        // offsets follow the cell and are not absolute.
        const QPoint origins[] = { QPoint(0, 0), QPoint(164, 328) };
        for (const QPoint& o : origins) {
            const QString at = QString(" at %1,%2").arg(o.x()).arg(o.y());
            // The longer side is always 85, while the shorter is its length * 100 / the longer
            // one: 2448 * 100 / 3264 = 75. The box is centred in 160, so x = (160 - 85) / 2 = 37
            // and y = (160 - 75) / 2 = 42. A square goes the landscape way, with width 85 and
            // height 640 * 100 / 640 = 100, so it is drawn taller than wide.
            QTest::newRow(qPrintable("4:3 landscape" + at)) << QSize(3264, 2448) << o << QRect(37, 42, 85, 75);
            QTest::newRow(qPrintable("3:4 portrait" + at)) << QSize(2448, 3264) << o << QRect(42, 37, 75, 85);
            QTest::newRow(qPrintable("square" + at)) << QSize(640, 640) << o << QRect(37, 30, 85, 100);
        }
        // Truncating divisions: 100 * 100 / 3000 = 3, (160 - 3) / 2 = 78; 101 * 100 / 203 = 49.
        QTest::newRow("thin portrait") << QSize(100, 3000) << QPoint(0, 0) << QRect(78, 37, 3, 85);
        QTest::newRow("odd landscape") << QSize(203, 101) << QPoint(7, 3) << QRect(37, 55, 85, 49);
    }
    void pictureBoxAndPosition()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, origin);
        QFETCH(QRect, box);
        const QString path
            = writeImage(QString("box_%1x%2.png").arg(size.width()).arg(size.height()), patterned(size, 7), "PNG");
        const QModelIndex index = entryFor(path);
        const QVector<RecordedCall> calls = record(optionAt(origin.x(), origin.y()), index);
        QVector<RecordedCall> drawn;
        for (const RecordedCall& c : calls)
            if (c.kind == RecordedCall::Image)
                drawn << c;
        // A failed QCOMPARE leaves the test function, so this count also guards the indexing of
        // drawn[0] below.
        QCOMPARE(drawn.size(), 1);
        QCOMPARE(drawn[0].rect, QRectF(box.translated(origin)));
        QVERIFY(drawn[0].hints.testFlag(QPainter::Antialiasing));
        QVERIFY(!drawn[0].hints.testFlag(QPainter::SmoothPixmapTransform));

        // The card comes first, white, on (X + 10, Y + 10, 143, 143), before antialiasing.
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls[0].kind, RecordedCall::Path);
        QCOMPARE(calls[0].rect, QRectF(origin.x() + 10, origin.y() + 10, 143, 143));
        QCOMPARE(calls[0].brush.color(), QColor(Qt::white));
        QVERIFY(!calls[0].hints.testFlag(QPainter::Antialiasing));
    }

    // Under a scaling painter (a high-density screen) the picture is kept at device size.
    void scaledPainterGetsDevicePixels()
    {
        const QString path = writeImage("dense.png", patterned(QSize(640, 480), 8), "PNG");
        const QModelIndex index = entryFor(path);
        RecordingDevice device;
        {
            QPainter painter(&device);
            painter.scale(2, 2);
            m_delegate.paint(&painter, optionAt(0, 0), index);
        }
        QVector<RecordedCall> images;
        for (const RecordedCall& c : device.calls())
            if (c.kind == RecordedCall::Image)
                images << c;
        QCOMPARE(images.size(), 1);
        // At scale 1 the 4:3 picture takes 85 by 75, so a scale of 2 needs 170 by 150 pixels. A
        // picture kept at 85 by 75 would be enlarged by the painter and lose detail.
        QCOMPARE(images[0].imageSize, QSize(170, 150));
        // Back at scale 1 the box-sized picture is made again.
        const QVector<RecordedCall> plain = record(optionAt(0, 0), index);
        for (const RecordedCall& c : plain)
            if (c.kind == RecordedCall::Image)
                QCOMPARE(c.imageSize, QSize(85, 75));
        // The picture made for scale 1 takes the place of the one made for scale 2: a path has one
        // entry, not one for each scale.
        QCOMPARE(ThumbnailCache::shared().count(), 1);
    }

    // The name is centred on its card and stays on it: one too wide is elided in the
    // middle, so that its end with the number stays. Also on the selected card.
    void nameBox_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("state");
        // The rows stand on both sides of the limit. 131 pixels leave 12 of the card's 143 free,
        // and one pixel more must already bring the ellipsis.
        QTest::newRow("100 pixels") << 100 << int(QStyle::State_Enabled);
        QTest::newRow("131 pixels, the widest that fits") << 131 << int(QStyle::State_Enabled);
        QTest::newRow("132 pixels") << 132 << int(QStyle::State_Enabled);
        QTest::newRow("400 pixels, selected") << 400 << int(QStyle::State_Selected);
    }
    void nameBox()
    {
        QFETCH(int, width);
        QFETCH(int, state);
        // The same device measures the name and is painted on, so the widths agree to the pixel.
        // That is why this test makes its own painter and does not go through record(), which
        // keeps its device to itself.
        RecordingDevice device;
        const QString name = nameOfWidth(width, &device);
        QVERIFY2(!name.isEmpty(), "no name of that width");
        const QString path = writeImage("name.png", patterned(QSize(40, 30), 3), "PNG");
        const QModelIndex index = entryFor(path, name);
        const QPoint origin(164, 164);
        {
            QPainter painter(&device);
            m_delegate.paint(&painter, optionAt(origin.x(), origin.y(), QStyle::State(state)), index);
        }
        QVector<RecordedCall> texts;
        for (const RecordedCall& c : device.calls())
            if (c.kind == RecordedCall::Text)
                texts << c;
        QVERIFY(!texts.isEmpty());
        // One name may arrive as several text calls, so the parts are joined and their outer edges
        // taken together. The start values lie far outside the canvas, so the first part replaces
        // both.
        QString all;
        qreal left = 1e9;
        qreal right = -1e9;
        for (const RecordedCall& t : texts) {
            all += t.text;
            left = qMin(left, t.rect.x());
            right = qMax(right, t.rect.x() + QFontMetricsF(t.font, &device).horizontalAdvance(t.text));
        }
        const QRectF card(origin.x() + 10, origin.y() + 10, 143, 143);
        QVERIFY2(left >= card.left() && right <= card.right(),
                 qPrintable(QString("name from %1 to %2, card from %3 to %4")
                                .arg(left)
                                .arg(right)
                                .arg(card.left())
                                .arg(card.right())));
        // The card's centre is 164 + 10 + 71.5 = 245.5, between two pixels, so a name placed on
        // whole pixels can miss it by half a pixel. The tolerance of one pixel allows for that.
        QVERIFY2(qAbs((left + right) / 2 - card.center().x()) <= 1.0, qPrintable(QString::number((left + right) / 2)));
        if (width <= 131) {
            QCOMPARE(all, name);
        } else {
            // U+2026 is the ellipsis character. What stands before it has to be the start of the
            // name and what follows it the end, so nothing is reordered or invented, only cut from
            // the middle.
            QVERIFY(all.contains(QChar(0x2026)));
            QVERIFY(name.startsWith(all.section(QChar(0x2026), 0, 0)));
            QVERIFY(name.endsWith(all.section(QChar(0x2026), 1)));
        }
        // Top of the name box at Y + 123: the first line's baseline sits one ascent below.
        const qreal ascent = QFontMetricsF(kNameFont, &device).ascent();
        QVERIFY2(qAbs(texts[0].rect.y() - (origin.y() + 123 + ascent)) <= 1.0,
                 qPrintable(QString::number(texts[0].rect.y())));
        QCOMPARE(texts[0].pen.color(), QColor("#526A7F"));
        // The family is compared as the whole comma-separated string that was passed to the font,
        // not as the family the system picked from it.
        QCOMPARE(texts[0].font.family(), QString("SourceHanSansSC-Normal,SourceHanSansSC"));
        QCOMPARE(texts[0].font.pointSize(), 12);
        QCOMPARE(texts[0].font.weight(), QFont("x", 12, 300, false).weight()); // 300 as given
        QCOMPARE(texts[0].font.italic(), false);
    }

    void longCaptureNameKeepsItsNumber()
    {
        const QString name = "Archive_of_the_parish_records_second_volume_image_1042.jpg";
        // PNG data under a .jpg name goes to the JPEG decoder and may give no picture. That does
        // not matter here, because the name is drawn either way and only text calls are gathered.
        const QModelIndex index = entryFor(writeImage(name, patterned(QSize(40, 30), 4), "PNG"));
        QString all;
        for (const RecordedCall& c : record(optionAt(0, 0), index))
            if (c.kind == RecordedCall::Text)
                all += c.text;
        // The ellipsis must stand directly before 1042, so the number is neither cut nor preceded
        // by other leftovers of the stem.
        QVERIFY2(all.startsWith("Arch") && all.endsWith(QChar(0x2026) + QString("1042.jpg")), qPrintable(all));
    }

    void elidingKeepsTheNumber_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("kept"); // the end that must stay; empty: unchanged
        // Where the last number and all that follows it fit in the width, they must stay whole, as
        // in 10000.bmp. Where they are too wide, as with 42_of_the_big_archive.png or a
        // thirty-digit number, or where there is no number, only the extension is required.
        QTest::newRow("fits") << "image_001.jpg" << 131 << QString();
        QTest::newRow("five-digit capture") << "image_10000.bmp" << 120 << "10000.bmp";
        QTest::newRow("long stem") << "IMG_20240101_101010.jpg" << 131 << "101010.jpg";
        QTest::newRow("number and a long end") << "scan_42_of_the_big_archive.png" << 131 << "png";
        QTest::newRow("no number") << "a_rather_long_name_without_digits.png" << 131 << "png";
        QTest::newRow("number wider than the room") << "x_123456789012345678901234567890.jpg" << 131 << "jpg";
    }
    void elidingKeepsTheNumber()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(QString, kept);
        const QFontMetrics metrics(kNameFont);
        const QString shown = elideKeepingNumber(metrics, name, width);
        // The width has to hold for the result with the ellipsis included. The name's first
        // character must stay too, so the front is never given up entirely for the number.
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
        if (kept.isEmpty()) {
            QCOMPARE(shown, name);
            return;
        }
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith(kept), qPrintable(shown));
        QCOMPARE(shown.at(0), name.at(0));
    }

    void stateTints_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("grey"); // card pixel after the tint: 255 * (1 - alpha / 255)
        QTest::addColumn<int>("alpha");
        QTest::newRow("none") << int(QStyle::State_Enabled) << 255 << 0;
        // The tint is black laid over the white card: alpha 51 gives 255 - 51 = 204 and alpha 5
        // gives 250. With both states set the selection alone counts, since adding the two tints
        // would darken the card further, to about 200.
        QTest::newRow("selected") << int(QStyle::State_Selected) << 204 << 51;
        QTest::newRow("under the mouse") << int(QStyle::State_MouseOver) << 250 << 5;
        QTest::newRow("selected under the mouse") << int(QStyle::State_Selected | QStyle::State_MouseOver) << 204 << 51;
    }
    void stateTints()
    {
        QFETCH(int, state);
        QFETCH(int, grey);
        QFETCH(int, alpha);
        const QString path = writeImage("tint.png", patterned(QSize(64, 48), 5), "PNG");
        const QModelIndex index = entryFor(path);
        const QStyleOptionViewItem option = optionAt(20, 30, QStyle::State(state));
        const QImage img = painted(option, index);
        // Both points lie on the card but off the picture, which covers x 57 to 141 and y 72 to
        // 146 for this cell, so they show the card's white under the tint alone.
        QCOMPARE(QColor(img.pixel(20 + 20, 30 + 20)), QColor(grey, grey, grey));
        QCOMPARE(QColor(img.pixel(20 + 140, 30 + 145)), QColor(grey, grey, grey));
        // The rounded corner and everything outside the card are left alone.
        QCOMPARE(img.pixel(20 + 11, 30 + 11), kBackground);
        QCOMPARE(img.pixel(20 + 5, 30 + 80), kBackground);

        const QVector<RecordedCall> calls = record(option, index);
        int tints = 0;
        // The card itself is painted with an opaque brush, so an alpha below 255 singles out the
        // tint. Comparing addresses shows that it is the last call; this works because the list is
        // const and both references point into the same storage.
        for (const RecordedCall& c : calls)
            if (c.kind == RecordedCall::Path && c.brush.color().alpha() < 255) {
                ++tints;
                QCOMPARE(c.brush.color(), QColor(0, 0, 0, alpha));
                QCOMPARE(c.rect, QRectF(30, 40, 143, 143));
                QCOMPARE(&c, &calls.last()); // laid over everything
            }
        QCOMPARE(tints, alpha ? 1 : 0);
    }

    void deletedFileShowsTheCardOnly_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("plain") << int(QStyle::State_Enabled);
        QTest::newRow("selected") << int(QStyle::State_Selected);
        QTest::newRow("under the mouse") << int(QStyle::State_MouseOver);
    }
    void deletedFileShowsTheCardOnly()
    {
        QFETCH(int, state);
        const QString path = writeImage("gone.png", patterned(QSize(64, 48), 9), "PNG");
        const QModelIndex index = entryFor(path);
        const QStyleOptionViewItem option = optionAt(0, 0, QStyle::State(state));
        painted(option, index); // decoded and kept while it exists
        QVERIFY(QFile::remove(path));

        // The paint above has put the picture into the cache, so any image call now would mean
        // that a cached entry outlived its file. The single call left is the card: no name, no
        // mark, and no tint even when selected or under the mouse.
        const QVector<RecordedCall> calls = record(option, index);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, RecordedCall::Path);
        QCOMPARE(calls[0].brush.color(), QColor(Qt::white));
        const QImage img = painted(option, index);
        QVERIFY(isBlank(img, QRect(20, 20, 123, 123), qRgb(255, 255, 255)));
    }

    void invalidIndexLeavesThePainterAlone()
    {
        RecordingDevice device;
        // The painter gets values unlike its defaults, so a reset to defaults shows up just as a
        // leftover change does. The translation does the same for the transform.
        QPainter painter(&device);
        painter.setPen(QColor(1, 2, 3));
        painter.setBrush(QColor(4, 5, 6));
        painter.setFont(QFont("Monospace", 7));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.translate(3, 4);
        const QFont font = painter.font();
        const QPainter::RenderHints hints = painter.renderHints();
        // QCOMPARE returns only from this lambda when it fails. The failure is still recorded, and
        // the test goes on to its next step.
        auto unchanged = [&] {
            QCOMPARE(painter.pen().color(), QColor(1, 2, 3));
            QCOMPARE(painter.brush().color(), QColor(4, 5, 6));
            QCOMPARE(painter.font(), font);
            QCOMPARE(painter.renderHints(), hints);
            QCOMPARE(painter.transform(), QTransform::fromTranslate(3, 4));
        };
        m_delegate.paint(&painter, optionAt(0, 0, QStyle::State_Selected), QModelIndex());
        QCOMPARE(device.calls().size(), 0);
        unchanged();

        // A valid entry restores what it changed, too.
        const QModelIndex index = entryFor(writeImage("restore.png", patterned(QSize(30, 20), 1), "PNG"));
        m_delegate.paint(&painter, optionAt(0, 0, QStyle::State_Selected), index);
        QVERIFY(device.calls().size() > 0);
        unchanged();
    }

    // Only a lower-case "jpg" ending goes to the SDK. A PNG stream under such a name
    // tells the two apart: Qt reads it by its content, the SDK's JPEG decoder cannot.
    void typeTestPicksTheDecoder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("throughSdk");
        QTest::newRow("png bytes, .jpg") << "png_as.jpg" << QByteArray("PNG") << true;
        QTest::newRow("png bytes, .JPG") << "png_as.JPG" << QByteArray("PNG") << false;
        QTest::newRow("png bytes, .Jpg") << "png_as.Jpg" << QByteArray("PNG") << false;
        QTest::newRow("jpeg, .JPG") << "photo.JPG" << QByteArray("JPEG") << false;
        QTest::newRow("jpeg, .jpeg") << "photo.jpeg" << QByteArray("JPEG") << false;
        QTest::newRow("jpeg, .jpg") << "photo.jpg" << QByteArray("JPEG") << true;
        QTest::newRow("png, .png") << "plain.png" << QByteArray("PNG") << false;
    }
    void typeTestPicksTheDecoder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(bool, throughSdk);
        const QSize full(800, 600);
        // The format decides the content and the name decides the decoder, so a row can set the
        // two against each other.
        const QString path = writeImage(name, patterned(full, 11), format.constData());
        const QModelIndex index = entryFor(path);
        const QVector<RecordedCall> calls = record(optionAt(0, 0), index);
        int images = 0;
        for (const RecordedCall& c : calls)
            if (c.kind == RecordedCall::Image)
                ++images;

        // Looks the entry up as a paint would, by path and current file version. It has to be
        // there even when decoding failed, because failures are kept as well.
        const ThumbnailCache::Entry* entry = ThumbnailCache::shared().find(path, ThumbnailCache::FileVersion::of(path));
        QVERIFY(entry);
        if (!throughSdk) {
            QCOMPARE(images, 1);
            QCOMPARE(entry->decodedSize, full); // Qt decodes the whole picture
        } else if (sdkDecodes(path)) {
            QCOMPARE(images, 1);
            // The SDK decodes at a reduced scale, down to the 200 x 200 asked for.
            QVERIFY(entry->decodedSize.width() < full.width());
            QVERIFY(entry->decodedSize.width() >= 200 && entry->decodedSize.height() >= 200);
        } else {
            // An empty decoded size marks a remembered failure. This branch covers PNG data handed
            // to the JPEG decoder, and also a real JPEG when the SDK does not decode it here.
            QCOMPARE(images, 0);
            QVERIFY(entry->decodedSize.isEmpty());
        }
    }

    // Every pixel of an entry is the one the straightforward decode-and-scale draws,
    // on the first paint and from the cache.
    void pixelsMatchTheDirectDrawing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("imageFormat");
        QTest::addColumn<int>("state");
        QTest::newRow("png landscape") << "m1.png" << QSize(3264, 2448) << QByteArray("PNG")
                                       << int(QImage::Format_RGB32) << int(QStyle::State_Enabled);
        QTest::newRow("png portrait, selected") << "m2.png" << QSize(300, 517) << QByteArray("PNG")
                                                << int(QImage::Format_RGB32) << int(QStyle::State_Selected);
        QTest::newRow("png with alpha, hover") << "m3.png" << QSize(256, 256) << QByteArray("PNG")
                                               << int(QImage::Format_ARGB32) << int(QStyle::State_MouseOver);
        QTest::newRow("grey png") << "m4.png" << QSize(640, 480) << QByteArray("PNG") << int(QImage::Format_Grayscale8)
                                  << int(QStyle::State_Enabled);
        QTest::newRow("jpeg through Qt") << "m5.JPG" << QSize(1600, 1200) << QByteArray("JPEG")
                                         << int(QImage::Format_RGB32) << int(QStyle::State_Enabled);
        QTest::newRow("jpeg through the SDK") << "m6.jpg" << QSize(3264, 2448) << QByteArray("JPEG")
                                              << int(QImage::Format_RGB32) << int(QStyle::State_Selected);
        QTest::newRow("small jpeg through the SDK") << "m7.jpg" << QSize(120, 90) << QByteArray("JPEG")
                                                    << int(QImage::Format_RGB32) << int(QStyle::State_Enabled);
    }
    void pixelsMatchTheDirectDrawing()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        QFETCH(int, imageFormat);
        QFETCH(int, state);
        QImage source = patterned(size, 21, QImage::Format(imageFormat));
        // The pattern is opaque even in a format with alpha, so it is replaced by colours whose
        // alpha runs through the whole range: at (200, 100) it is 300 % 256 = 44. The picture is
        // 256 by 256, so x and y can serve as colour values directly.
        if (source.hasAlphaChannel())
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x)
                    source.setPixelColor(x, y, QColor::fromRgba(qRgba(x, y, 200, (x + y) % 256)));
        const QString path = writeImage(name, source, format.constData());
        if (name.endsWith("jpg") && !sdkDecodes(path))
            QSKIP("the SDK does not decode JPEG here");
        const QModelIndex index = entryFor(path);
        const QStyleOptionViewItem option = optionAt(164, 7, QStyle::State(state));
        // The reference drawing must leave the shared cache alone, because the single miss
        // expected below stands for the first of the delegate's two paints.
        const QImage expected = paintedBy([&](QPainter* p) { literalPaintEntry(p, option, index); });
        const QImage first = painted(option, index);
        const QImage cached = painted(option, index);
        QCOMPARE(ThumbnailCache::shared().misses(), qint64(1));
        // The comparison is exact, with no tolerance, so a different scaling method or an offset
        // of one pixel fails it.
        QVERIFY(first == expected);
        QVERIFY(cached == expected);
        // And at another place in the view, from the same cache entry.
        const QStyleOptionViewItem moved = optionAt(3, 331, QStyle::State(state));
        QVERIFY(painted(moved, index) == paintedBy([&](QPainter* p) { literalPaintEntry(p, moved, index); }));
        QCOMPARE(ThumbnailCache::shared().misses(), qint64(1));
    }

    void noPixelsShowsCardNameAndMark_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("damaged png") << "bad.png" << QByteArray("\x89PNG\r\n\x1a\n garbage", 17);
        QTest::newRow("damaged jpg through the SDK") << "bad.jpg" << QByteArray("\xff\xd8\xff\xe0 not a jpeg", 15);
        QTest::newRow("empty jpg") << "empty.jpg" << QByteArray();
        QTest::newRow("no reader") << "notes.xyz" << QByteArray("just some text");
    }
    void noPixelsShowsCardNameAndMark()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = writeBytes(name, bytes);
        const QModelIndex index = entryFor(path);
        const QStyleOptionViewItem option = optionAt(0, 0, QStyle::State_Selected);
        const QVector<RecordedCall> calls = record(option, index);
        QString text;
        for (const RecordedCall& c : calls) {
            QVERIFY(c.kind != RecordedCall::Image);
            if (c.kind == RecordedCall::Text)
                text += c.text;
        }
        // The names in these rows are short enough to be drawn without an ellipsis, so the text
        // must match in full. No image call is allowed, which means the mark is drawn by other
        // means.
        QCOMPARE(text, name);
        QCOMPARE(calls.last().brush.color(), QColor(0, 0, 0, 51)); // still tinted when selected

        // Painted again without selection, because the tint would turn the card to 204 and the
        // comparisons with pure white would mean nothing.
        const QImage img = painted(optionAt(0, 0), index);
        // The mark sits where the picture would, the name below it.
        QVERIFY(!isBlank(img, QRect(60, 55, 40, 35), qRgb(255, 255, 255)));
        QVERIFY(!isBlank(img, QRect(22, 123, 150, 25), qRgb(255, 255, 255)));
        // A corner of the card that must stay empty, so the mark keeps to its place and does not
        // fill the whole card.
        QVERIFY(isBlank(img, QRect(25, 25, 30, 25), qRgb(255, 255, 255)));
        // Decoded once: the failure is remembered for this version of the file.
        QCOMPARE(ThumbnailCache::shared().misses(), qint64(1));
    }

    void cacheSeesTheFileReplaced()
    {
        const QString path = pathOf("replaced.png");
        const QModelIndex index = entryFor(path);
        const QStyleOptionViewItem option = optionAt(0, 0);
        // This point lies inside the picture box in both shapes, 85 by 75 at (37, 42) and 75 by 85
        // at (42, 37), so its colour always comes from the picture.
        const QPoint centre(80, 80);

        QImage red(400, 300, QImage::Format_RGB32);
        red.fill(Qt::red);
        writeImage("replaced.png", red, "PNG");
        QCOMPARE(QColor(painted(option, index).pixel(centre)), QColor(Qt::red));
        QCOMPARE(QColor(painted(option, index).pixel(centre)), QColor(Qt::red));
        QCOMPARE(ThumbnailCache::shared().misses(), qint64(1));
        QCOMPARE(ThumbnailCache::shared().hits(), qint64(1));

        // Rewritten in place with a picture of another shape and colour.
        QImage blue(300, 400, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        {
            // The block closes the file before the next paint, so the delegate meets the complete
            // new content under the same path.
            QFile f(path);
            QVERIFY(f.open(QFile::WriteOnly | QFile::Truncate));
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            blue.save(&buffer, "PNG");
            f.write(buffer.data());
        }
        QCOMPARE(QColor(painted(option, index).pixel(centre)), QColor(Qt::blue));
        const QVector<RecordedCall> images = [&] {
            QVector<RecordedCall> out;
            for (const RecordedCall& c : record(option, index))
                if (c.kind == RecordedCall::Image)
                    out << c;
            return out;
        }();
        QCOMPARE(images.size(), 1);
        // The box has turned from landscape to portrait, so the new size was taken over along with
        // the new pixels.
        QCOMPARE(images[0].rect, QRectF(42, 37, 75, 85));

        // Replaced (by a rename) with another file of the very same size and time stamp.
        const QString bmp = pathOf("replaced.bmp");
        const QModelIndex bmpIndex = entryFor(bmp);
        QImage green(300, 400, QImage::Format_RGB32);
        green.fill(Qt::green);
        writeImage("replaced.bmp", blue, "BMP");
        QCOMPARE(QColor(painted(option, bmpIndex).pixel(centre)), QColor(Qt::blue));
        const QString other = writeImage("other.bmp", green, "BMP");
        QCOMPARE(QFileInfo(other).size(), QFileInfo(bmp).size());
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(bmp).constData(), &st) == 0);
        // The old file's times are copied to the new one with their nanoseconds, and before the
        // rename, so the path never shows another modification time. Size and time then match, and
        // a version built on those two alone would still show blue.
        const struct timespec times[2] = { st.st_atim, st.st_mtim };
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0) == 0);
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(bmp).constData()) == 0);
        QCOMPARE(QColor(painted(option, bmpIndex).pixel(centre)), QColor(Qt::green));
    }

    void cacheStaysWithinItsBounds()
    {
        QImage pic(10, 10, QImage::Format_ARGB32_Premultiplied); // 400 bytes
        // The version's size field serves as a plain version mark here and has nothing to do with
        // the picture, so entry(9) and entry(99) are two versions with equal pixels.
        auto entry = [&](int size) {
            ThumbnailCache::Entry e;
            e.version.size = size;
            e.decodedSize = QSize(10, 10);
            e.picture = pic;
            return e;
        };
        // The byte limit of 1 << 20 is far above what these entries need, so the count of 3 alone
        // decides. After five inserts /p/2, /p/3 and /p/4 remain.
        ThumbnailCache byCount(1 << 20, 3);
        for (int i = 0; i < 5; ++i)
            byCount.insert(QString("/p/%1").arg(i), entry(i));
        QCOMPARE(byCount.count(), 3);
        QVERIFY(!byCount.find("/p/0", entry(0).version));
        QVERIFY(!byCount.find("/p/1", entry(1).version));
        // A hit makes an entry the most recent: /p/2 outlives /p/3.
        QVERIFY(byCount.find("/p/2", entry(2).version));
        // The lookup just before made /p/2 the most recent, so /p/3 is now the oldest and is the
        // one to go.
        byCount.insert("/p/5", entry(5));
        QVERIFY(byCount.find("/p/2", entry(2).version));
        QVERIFY(!byCount.find("/p/3", entry(3).version));

        // Here the bytes decide. Three entries fit in 1800 but a fourth does not, although four
        // pictures of 400 bytes make only 1600, so an entry must be charged more than 450 and at
        // most 600 bytes, which is more than its pixels.
        ThumbnailCache byBytes(3 * 600, 100);
        for (int i = 0; i < 10; ++i)
            byBytes.insert(QString("/q/%1").arg(i), entry(i));
        QVERIFY(byBytes.bytes() <= 3 * 600);
        QCOMPARE(byBytes.count(), 3);
        QVERIFY(byBytes.find("/q/9", entry(9).version));

        // A stale version misses and is dropped; replacing keeps one entry per path.
        QVERIFY(!byBytes.find("/q/9", entry(99).version));
        // Of /q/7, /q/8 and /q/9 the last was dropped by the failed lookup. The two inserts of
        // /q/8 that follow each replace the entry in place, so the count stays at 2 and the newer
        // version is the one found.
        QCOMPARE(byBytes.count(), 2);
        byBytes.insert("/q/8", entry(8));
        byBytes.insert("/q/8", entry(80));
        QCOMPARE(byBytes.count(), 2);
        QVERIFY(byBytes.find("/q/8", entry(80).version));

        // An entry larger than the bound is not kept.
        ThumbnailCache tiny(100, 10);
        // The pixels alone take 400 bytes against a limit of 100. The insert must leave neither an
        // entry nor any bytes counted, and clearing the empty cache must do no harm.
        tiny.insert("/big", entry(1));
        QCOMPARE(tiny.count(), 0);
        QCOMPARE(tiny.bytes(), qint64(0));
        tiny.clear();
        QCOMPARE(tiny.count(), 0);
    }

    void manyEntriesDecodeOnceEach()
    {
        // The twelve files have the same content, but entries go by path, so each file needs its
        // own decode.
        const QImage pic = patterned(QSize(320, 240), 4);
        QVector<QModelIndex> rows;
        for (int i = 0; i < 12; ++i)
            rows << entryFor(writeImage(QString("many_%1.png").arg(i), pic, "PNG"));
        // Four passes over 12 entries make 48 paints: the first pass gives 12 misses and the other
        // three 36 hits. The hover state changes from pass to pass, so the counts also show that
        // the tint is not part of what is cached. The shared cache has to be large enough to hold
        // the 12 entries at once.
        for (int pass = 0; pass < 4; ++pass)
            for (int i = 0; i < rows.size(); ++i)
                painted(optionAt(0, 0, pass % 2 ? QStyle::State_MouseOver : QStyle::State_Enabled), rows[i]);
        QCOMPARE(ThumbnailCache::shared().misses(), qint64(12));
        QCOMPARE(ThumbnailCache::shared().hits(), qint64(36));
        QCOMPARE(ThumbnailCache::shared().count(), 12);
    }
};

// Supplies main() with the application object that fonts and painting need. The test class is
// declared in a source file and not in a header, so the code moc generates for it has to be
// included here, after the class.
QTEST_MAIN(TestPicItemDelegate)
#include "tst_picitemdelegate.moc"
