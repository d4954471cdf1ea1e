// What the export reads from a picture's headers, and the page it makes of it.
#include "imageprobe.h"
#include "pagegeometry.h"
#include "pdftestkit.h"

#include <QBuffer>
#include <QImageReader>
#include <QtTest>

using pdfexport::ImageFacts;
using pdfexport::ImageProbe;
using pdfexport::PageGeometry;
using namespace pdftestkit;

// Feeds pictures encoded in memory to ImageProbe, checks the facts it reads from their headers,
// and checks the page that PageGeometry derives from such facts. Qt Test runs each slot once per
// row of the slot with the same name plus _data, so columns and QFETCH lines must agree in name
// and type. The format enum is itself a column, which is why it is registered as a metatype here.
// The orientation test takes one picture through both classes and then compares the outcome with
// Qt's own decoder.
Q_DECLARE_METATYPE(ImageFacts::Format)

class TstImageProbe : public QObject
{
    Q_OBJECT

private:
    static ImageFacts probe(const QByteArray& bytes)
    {
        // QBuffer wants a non-const array and keeps a pointer to it, so the copy is declared first
        // and outlives the buffer.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        return ImageProbe::probe(buffer);
    }

private slots:
    void formatsSizesAndResolution_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ImageFacts::Format>("format");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<bool>("asIs"); // the file's compressed data goes into the PDF

        QImage picture = testPicture(64, 48);
        setDpi(picture, 150);
        QTest::newRow("jpeg 150 dpi") << encode(picture, "jpg") << ImageFacts::Format::Jpeg << 150.0 << true;
        // With the density unit zeroed the header gives no resolution, which the probe must report
        // as 0 and not as a default.
        QTest::newRow("jpeg, aspect only")
            << withoutJfifDensity(encode(picture, "jpg")) << ImageFacts::Format::Jpeg << 0.0 << true;
        QTest::newRow("png 150 dpi") << encode(picture, "png") << ImageFacts::Format::Png << 150.0 << true;
        QImage clear = picture.convertToFormat(QImage::Format_ARGB32);
        // One fully transparent pixel is enough to turn the expected answer from embeddable as it
        // is to not embeddable.
        clear.setPixel(0, 0, qRgba(0, 0, 0, 0));
        QTest::newRow("png with transparency") << encode(clear, "png") << ImageFacts::Format::Png << 150.0 << false;
        QTest::newRow("bmp 150 dpi") << encode(picture, "bmp") << ImageFacts::Format::Bmp << 150.0 << false;
        QTest::newRow("tiff 150 dpi") << encode(picture, "tif") << ImageFacts::Format::Tiff << 150.0 << false;
        QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
        // The converted picture still carries 150 dpi, so the new value must be set after the
        // conversion.
        setDpi(grey, 600);
        QTest::newRow("grey jpeg 600 dpi") << encode(grey, "jpg") << ImageFacts::Format::Jpeg << 600.0 << true;
    }

    void formatsSizesAndResolution()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ImageFacts::Format, format);
        QFETCH(double, dpi);
        QFETCH(bool, asIs);
        const ImageFacts facts = probe(bytes);
        QCOMPARE(facts.format, format);
        QCOMPARE(facts.size, QSize(64, 48));
        // Resolutions are stored as whole dots per metre: 150 dpi becomes 5906, which reads back
        // as about 150.01, hence the tolerance.
        QVERIFY2(qAbs(facts.dpiX - dpi) < 0.5 && qAbs(facts.dpiY - dpi) < 0.5, qPrintable(QString::number(facts.dpiX)));
        QCOMPARE(facts.jpegEmbeddable || facts.pngEmbeddable, asIs);
        if (!asIs)
            QVERIFY(facts.pixelFormat != QImage::Format_Invalid);
    }

    // Values 5 to 8 swap width and height. The corner is a pixel index, so it ends at size minus
    // one: for 6 the shown picture is 48 wide and the stored top-left pixel lands at x = 47, y =
    // 0.
    void exifOrientation_data()
    {
        QTest::addColumn<int>("exif");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QPoint>("redCornerShown"); // where the stored top-left pixel ends up
        QTest::newRow("1 as stored") << 1 << QSize(64, 48) << QPoint(0, 0);
        QTest::newRow("2 mirrored") << 2 << QSize(64, 48) << QPoint(63, 0);
        QTest::newRow("3 half turn") << 3 << QSize(64, 48) << QPoint(63, 47);
        QTest::newRow("4 flipped") << 4 << QSize(64, 48) << QPoint(0, 47);
        QTest::newRow("5 transposed") << 5 << QSize(48, 64) << QPoint(0, 0);
        QTest::newRow("6 quarter clockwise") << 6 << QSize(48, 64) << QPoint(47, 0);
        QTest::newRow("7 transversed") << 7 << QSize(48, 64) << QPoint(47, 63);
        QTest::newRow("8 quarter anticlockwise") << 8 << QSize(48, 64) << QPoint(0, 63);
    }

    void exifOrientation()
    {
        QFETCH(int, exif);
        QFETCH(QSize, shown);
        QFETCH(QPoint, redCornerShown);
        const QImage picture = testPicture(64, 48);
        const ImageFacts facts = probe(withExifOrientation(encode(picture, "jpg"), exif));
        QCOMPARE(facts.format, ImageFacts::Format::Jpeg);
        QCOMPARE(facts.orientation, ImageProbe::fromExifOrientation(exif));
        const PageGeometry geometry(facts.size, facts.dpiX, facts.dpiY, facts.orientation);
        QCOMPARE(geometry.shownPixels(), shown);
        // The centre of the stored top-left pixel, as seen: Qt's own reading agrees.
        const QPointF mapped = PageGeometry::storedToShown(facts.size, facts.orientation).map(QPointF(0.5, 0.5));
        // The pixel's centre is mapped because its corner could land on the far edge: for 6 the
        // centre goes to (47.5, 0.5) and truncates to (47, 0), while the corner would give x = 48,
        // outside the picture.
        QCOMPARE(QPoint(int(mapped.x()), int(mapped.y())), redCornerShown);
        QByteArray bytes = withExifOrientation(encode(picture, "jpg"), exif);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        // Without this the reader returns the pixels as stored, and the rows that swap the sides
        // would fail on size.
        reader.setAutoTransform(true);
        const QImage qtShown = reader.read();
        QCOMPARE(qtShown.size(), shown);
        // The limits leave room for JPEG loss; the red block is 16 by 12 pixels, so its corner
        // pixel has red neighbours.
        QVERIFY(qRed(qtShown.pixel(redCornerShown)) > 200 && qGreen(qtShown.pixel(redCornerShown)) < 60);
    }

    void pageSizeFollowsResolutionAndTurn_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<double>("dpiX");
        QTest::addColumn<double>("dpiY");
        QTest::addColumn<int>("exif");
        QTest::addColumn<QSizeF>("points");
        // Points are pixels * 72 / dpi, with 300 standing in for a missing resolution: 3264 * 72 /
        // 300 = 783.36.
        QTest::newRow("8 MP, no resolution: 300 dpi") << QSize(3264, 2448) << 0.0 << 0.0 << 1 << QSizeF(783.36, 587.52);
        QTest::newRow("A4 at 300 dpi") << QSize(2480, 3508) << 300.0 << 300.0 << 1 << QSizeF(595.2, 841.92);
        QTest::newRow("72 dpi: a point a pixel") << QSize(100, 50) << 72.0 << 72.0 << 1 << QSizeF(100, 50);
        // Each axis is scaled by its own resolution before the turn: 100 pixels at 72 dpi give 100
        // points, 50 at 144 give 25, and the quarter turn makes that 25 by 100.
        QTest::newRow("unequal axes turn with the picture") << QSize(100, 50) << 72.0 << 144.0 << 6 << QSizeF(25, 100);
    }

    void pageSizeFollowsResolutionAndTurn()
    {
        QFETCH(QSize, stored);
        QFETCH(double, dpiX);
        QFETCH(double, dpiY);
        QFETCH(int, exif);
        QFETCH(QSizeF, points);
        const PageGeometry geometry(stored, dpiX, dpiY, ImageProbe::fromExifOrientation(exif));
        QVERIFY2(qAbs(geometry.pagePoints().width() - points.width()) < 0.01
                     && qAbs(geometry.pagePoints().height() - points.height()) < 0.01,
                 qPrintable(QString("%1 x %2").arg(geometry.pagePoints().width()).arg(geometry.pagePoints().height())));
        // The image matrix puts the unit square exactly onto the page.
        const QRectF covered = geometry.imageMatrix().mapRect(QRectF(0, 0, 1, 1));
        QVERIFY(qAbs(covered.width() - points.width()) < 0.01 && qAbs(covered.height() - points.height()) < 0.01);
        // mapRect returns a bounding rectangle, so these checks fix the place and size of the
        // image on the page but not which way round it lies.
        QVERIFY(qAbs(covered.x()) < 0.01 && qAbs(covered.y()) < 0.01);
    }

    void damagedHeadersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray jpeg = encode(testPicture(64, 48), "jpg");
        const QByteArray png = encode(testPicture(64, 48), "png");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("hello, this is not a picture");
        QTest::newRow("jpeg cut before its frame header") << jpeg.left(30);
        // The four bytes kept are the start marker and the APP0 marker; the length after them
        // claims 65535 bytes that do not follow.
        QTest::newRow("jpeg with a segment running past the end") << jpeg.left(4) + QByteArray("\xFF\xFF", 2);
        QTest::newRow("png signature only") << png.left(8);
        // Signature, chunk length and chunk type take 16 bytes, so the data ends after the width
        // and before the height.
        QTest::newRow("png cut inside its header") << png.left(20);
        QTest::newRow("bmp magic only") << QByteArray("BM");
        // The directory offset is little-endian 0x7FFFFFFF in a file of 8 bytes. The explicit
        // length keeps the zero byte from ending the literal early.
        QTest::newRow("tiff pointing outside") << QByteArray("II*\0\xFF\xFF\xFF\x7F", 8);
    }

    void damagedHeadersAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(probe(bytes).format, ImageFacts::Format::Unknown);
    }
};

QTEST_MAIN(TstImageProbe)
#include "tst_imageprobe.moc"
