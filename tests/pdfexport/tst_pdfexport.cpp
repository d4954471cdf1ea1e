// The PDF a series of captures becomes, read back with poppler's and qpdf's tools.
#include "canceltoken.h"
#include "pdfexporter.h"
#include "pdftestkit.h"

#include <QDir>
#include <QPainter>

#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace pdfexport;
using namespace pdftestkit;

// Writes small pictures into a temporary folder, exports them through PdfExporter and compares the
// result it returns with what pdfimages, pdfinfo, pdftoppm, qpdf and a preflight read from the
// PDF. initTestCase makes one JPEG, one PNG and one TIFF that later tests share, so a test that
// needs to damage a picture works on a copy. Files pile up in the one folder for the whole run:
// tests that expect nothing to be written list it beforehand and compare afterwards. Tests with a
// _data partner run once for each row of its table.
class TstPdfExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Paths of the shared pictures. The failure and change tables spell the same file names out as
    // image_001.jpg and image_002.png, so renaming a file in initTestCase means changing those
    // rows too.
    QString m_jpeg, m_png, m_tiff;
    // Kept in memory after encoding, as the reference for the pixels that come back out of the
    // PDF. The JPEG needs no such copy: its stream is compared with the file's bytes.
    QImage m_pngPicture, m_tiffPicture;

    // Gives a full path inside the temporary folder without creating anything, so it also serves
    // for outputs and for pictures that are meant to be missing.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Leaves every other option of the request at its default, passes an empty progress callback,
    // and a token that nobody cancels. Tests that need a colour mode, blank page handling, strict
    // reading or progress build their own request.
    static ExportResult exportPlain(const QStringList& pictures, const QString& output, bool pdfa = true)
    {
        ExportRequest request;
        request.pictures = pictures;
        request.output = output;
        request.pdfa = pdfa;
        CancelToken cancel;
        return PdfExporter::run(request, {}, cancel);
    }
    // Hidden files are included so that a temporary file left under a dotted name shows up as
    // well. QDir sorts by name unless told otherwise, so two listings compare equal whatever order
    // the files were created in. It compares names only: a file rewritten in place goes unnoticed
    // here.
    QStringList filesInDir() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

private slots:
    // Qt Test calls this once before the other tests and runs none of them if it fails.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A camera still (no resolution: 300 dpi), a 150 dpi PNG and a 100 dpi portrait TIFF.
        m_jpeg = path("image_001.jpg");
        writeFile(m_jpeg, withoutJfifDensity(encode(testPicture(640, 480), "jpg")));
        m_pngPicture = testPicture(300, 200);
        // The resolution has to be set before encoding, since it reaches the PDF only through the
        // file. It decides the page size checked in threeCapturesOfThreeTypes.
        setDpi(m_pngPicture, 150);
        m_png = path("image_002.png");
        writeFile(m_png, encode(m_pngPicture, "png"));
        m_tiffPicture = testPicture(200, 400);
        setDpi(m_tiffPicture, 100);
        m_tiff = path("image_003.tif");
        writeFile(m_tiff, encode(m_tiffPicture, "tif"));
    }

    void threeCapturesOfThreeTypes()
    {
        const QString pdf = path("three.pdf");
        const ExportResult result = exportPlain({ m_jpeg, m_png, m_tiff }, pdf);
        QCOMPARE(result.status, ExportResult::Status::Written);
        QCOMPARE(result.pages, 3);
        QVERIFY(result.skipped.isEmpty());

        const QVector<QSizeF> sizes = pageSizes(pdf);
        QCOMPARE(sizes.size(), 3);
        // Points are pixels × 72 / dpi. The JPEG gives 640 × 72 / 300 = 153.6 by 480 × 72 / 300 =
        // 115.2, the PNG 300 × 72 / 150 = 144 by 96, and the TIFF 200 × 72 / 100 = 144 by 288.
        const QVector<QSizeF> expected { { 153.6, 115.2 }, { 144, 96 }, { 144, 288 } };
        for (int i = 0; i < 3; ++i)
            // Resolutions are stored per metre in PNG: within a tenth of a point.
            QVERIFY2(qAbs(sizes[i].width() - expected[i].width()) < 0.1
                         && qAbs(sizes[i].height() - expected[i].height()) < 0.1,
                     qPrintable(QString("page %1: %2 x %3").arg(i + 1).arg(sizes[i].width()).arg(sizes[i].height())));

        // In pdfimages's list "jpeg" is a stream stored as JPEG, while "image" is plain pixel
        // data, possibly compressed without loss. The order of the list also shows that the pages
        // follow the order of the request.
        QCOMPARE(imageEncodings(pdf), QStringList({ "jpeg", "image", "image" }));
        // qpdf exits with 0 only if it finds neither errors nor warnings in the file's structure,
        // so the exit code alone is enough here.
        const Run check = run("qpdf", { "--check", pdf });
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));

        // The JPEG stream is the capture's file, byte for byte.
        const QString prefix = path("extracted");
        // With -j a JPEG stream is written out as it stands instead of being decoded, which is
        // what makes a comparison of bytes possible.
        QCOMPARE(run("pdfimages", { "-j", "-f", "1", "-l", "1", pdf, prefix }).exitCode, 0);
        QCOMPARE(readFile(prefix + "-000.jpg"), readFile(m_jpeg));
        // The others come back pixel for pixel.
        QCOMPARE(run("pdfimages", { "-png", "-f", "2", "-l", "3", pdf, prefix }).exitCode, 0);
        QCOMPARE(QImage(prefix + "-000.png").convertToFormat(QImage::Format_RGB888),
                 m_pngPicture.convertToFormat(QImage::Format_RGB888));
        QCOMPARE(QImage(prefix + "-001.png").convertToFormat(QImage::Format_RGB888),
                 m_tiffPicture.convertToFormat(QImage::Format_RGB888));
    }

    void seriesOfStillsKeepsEveryStillsBytes()
    {
        // Eleven stills of different sizes, with a PNG between them.
        QStringList stills;
        // Sizes run from 64 × 48 to 1264 × 948, so no two stills have the same dimensions or
        // bytes, and a stream that landed on the wrong page could not pass for the right one.
        for (int i = 0; i < 11; ++i) {
            const QString still = path(QStringLiteral("still_%1.jpg").arg(i));
            writeFile(still, encode(testPicture(64 + 120 * i, 48 + 90 * i), "jpg"));
            stills << still;
        }
        QStringList pictures = stills;
        // Goes in before the third still, so that JPEG streams lie on both sides of a picture
        // stored another way.
        pictures.insert(2, m_png);
        const QString pdf = path("series.pdf");
        QCOMPARE(exportPlain(pictures, pdf).status, ExportResult::Status::Written);
        const Run check = run("qpdf", { "--check", pdf });
        QVERIFY2(check.exitCode == 0 && !check.out.contains("WARNING"), qPrintable(check.out + check.err));
        QCOMPARE(pageSizes(pdf).size(), pictures.size());
        QStringList encodings;
        for (const QString& p : pictures)
            encodings << (p == m_png ? "image" : "jpeg");
        QCOMPARE(imageEncodings(pdf), encodings);
        const QString prefix = path("series");
        QCOMPARE(run("pdfimages", { "-j", pdf, prefix }).exitCode, 0);
        for (int i = 0; i < stills.size(); ++i) {
            // The PNG takes number 002 in pdfimages's count, so stills from index 2 on are shifted
            // by one: still 1 is -001.jpg, still 2 is -003.jpg and still 10 is -011.jpg. The
            // number is padded to three digits as pdfimages does it.
            const int image = i < 2 ? i : i + 1;
            QCOMPARE(readFile(prefix + QStringLiteral("-%1.jpg").arg(image, 3, 10, QLatin1Char('0'))),
                     readFile(stills[i]));
        }
    }

    void pageShowsThePictureTheWayItIsMeantToBeSeen()
    {
        // Stored landscape with its red corner top-left; EXIF says: turn a quarter clockwise.
        const QString jpeg = path("turned.jpg");
        writeFile(jpeg, withExifOrientation(encode(testPicture(160, 120), "jpg"), 6));
        const QString pdf = path("turned.pdf");
        QCOMPARE(exportPlain({ jpeg }, pdf).status, ExportResult::Status::Written);
        const QVector<QSizeF> sizes = pageSizes(pdf);
        QCOMPARE(sizes.size(), 1);
        // The stored picture is 160 wide and 120 high, so a page higher than wide means the
        // quarter turn was applied to the page's size too, not just to the drawing.
        QVERIFY(sizes[0].height() > sizes[0].width());
        // Rendering is needed here because pdfimages gives the stored pixels without the page's
        // transformation. With -singlefile the output is turned.png, with no page number added.
        QCOMPARE(run("pdftoppm", { "-r", "30", "-png", "-singlefile", pdf, path("turned") }).exitCode, 0);
        const QImage page(path("turned.png"));
        QVERIFY(!page.isNull());
        // A clockwise quarter turn takes the top left corner to the top right. The samples lie two
        // pixels in from the edges, since the outermost pixels may be blended with the page's
        // background.
        const QRgb topRight = page.pixel(page.width() - 3, 2);
        const QRgb topLeft = page.pixel(2, 2);
        QVERIFY2(qRed(topRight) > 200 && qGreen(topRight) < 80, "the red corner is not at the top right");
        // Rules out a page that is red at both corners, which the check before would let through.
        QVERIFY(qRed(topLeft) < 120);
    }

    void transparencyKeepsItsMaskOrLiesOnWhite_data()
    {
        QTest::addColumn<bool>("pdfa");
        QTest::newRow("plain PDF: a mask") << false;
        QTest::newRow("PDF/A, which has no transparency: on white") << true;
    }

    void transparencyKeepsItsMaskOrLiesOnWhite()
    {
        QFETCH(bool, pdfa);
        // The conversion gives the picture an alpha channel to write to. Only row 40 becomes
        // transparent, from alpha 0 at the left to 238 at x = 119; the other rows stay as
        // testPicture drew them.
        QImage picture = testPicture(120, 80).convertToFormat(QImage::Format_ARGB32);
        for (int x = 0; x < 120; ++x)
            picture.setPixel(x, 40, qRgba(10, 20, 30, x * 2));
        const QString png = path("clear.png");
        writeFile(png, encode(picture, "png"));
        const QString pdf = path("clear.pdf");
        QCOMPARE(exportPlain({ png }, pdf, pdfa).status, ExportResult::Status::Written);
        const Run list = run("pdfimages", { "-list", pdf });
        // The type column says "smask" for a soft mask with grey levels, which is what partial
        // transparency needs. It has to be there in the plain PDF and absent in PDF/A.
        QCOMPARE(list.out.contains(" smask "), !pdfa);
        const QString prefix = path("clear-out");
        QCOMPARE(run("pdfimages", { "-png", pdf, prefix }).exitCode, 0);
        const QImage colour = QImage(prefix + "-000.png").convertToFormat(QImage::Format_RGB888);
        if (pdfa) {
            // Each pixel of the row as it shows on paper.
            for (int x = 0; x < 120; x += 17) {
                const int alpha = x * 2;
                // The usual blend over white, red × alpha + 255 × (255 − alpha), all over 255. At
                // x = 17 alpha is 34, which gives (340 + 56355) / 255 = 222. Two levels of
                // difference are allowed for another way of rounding.
                const int red = (10 * alpha + 255 * (255 - alpha)) / 255;
                QVERIFY2(qAbs(qRed(colour.pixel(x, 40)) - red) <= 2, qPrintable(QString::number(x)));
            }
            // A pixel outside the transparent row has to come through unchanged, so laying the
            // picture on white must not touch what is opaque.
            QCOMPARE(colour.pixel(5, 5), picture.pixel(5, 5) | 0xFF000000);
            QCOMPARE(preflightErrors(pdf), QString());
            return;
        }
        // Colour and mask come back as they were.
        QCOMPARE(colour, picture.convertToFormat(QImage::Format_RGB888));
        // pdfimages writes the mask as a picture of its own right after the colour it belongs to,
        // hence number 001. Its grey level is the alpha itself, so column 119 has to read 238.
        const QImage mask = QImage(prefix + "-001.png").convertToFormat(QImage::Format_Grayscale8);
        for (int x = 0; x < 120; ++x)
            QCOMPARE(qGray(mask.pixel(x, 40)), x * 2);
    }

    void everyKindOfPictureMakesAnArchivalFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QImage picture = testPicture(160, 120);
        // Each row pairs a file name with matching bytes, and the suffix agrees with the format
        // that encode is asked for. A new row needs a name of its own within this table, as the
        // PDF is named after it.
        QTest::newRow("camera still") << "still.jpg" << withoutJfifDensity(encode(picture, "jpg"));
        QTest::newRow("turned still") << "turned.jpg" << withExifOrientation(encode(picture, "jpg"), 6);
        QTest::newRow("grey JPEG") << "grey.jpg" << encode(picture.convertToFormat(QImage::Format_Grayscale8), "jpg");
        QTest::newRow("PNG") << "rgb.png" << encode(picture, "png");
        QTest::newRow("16-bit PNG") << "wide.png" << encode(picture.convertToFormat(QImage::Format_RGBX64), "png");
        QTest::newRow("palette PNG") << "palette.png"
                                     << encode(picture.convertToFormat(QImage::Format_Indexed8), "png");
        QTest::newRow("BMP") << "picture.bmp" << encode(picture, "bmp");
        QTest::newRow("TIFF") << "picture.tif" << encode(picture, "tif");
    }

    void everyKindOfPictureMakesAnArchivalFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString picture = path(name);
        writeFile(picture, bytes);
        // The suffix is added to the whole name, giving still.jpg.pdf, so rows that differ only in
        // type would still get separate outputs.
        const QString pdf = path(name + ".pdf");
        QCOMPARE(exportPlain({ picture }, pdf).status, ExportResult::Status::Written);
        QCOMPARE(preflightErrors(pdf), QString());
    }

    void threeHundredPagesMakeAnArchivalFile_data()
    {
        QTest::addColumn<int>("mode");
        // The mode travels as an int, which Qt Test can store in a column without the enum being
        // declared as a metatype; the test casts it back.
        QTest::newRow("colour") << int(imaging::ColourMode::Colour);
        QTest::newRow("grey") << int(imaging::ColourMode::Grey);
        QTest::newRow("black and white") << int(imaging::ColourMode::BlackWhite);
    }

    // A book's worth of pages: what is shared between pages (the profile, the metadata,
    // the fonts' and pictures' objects) stays right however many there are.
    void threeHundredPagesMakeAnArchivalFile()
    {
        QFETCH(int, mode);
        // Small pictures of each kind: the pages' number is what counts here.
        const QStringList kinds { path("small.jpg"), path("small.png"), path("small.tif") };
        // The file's suffix doubles as the format name for encode. The temporary byte array behind
        // constData lives until the end of the full statement, which covers the call.
        for (const QString& kind : kinds)
            writeFile(kind, encode(testPicture(48, 32), QFileInfo(kind).suffix().toLatin1().constData()));
        QStringList pictures;
        // The same three paths are repeated, so the request holds 100 × 3 = 300 entries, and a
        // repeated path has to become a page each time.
        for (int i = 0; i < 100; ++i)
            pictures << kinds;
        ExportRequest request;
        // The request's pdfa flag is left alone here, so the preflight at the end also relies on
        // PDF/A being the default.
        request.pictures = pictures;
        request.output = path(QStringLiteral("book%1.pdf").arg(mode));
        request.colour = imaging::ColourMode(mode);
        CancelToken cancel;
        const ExportResult result = PdfExporter::run(request, {}, cancel);
        QCOMPARE(result.status, ExportResult::Status::Written);
        QCOMPARE(result.pages, 300);
        // The line break in the pattern pins the end of the number: without it 3000 pages would
        // match too.
        QVERIFY(run("pdfinfo", { request.output }).out.contains(QRegularExpression("Pages:\\s+300\\n")));
        QCOMPARE(preflightErrors(request.output), QString());
    }

    void cmykJpegIsStoredAsRgbInAnArchivalFile()
    {
        // PDF/A ties the device colours to the sRGB output intent: a CMYK picture is
        // decoded and stored in RGB (in a plain PDF it goes in as it is).
        const QString rgb = path("forcmyk.jpg");
        writeFile(rgb, encode(testPicture(160, 120), "jpg"));
        const QString cmyk = path("cmyk.jpg");
        // Needs ImageMagick's convert on the machine, besides the poppler and qpdf tools.
        QCOMPARE(run("convert", { rgb, "-colorspace", "CMYK", cmyk }).exitCode, 0);
        const QString pdf = path("cmyk.pdf");
        QCOMPARE(exportPlain({ cmyk }, pdf).status, ExportResult::Status::Written);
        QCOMPARE(preflightErrors(pdf), QString());
        QVERIFY(imageEncodings(pdf) == QStringList { "image" });
        const QString plain = path("cmyk-plain.pdf");
        QCOMPARE(exportPlain({ cmyk }, plain, false).status, ExportResult::Status::Written);
        QVERIFY(imageEncodings(plain) == QStringList { "jpeg" });
    }

    // A page as a camera gives it: light paper a little darker to one side, black text, a
    // hairline and a light pencil stroke.
    static QImage photographedPage()
    {
        QImage page(601, 401, QImage::Format_RGB888); // odd: the halving of the threshold
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                // Integer division gives steps from 235 at the left edge to 235 − 39 = 196 at the
                // right one. At x = 500 the paper is 202 and the pencil 175 in red, so the stroke
                // differs from the paper beside it by 27 levels only.
                const int paper = 235 - 40 * x / page.width();
                page.setPixel(x, y, qRgb(paper, paper - 5, paper - 15));
            }
        QPainter p(&page);
        p.fillRect(50, 50, 200, 60, QColor(20, 20, 20)); // a block of ink
        p.setPen(QPen(QColor(20, 20, 20), 1));
        p.drawLine(50, 200, 550, 200); // a hairline
        p.setPen(QPen(QColor(175, 170, 160), 2));
        p.drawLine(50, 300, 550, 300); // pencil, light, on the darker side too
        p.end();
        return page;
    }

    void colourModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("colour"); // pdfimages -list's columns
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("colour: as it is") << int(imaging::ColourMode::Colour) << "rgb" << 8 << "jpeg";
        QTest::newRow("grey: an 8-bit JPEG") << int(imaging::ColourMode::Grey) << "gray" << 8 << "jpeg";
        QTest::newRow("black and white: Group 4") << int(imaging::ColourMode::BlackWhite) << "gray" << 1 << "ccitt";
    }

    void colourModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, colour);
        QFETCH(int, bits);
        QFETCH(QString, encoding);
        const QString jpeg = path("photographed.jpg");
        writeFile(jpeg, encode(photographedPage(), "jpg"));
        ExportRequest request;
        request.pictures = QStringList { jpeg };
        request.output = path(QStringLiteral("mode%1.pdf").arg(mode));
        request.colour = imaging::ColourMode(mode);
        CancelToken cancel;
        QCOMPARE(PdfExporter::run(request, {}, cancel).status, ExportResult::Status::Written);
        // The first two lines of the list are the headings and a rule, so index 2 is the first
        // picture. After simplified() the fields are split at single spaces: 5 is the colour, 7
        // the bits per component, 8 the encoding. value() gives an empty string when something is
        // absent, so short output fails the comparison instead of crashing.
        const QStringList row
            = run("pdfimages", { "-list", request.output }).out.split('\n').value(2).simplified().split(' ');
        QCOMPARE(row.value(5), colour);
        QCOMPARE(row.value(7).toInt(), bits);
        QCOMPARE(row.value(8), encoding);
        QCOMPARE(preflightErrors(request.output), QString());
        // The checks below are about paper made white, which is not asked of a picture kept in
        // colour.
        if (request.colour == imaging::ColourMode::Colour)
            return;
        const QString prefix = path(QStringLiteral("mode%1-out").arg(mode));
        QCOMPARE(run("pdfimages", { "-png", request.output, prefix }).exitCode, 0);
        const QImage back = QImage(prefix + "-000.png").convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(back.size(), QSize(601, 401));
        auto grey = [&](int x, int y) { return qGray(back.pixel(x, y)); };
        // Paper white on both sides, the ink black, the hairline and the pencil kept.
        QVERIFY2(grey(400, 120) > 240 && grey(560, 250) > 240, qPrintable(QString::number(grey(560, 250))));
        QVERIFY(grey(150, 80) < 60);
        for (int x : { 100, 300, 500 }) {
            // The darkest of three rows is taken, so a line that comes out one row higher or lower
            // still counts.
            const int hairline = std::min({ grey(x, 199), grey(x, 200), grey(x, 201) });
            const int pencil = std::min({ grey(x, 299), grey(x, 300), grey(x, 301) });
            // With one bit a kept pencil stroke has to be black. In grey it only has to stand out
            // from the white paper, which the check above puts over 240.
            QVERIFY2(hairline < 128 && pencil < (bits == 1 ? 128 : 230),
                     qPrintable(QString("x %1: hairline %2, pencil %3").arg(x).arg(hairline).arg(pencil)));
        }
    }

    // The page's one picture as the PDF stores it, in grey levels.
    QImage storedPicture(const QString& pdf, const QString& name)
    {
        const QString prefix = path(name);
        // QVERIFY returns without a value, so it cannot be used in a function that returns a
        // picture. A failed run gives a null image instead, and the size comparison that callers
        // make first then fails.
        if (run("pdfimages", { "-png", pdf, prefix }).exitCode != 0)
            return {};
        return QImage(prefix + "-000.png").convertToFormat(QImage::Format_Grayscale8);
    }

    // Helpers may stand among the slots because Qt Test runs only private slots that take no
    // arguments and return nothing.
    static ExportResult exportIn(imaging::ColourMode mode, const QString& picture, const QString& output)
    {
        ExportRequest request;
        request.pictures = QStringList { picture };
        request.output = output;
        request.colour = mode;
        CancelToken cancel;
        return PdfExporter::run(request, {}, cancel);
    }

    // A page drawn at twice the size as the camera sees it: reduced, each pixel blurred
    // with its four neighbours as a lens does, with the sensor's grain on warm paper.
    static QImage throughTheLens(const QImage& big)
    {
        const QImage sharp = big.scaled(big.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int w = sharp.width(), h = sharp.height();
        QImage page(sharp.size(), QImage::Format_RGB888);
        // A fixed seed makes the grain the same in every run, so a failure can be repeated.
        quint32 grain = 3;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Coordinates are clamped, so a pixel on the border counts itself again in place
                // of the neighbour it lacks, and the weights still add up to six. Only red is
                // read, as the colour cast is added anew below.
                auto at = [&](int dx, int dy) {
                    return qRed(sharp.pixel(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1)));
                };
                // The pixel itself weighs two and its neighbours one each. Paper of 226 beside a
                // stroke of 25 becomes (5 × 226 + 25) / 6 = 192.
                const int v = (2 * at(0, 0) + at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1)) / (2 + 4);
                grain = grain * 1664525u + 1013904223u;
                // The top three bits of the generator give 0 to 7, so the grain runs from −3 to 4;
                // its low bits would repeat after a few pixels. qRgb keeps just eight bits of each
                // value, so v has to stay between 13 and 251 or a channel wraps round. The
                // drawings used here lie between 25 and 226.
                const int n = int(grain >> 29) - 3;
                page.setPixel(x, y, qRgb(v + n, v + n - 4, v + n - 10));
            }
        return page;
    }

    // A 300 dpi camera page with grain: dust (specks of one and two pixels), a full stop
    // of small print, and pairs of strokes two pixels apart (the inside of small
    // letters), drawn at twice the size and reduced as a lens blurs them.
    static QImage specksAndCloseStrokes()
    {
        QImage big(1200, 800, QImage::Format_RGB888);
        big.fill(QColor(226, 222, 212));
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(25, 25, 30));
        for (int i = 0; i < 6; ++i) {
            // Halved, pair i covers columns 100 + 60i to 102 + 60i and 105 + 60i to 107 + 60i, in
            // rows 100 to 299. The two columns of paper between them are darkened by the blur from
            // both sides.
            const int x = 200 + 120 * i;
            p.drawRect(x, 200, 6, 400); // 3 px strokes, 2 px apart
            p.drawRect(x + 10, 200, 6, 400);
        }
        p.drawEllipse(QPointF(1000, 700), 5, 5); // a full stop of 6 pt text: 5 px
        p.end();
        QImage page = throughTheLens(big);
        for (int i = 0; i < 40; ++i) { // dust
            // Specks land in columns 40 to 559 and rows 30 to 89, above the strokes. As 53 and 60
            // have no common factor, the 40 specks fall in 40 different rows and cannot join into
            // longer ones. They are added after the blur and so stay sharp and dark.
            const int x = 40 + (i * 37) % 520, y = 30 + (i * 53) % 60;
            page.setPixel(x, y, qRgb(60, 60, 60));
            if (i % 2)
                page.setPixel(x + 1, y, qRgb(60, 60, 60));
        }
        setDpi(page, 300);
        return page;
    }

    void blackAndWhiteCleansSpecksAndKeepsStrokesApart()
    {
        const QString jpeg = path("specks.jpg");
        writeFile(jpeg, encode(specksAndCloseStrokes(), "jpg"));
        const QString pdf = path("specks.pdf");
        QCOMPARE(exportIn(imaging::ColourMode::BlackWhite, jpeg, pdf).status, ExportResult::Status::Written);
        QCOMPARE(preflightErrors(pdf), QString());
        const QImage back = storedPicture(pdf, "specks-out");
        QCOMPARE(back.size(), QSize(600, 400));
        auto ink = [&](int x, int y) { return qGray(back.pixel(x, y)) < 128; };
        int dust = 0;
        // The window encloses all the dust with a margin and stops at row 99, just above the
        // strokes.
        for (int y = 20; y < 100; ++y)
            for (int x = 30; x < 580; ++x)
                dust += ink(x, y);
        QCOMPARE(dust, 0);
        QVERIFY(ink(500, 350)); // the full stop stays
        for (int i = 0; i < 6; ++i) {
            const int x = 100 + 60 * i;
            // Both strokes, and the paper between them, all along.
            int strokes = 0, gaps = 0;
            for (int y = 110; y < 290; ++y) {
                // x + 1 and x + 6 are the middle columns of the two strokes, and x + 4 is one of
                // the two columns of paper between them. Rows 110 to 289 leave out ten at each
                // end, which makes 180 rows for both counts.
                strokes += ink(x + 1, y) && ink(x + 6, y);
                gaps += !ink(x + 4, y);
            }
            QVERIFY2(
                strokes == 180 && gaps == 180,
                qPrintable(QString("pair %1: strokes in %2 rows, paper between in %3").arg(i).arg(strokes).arg(gaps)));
        }
    }

    // A photographed page straightened to some 130 dpi: faint grey print, its strokes a
    // pixel wide (0.2 mm), on slopes. The threshold that keeps 300 dpi strokes from
    // thickening breaks these.
    static QImage faintThinStrokesAt130Dpi()
    {
        QImage big(1200, 800, QImage::Format_RGB888);
        big.fill(QColor(226, 222, 212));
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(130, 130, 135), 2.0));
        // Each line falls a little more steeply than the one before, so the strokes cross from one
        // pixel row to the next at different intervals. After the blur even a level stroke lying
        // on one row is only (4 × 130 + 2 × 226) / 6 = 162 against paper of 226.
        for (int i = 0; i < 8; ++i)
            p.drawLine(QPointF(100, 60 + 90 * i), QPointF(1100, 100 + 100 * i));
        p.end();
        QImage page = throughTheLens(big);
        setDpi(page, 130);
        return page;
    }

    void blackAndWhiteKeepsFaintThinStrokesWholeAtLowResolution()
    {
        const QString png = path("faint130.png");
        // PNG keeps the faint strokes exactly as drawn, with no JPEG noise added around them.
        writeFile(png, encode(faintThinStrokesAt130Dpi(), "png"));
        const QString pdf = path("faint130.pdf");
        QCOMPARE(exportIn(imaging::ColourMode::BlackWhite, png, pdf).status, ExportResult::Status::Written);
        const QImage back = storedPicture(pdf, "faint130-out");
        QCOMPARE(back.size(), QSize(600, 400));
        // Along each line, ink within two pixels of where it runs, in every column.
        int gaps = 0;
        for (int i = 0; i < 8; ++i)
            for (int x = 60; x < 540; ++x) {
                const int y = int(std::lround((30 + 45 * i) + (20 + 5 * i) * (x - 50) / 500.0));
                bool ink = false;
                for (int dy = -2; dy <= 2; ++dy)
                    ink = ink || qGray(back.pixel(x, y + dy)) < 128;
                gaps += !ink;
            }
        QCOMPARE(gaps, 0);
    }

    void greyPaperIsPureWhite()
    {
        const QString jpeg = path("greypaper.jpg");
        writeFile(jpeg, encode(specksAndCloseStrokes(), "jpg"));
        const QString pdf = path("greypaper.pdf");
        QCOMPARE(exportIn(imaging::ColourMode::Grey, jpeg, pdf).status, ExportResult::Status::Written);
        const QImage back = storedPicture(pdf, "greypaper-out");
        QCOMPARE(back.size(), QSize(600, 400));
        // The paper's grain is gone, away from the dust (a grey page keeps what is there);
        // the strokes stay dark.
        int grain = 0;
        // Starts at row 120, below the last dust in row 89, and ends at column 89, left of the
        // first stroke at column 100. A level of 254 is let through beside 255, as JPEG may round
        // by one.
        for (int y = 120; y < 400; ++y)
            for (int x = 0; x < 90; ++x)
                grain += qGray(back.pixel(x, y)) < 254;
        QCOMPARE(grain, 0);
        // Column 101 is the middle of the first stroke, so whitening the paper must not have
        // washed out the ink.
        QVERIFY(qGray(back.pixel(101, 200)) < 80);
    }

    // An A4 page at 150 dpi as a camera sees it: paper a little uneven, a shadow along
    // one edge (the crop's), fine grain; and on it what `draw` puts there.
    static QImage a4Page(const std::function<void(QPainter&)>& draw)
    {
        QImage page(1240, 1754, QImage::Format_RGB888);
        quint32 grain = 1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                grain = grain * 1664525u + 1013904223u;
                const int noise = int(grain >> 29) - 4;
                // Paper goes from 232 at the top to 203 at the bottom, give or take the grain of
                // −4 to 3. The strip of 20 columns at 120 is much darker, yet a page that has
                // nothing else on it but a speck must still be taken for blank.
                const int paper = (x < 20 ? 120 : 232 - 30 * y / page.height()) + noise;
                page.setPixel(x, y, qRgb(paper, paper - 4, paper - 10));
            }
        QPainter p(&page);
        // The caller's drawing goes on top of the grain, so its marks have no noise or blur of
        // their own.
        draw(p);
        p.end();
        setDpi(page, 150);
        return page;
    }

    void blankPagesAreLeftOutAndNamed()
    {
        const QString blank = path("blank.jpg");
        writeFile(blank,
                  encode(a4Page([](QPainter& p) {
                             p.fillRect(600, 900, 2, 2, QColor(90, 90, 90)); // a speck of dust
                         }),
                         "jpg"));
        const QString line = path("oneline.jpg");
        writeFile(line,
                  encode(a4Page([](QPainter& p) {
                             QFont font(QStringLiteral("Noto Sans CJK SC"));
                             font.setPixelSize(22); // 10 pt at 150 dpi
                             p.setFont(font);
                             p.setPen(QColor(30, 30, 30));
                             // The other side of the limit: a short page number near the foot of
                             // the page, at row 1650 of 1754, is enough to keep the page.
                             p.drawText(560, 1650, QStringLiteral("第 2 页"));
                         }),
                         "jpg"));
        ExportRequest request;
        // A full page, the blank one and the nearly empty one together show that only the blank
        // one is dropped.
        request.pictures = QStringList { m_jpeg, blank, line };
        request.output = path("noblank.pdf");
        request.skipBlank = true;
        CancelToken cancel;
        const ExportResult result = PdfExporter::run(request, {}, cancel);
        QCOMPARE(result.status, ExportResult::Status::Written);
        QCOMPARE(result.blankPages, QStringList { blank });
        QCOMPARE(result.pages, 2);
        QCOMPARE(pageSizes(request.output).size(), 2);
        // Without the option every page goes in.
        request.skipBlank = false;
        // Writes to the same path again, so an existing output is replaced. The token can be used
        // again because nothing cancelled it.
        QCOMPARE(PdfExporter::run(request, {}, cancel).pages, 3);
        // Nothing but blank pages: nothing to export, and the blank ones named.
        request.pictures = QStringList { blank };
        request.skipBlank = true;
        const ExportResult none = PdfExporter::run(request, {}, cancel);
        QCOMPARE(none.failure, ExportResult::Failure::NoPictures);
        QCOMPARE(none.blankPages, QStringList { blank });
    }

    void greyPictureGoesInAsItIsInGrey()
    {
        const QByteArray bytes = encode(photographedPage().convertToFormat(QImage::Format_Grayscale8), "jpg");
        const QString jpeg = path("already-grey.jpg");
        writeFile(jpeg, bytes);
        ExportRequest request;
        request.pictures = QStringList { jpeg };
        request.output = path("already-grey.pdf");
        request.colour = imaging::ColourMode::Grey;
        CancelToken cancel;
        QCOMPARE(PdfExporter::run(request, {}, cancel).status, ExportResult::Status::Written);
        // The whole JPEG file has to appear unbroken inside the PDF, which shows that it was
        // neither decoded and encoded again nor given changed headers.
        QVERIFY(readFile(request.output).contains(bytes));
    }

    void plainPdfOnRequest()
    {
        const QString pdf = path("notarchival.pdf");
        QCOMPARE(exportPlain({ m_jpeg }, pdf, false).status, ExportResult::Status::Written);
        const QByteArray bytes = readFile(pdf);
        QVERIFY(!bytes.contains("/OutputIntents") && !bytes.contains("pdfaid"));
        // Also shows that the preflight can fail at all; otherwise the empty strings expected
        // elsewhere would prove little.
        QVERIFY(!preflightErrors(pdf).isEmpty());
        // The archival file says what it is, in its metadata and its information alike.
        const QString archival = path("archival.pdf");
        QCOMPARE(exportPlain({ m_jpeg }, archival).status, ExportResult::Status::Written);
        const QByteArray a = readFile(archival);
        // The text can be searched for in the raw bytes because PDF/A-1 requires the metadata
        // stream to be stored without compression.
        QVERIFY(a.contains("<pdfaid:part>1</pdfaid:part>") && a.contains("<pdfaid:conformance>B</pdfaid:conformance>"));
        // The title is the output's name without its suffix: archival.pdf becomes "archival". The
        // next check wants the same title in the information dictionary.
        QVERIFY(a.contains("<rdf:li xml:lang=\"x-default\">archival</rdf:li>"));
        QVERIFY(run("pdfinfo", { archival }).out.contains(QRegularExpression("Title:\\s+archival")));
    }

    void missingCaptureIsSkippedAndNamed()
    {
        const QString gone = path("image_009.jpg");
        const QString pdf = path("skipped.pdf");
        // Nothing here asks for unreadable pictures to be skipped, so the test also fixes skipping
        // as the default. The missing one stands in the middle to show that the export carries on
        // after it.
        const ExportResult result = exportPlain({ m_jpeg, gone, m_png }, pdf);
        QCOMPARE(result.status, ExportResult::Status::Written);
        QCOMPARE(result.pages, 2);
        QCOMPARE(result.skipped.size(), 1);
        QCOMPARE(result.skipped[0].path, gone);
        QCOMPARE(result.skipped[0].reason, SkippedPicture::Reason::Missing);
        QCOMPARE(pageSizes(pdf).size(), 2);
    }

    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("skipUnreadable");
        QTest::addColumn<QStringList>("pictures");
        QTest::addColumn<int>("failure");
        // Names in the table are relative and get the folder's path in the test, because the
        // temporary folder's name is not fixed.
        QTest::newRow("folder that does not exist")
            << "missing-folder/out.pdf" << true << QStringList { "image_001.jpg" }
            << int(ExportResult::Failure::OutputUnwritable);
        QTest::newRow("folder that is a file") << "image_001.jpg/out.pdf" << true << QStringList { "image_001.jpg" }
                                               << int(ExportResult::Failure::OutputUnwritable);
        // The output is itself one of the pictures. Writing it would destroy a source, so the
        // export has to refuse.
        QTest::newRow("output over one of the pictures")
            << "image_002.png" << true << QStringList { "image_001.jpg", "image_002.png" }
            << int(ExportResult::Failure::OutputUnwritable);
        QTest::newRow("nothing left to export")
            << "none.pdf" << true << QStringList { "gone.jpg" } << int(ExportResult::Failure::NoPictures);
        QTest::newRow("unreadable picture, skipping off")
            << "strict.pdf" << false << QStringList { "image_001.jpg", "gone.jpg" }
            << int(ExportResult::Failure::PictureUnreadable);
    }

    void failuresLeaveNoFile()
    {
        QFETCH(QString, output);
        QFETCH(bool, skipUnreadable);
        QFETCH(QStringList, pictures);
        QFETCH(int, failure);
        // Listed before the export, so files left by earlier tests do not matter.
        const QStringList before = filesInDir();
        ExportRequest request;
        for (const QString& p : pictures)
            request.pictures << path(p);
        request.output = path(output);
        request.skipUnreadable = skipUnreadable;
        CancelToken cancel;
        const ExportResult result = PdfExporter::run(request, {}, cancel);
        QCOMPARE(result.status, ExportResult::Status::Failed);
        QCOMPARE(int(result.failure), failure);
        QCOMPARE(filesInDir(), before);
        // The list of names cannot tell whether image_002.png was overwritten, so its bytes are
        // compared with a fresh encoding of the same picture.
        QCOMPARE(readFile(m_png), encode(m_pngPicture, "png"));
    }

    // A capture rewritten by another program between its listing and its page: the export
    // names it and writes nothing, rather than a page of other bytes than it measured.
    void pictureChangedDuringExport_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("newSize"); // -1: grown by a kilobyte
        QTest::newRow("JPEG cut short") << "image_001.jpg" << 1000;
        // Bytes added after the end of a JPEG usually do not stop it from being decoded, so this
        // change has to be noticed by other means than a decoding error.
        QTest::newRow("JPEG grown") << "image_001.jpg" << -1;
        QTest::newRow("PNG cut short") << "image_002.png" << 100;
    }

    void pictureChangedDuringExport()
    {
        QFETCH(QString, picture);
        QFETCH(int, newSize);
        // A copy is changed, since the shared pictures are read by other tests. It is written
        // before the folder is listed and so belongs to the expected files.
        const QString changing = path("changing-" + picture);
        writeFile(changing, readFile(path(picture)));
        const QStringList before = filesInDir();
        ExportRequest request;
        // The changing picture comes second, so a page has already been written when the change is
        // found, and that unfinished output has to be cleared away too.
        request.pictures = QStringList { m_tiff, changing };
        request.output = path("changed.pdf");
        CancelToken cancel;
        const ExportResult result = PdfExporter::run(
            request,
            [&](const ExportProgress& p) {
                // Reported as the writing starts the page, before its file is read.
                if (p.stage != ExportProgress::Stage::Writing || p.done != 1)
                    return;
                QFile file(changing);
                // A failed QVERIFY leaves only this callback: the test is marked as failed, but
                // the export runs on. The file is closed when the QFile goes out of scope, so the
                // new bytes are in place before the exporter continues.
                QVERIFY(file.open(QIODevice::ReadWrite));
                if (newSize < 0) {
                    file.seek(file.size());
                    file.write(QByteArray(1024, 'x'));
                } else {
                    QVERIFY(file.resize(newSize));
                }
            },
            cancel);
        QCOMPARE(result.status, ExportResult::Status::Failed);
        QCOMPARE(result.failure, ExportResult::Failure::PictureUnreadable);
        QCOMPARE(result.failedPath, changing);
        QVERIFY2(result.detail.contains("changed"), qPrintable(result.detail));
        QCOMPARE(filesInDir(), before);
        QFile::remove(changing);
    }

    void cancelHalfwayLeavesNoFile()
    {
        const QStringList before = filesInDir();
        ExportRequest request;
        request.pictures = QStringList { m_jpeg, m_png, m_tiff, m_jpeg };
        request.output = path("cancelled.pdf");
        CancelToken cancel;
        int reports = 0;
        const ExportResult result = PdfExporter::run(
            request,
            [&](const ExportProgress& p) {
                ++reports;
                // Two pages are finished and two remain, so the cancel arrives in the middle of
                // the work. The token is set from inside the callback, on the exporter's own call
                // path.
                if (p.stage == ExportProgress::Stage::Writing && p.done == 2)
                    cancel.cancel();
            },
            cancel);
        QCOMPARE(result.status, ExportResult::Status::Cancelled);
        // Reports with 0, 1 and 2 pages done must have come before the cancel took effect.
        QVERIFY(reports >= 3);
        QCOMPARE(filesInDir(), before); // neither the file nor its temporary
    }

    void progressCountsEveryPage()
    {
        ExportRequest request;
        request.pictures = QStringList { m_jpeg, m_png, m_tiff };
        request.output = path("progress.pdf");
        CancelToken cancel;
        QVector<int> done;
        const ExportResult result = PdfExporter::run(
            request, [&](const ExportProgress& p) { done << p.done; }, cancel);
        QCOMPARE(result.status, ExportResult::Status::Written);
        // One report as each page starts, with the number already done, and a last one with all
        // three: each number once and in order. The two tests above rely on this count to pick
        // their moment.
        QCOMPARE(done, QVector<int>({ 0, 1, 2, 3 }));
    }
};

// QTEST_MAIN supplies main and the application object that exists before any test runs, which
// drawing text needs. The .moc file has to be included because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(TstPdfExport)
#include "tst_pdfexport.moc"
