// The searchable PDF: Tesseract's words as invisible text over the picture, found by
// pdftotext where they stand. One page of large text, so that it stays quick under the
// sanitizers too.
#include "canceltoken.h"
#include "pdfexporter.h"
#include "pdftestkit.h"

#include <QDir>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using namespace pdfexport;
using namespace pdftestkit;

// Draws one page of known Chinese and English text with Qt, exports it through PdfExporter with a
// text layer, and inspects the written PDF with tools such as pdftotext, pdfinfo and qpdf.
// initTestCase draws the page once and fills m_page and m_drawn, and the later tests take their
// picture and their search terms from these two, so it has to succeed first. The tests share one
// temporary directory and keep their files apart by name. The remaining tests cover turned pages,
// progress, cancelling and language codes.
class TstSearchable : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the drawn page, set at the end of drawPage; the file goes away with m_dir.
    QString m_page;
    // The keys double as the list of search terms. Rectangles count from the page's top-left
    // corner, y downwards. The hash has no fixed order, so the loops over it must not depend on
    // one.
    QHash<QString, QRectF> m_drawn; // each word's ink, in pixels

    // A white page at 300 dpi with four lines, Chinese and English, in Noto CJK. Each
    // search term's ink is noted as it is drawn.
    void drawPage()
    {
        QImage page(1600, 900, QImage::Format_RGB888);
        page.fill(Qt::white);
        // wordsAreFoundWhereTheyStand turns points back into pixels with 300 / 72, so the two have
        // to change together. At this resolution 1600 x 900 pixels make 384 x 216 points.
        setDpi(page, 300);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        // A size in pixels rather than points keeps the glyphs independent of any device's
        // resolution, so the metrics below, built from the font alone, agree with what the painter
        // draws.
        font.setPixelSize(48);
        QPainter p(&page);
        p.setFont(font);
        p.setPen(Qt::black);
        const QFontMetrics metrics(font);
        // A page of a contract: Tesseract takes a lone short Chinese line for noise.
        const QStringList lines { QStringLiteral("本协议自双方签字之日起生效，有效期三年。"),
                                  QStringLiteral("甲方应按时支付费用，乙方应提供服务。"),
                                  QStringLiteral("双方同意遵守本合同的全部条款。"),
                                  QStringLiteral("本合同一式两份，双方各执一份。"),
                                  QStringLiteral("Quarterly budget review for the archive"),
                                  QStringLiteral("Signed copy of the contract") };
        // Each term has to occur in one of the lines, or the count at the end of drawPage fails.
        // Keep it to one occurrence: a second line with the same term would replace the first
        // rectangle.
        const QStringList terms { QStringLiteral("本协议"),   QStringLiteral("有效期"),    QStringLiteral("全部条款"),
                                  QStringLiteral("双方同意"), QStringLiteral("Quarterly"), QStringLiteral("budget"),
                                  QStringLiteral("contract") };
        // The baseline, not the top of the line. Six lines at steps of 110 stand at 120, 230 and
        // so on to 670, well inside the 900 pixels.
        int y = 120;
        for (const QString& line : lines) {
            p.drawText(90, y, line);
            for (const QString& term : terms) {
                const int at = line.indexOf(term);
                if (at < 0)
                    continue;
                // The term starts where the text before it ends: for "budget" that is 90 plus the
                // width of "Quarterly ".
                const int x = 90 + metrics.horizontalAdvance(line.left(at));
                // tightBoundingRect is relative to the baseline's start, with a negative top, so
                // moving it by x and the baseline y gives the place on the page.
                m_drawn.insert(term, metrics.tightBoundingRect(term).translated(x, y));
            }
            y += 110;
        }
        p.end();
        // A failing check returns from drawPage alone. That is enough because initTestCase calls
        // it last, and QtTest skips the other tests once initTestCase has failed.
        QCOMPARE(m_drawn.size(), terms.size());
        m_page = m_dir.filePath("image_001.png");
        QVERIFY(page.save(m_page));
    }

    // Runs one export of the drawn page to its end, without a progress callback and with a token
    // nobody cancels. The status is left to the caller to check, since some tests expect a
    // failure.
    ExportResult exportSearchable(const QString& output, const QString& languages,
                                  imaging::ColourMode colour = imaging::ColourMode::Colour)
    {
        ExportRequest request;
        request.pictures = QStringList { m_page };
        request.output = output;
        request.searchable = true;
        request.languages = languages;
        request.colour = colour;
        CancelToken cancel;
        return PdfExporter::run(request, {}, cancel);
    }

private slots:
    void initTestCase()
    {
        // Qt silently substitutes another font for a missing one, which would surface later as
        // puzzling recognition errors; this stops the run with the real reason.
        QVERIFY2(QFontDatabase().families().contains(QStringLiteral("Noto Sans CJK SC")),
                 "fonts-noto-cjk is not installed");
        QVERIFY(m_dir.isValid());
        drawPage();
    }

    void wordsAreFoundWhereTheyStand_data()
    {
        QTest::addColumn<int>("colour");
        QTest::addColumn<QString>("encoding"); // the stored picture's, as pdfimages names it
        QTest::newRow("colour") << int(imaging::ColourMode::Colour) << "image";
        // Read on the grey page before it is made grey or thresholded, laid over the
        // stored picture.
        QTest::newRow("grey") << int(imaging::ColourMode::Grey) << "jpeg";
        QTest::newRow("black and white") << int(imaging::ColourMode::BlackWhite) << "ccitt";
    }

    void wordsAreFoundWhereTheyStand()
    {
        QFETCH(int, colour);
        QFETCH(QString, encoding);
        // The mode's number in the name gives each row its own PDF.
        const QString pdf = m_dir.filePath(QStringLiteral("searchable%1.pdf").arg(colour));
        const ExportResult result = exportSearchable(pdf, QStringLiteral("chi_sim+eng"), imaging::ColourMode(colour));
        QCOMPARE(result.status, ExportResult::Status::Written);
        QVERIFY2(result.textLayer, qPrintable(result.missingLanguages.join(',')));
        // The list must equal a single entry, so a second image on the page would fail too.
        QCOMPARE(imageEncodings(pdf), QStringList { encoding });

        const Run text = run("pdftotext", { pdf, "-" });
        for (const QString& word : m_drawn.keys())
            QVERIFY2(text.out.contains(word), qPrintable(word + " not in: " + text.out));

        // Each term's ink lies inside the box pdftotext gives the word that holds it
        // (points to pixels at 300 dpi), and the box is not much taller than the ink.
        const double scale = 300.0 / 72.0;
        const QVector<TextBox> boxes = wordBoxes(pdf);
        for (auto it = m_drawn.constBegin(); it != m_drawn.constEnd(); ++it) {
            // Points into boxes, which stays unchanged for the whole loop. A box need only contain
            // the term: Chinese is written without spaces, so one word of pdftotext may be a
            // longer run.
            const TextBox* found = nullptr;
            for (const TextBox& b : boxes) {
                if (b.text.contains(it.key()))
                    found = &b;
            }
            QVERIFY2(found, qPrintable(it.key()));
            // For example, a box from (21.6, 24) to (60, 36) points becomes (90, 100) to (250,
            // 150) pixels.
            const QRectF box(found->box.topLeft() * scale, found->box.bottomRight() * scale);
            const QRectF ink = it.value();
            const QRectF common = box.intersected(ink);
            // The overlap is measured against the ink, not the box, because the box may rightly be
            // wider than the term. Ink of 100 x 40 pixels needs more than 3200 of its 4000
            // covered; rectangles that do not meet give 0 and fail.
            QVERIFY2(common.width() * common.height() > 0.8 * ink.width() * ink.height(),
                     qPrintable(QString("%1: box %2,%3 %4x%5 ink %6,%7 %8x%9")
                                    .arg(it.key())
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(box.width())
                                    .arg(box.height())
                                    .arg(ink.x())
                                    .arg(ink.y())
                                    .arg(ink.width())
                                    .arg(ink.height())));
            // Without this limit a box as large as the page would pass the overlap check. Ink 40
            // pixels high allows a box of less than 100.
            QVERIFY(box.height() < 2.5 * ink.height());
        }
        // qpdf also exits with a non-zero code for mere warnings, so those fail the test as well.
        const Run check = run("qpdf", { "--check", pdf });
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
        // The text layer's font is embedded and its widths are the font program's own.
        QCOMPARE(preflightErrors(pdf), QString());
    }

    // In the upright rows the captured turn and /Rotate add up to a full circle: one quarter
    // clockwise is 90, and 270 more brings the page back to 360.
    void pagesAreTurnedUpright_data()
    {
        QTest::addColumn<int>("capturedTurn"); // quarter turns clockwise, as the page lay
        QTest::addColumn<bool>("upright"); // the export turns pages upright
        QTest::addColumn<int>("rotate"); // the page's /Rotate
        QTest::newRow("a quarter clockwise") << 1 << true << 270;
        QTest::newRow("upside down") << 2 << true << 180;
        QTest::newRow("a quarter anticlockwise") << 3 << true << 90;
        QTest::newRow("upside down, left so") << 2 << false << 0;
    }

    void pagesAreTurnedUpright()
    {
        QFETCH(int, capturedTurn);
        QFETCH(bool, upright);
        QFETCH(int, rotate);
        const QString turned = m_dir.filePath(QStringLiteral("turned%1.png").arg(capturedTurn));
        // With y pointing down a positive angle turns clockwise, so three quarters, 270 degrees,
        // is the anticlockwise row. Both upside-down rows write the same picture; only their PDFs
        // differ in name.
        QVERIFY(QImage(m_page).transformed(QTransform().rotate(90 * capturedTurn)).save(turned));
        ExportRequest request;
        request.pictures = QStringList { turned };
        request.output = m_dir.filePath(QStringLiteral("turned%1-%2.pdf").arg(capturedTurn).arg(upright));
        request.searchable = true;
        request.uprightPages = upright;
        CancelToken cancel;
        QCOMPARE(PdfExporter::run(request, {}, cancel).status, ExportResult::Status::Written);
        const Run info = run("pdfinfo", { request.output });
        // pdfinfo prints a line such as "Page rot: 270"; the whitespace before and the \b after
        // make the whole number match.
        QVERIFY2(info.out.contains(QRegularExpression(QStringLiteral("Page rot:\\s+%1\\b").arg(rotate))),
                 qPrintable(info.out));
        const QString text = run("pdftotext", { request.output, "-" }).out;
        int found = 0;
        for (const QString& word : m_drawn.keys())
            found += text.contains(word) ? 1 : 0;
        if (!upright) {
            // Some terms may still be read on a page left upside down, so the check asks only that
            // at least one is lost. The position and preflight checks below are for turned pages.
            QVERIFY2(found < m_drawn.size(), qPrintable(text)); // what the turn is for
            return;
        }
        QVERIFY2(found == m_drawn.size(), qPrintable(text));
        // The words lie over their ink on the page as shown: the first line's terms
        // are near the top.
        const QVector<TextBox> boxes = wordBoxes(request.output);
        for (const TextBox& b : boxes) {
            // The first baseline, 120 pixels down, is 28.8 points from the top of a page 216
            // points high. A layer laid the wrong way round would put the term near the bottom,
            // far beyond 40.
            if (b.text.contains(QStringLiteral("本协议")))
                QVERIFY2(b.box.top() < 40, qPrintable(QString::number(b.box.top())));
        }
        QCOMPARE(preflightErrors(request.output), QString());
    }

    void pagesAreRecognisedSideBySide()
    {
        ExportRequest request;
        request.pictures = QStringList { m_page, m_page, m_page };
        request.output = m_dir.filePath("three.pdf");
        request.searchable = true;
        request.threads = 3;
        CancelToken cancel;
        QVector<int> recognised;
        const ExportResult result = PdfExporter::run(
            request,
            [&](const ExportProgress& p) {
                // Several reports may carry the same count, so repeats are dropped: 0, 0, 1, 1, 2,
                // 3 leaves 1, 2, 3. A count that went back would be kept and fail the comparison.
                if (p.stage == ExportProgress::Stage::Recognising && p.done > 0
                    && (recognised.isEmpty() || recognised.last() != p.done))
                    recognised << p.done;
            },
            cancel);
        QCOMPARE(result.status, ExportResult::Status::Written);
        QCOMPARE(recognised, QVector<int>({ 1, 2, 3 })); // reported one at a time, in order of completion
        // Equal -f and -l limit pdftotext to one page, so the text of one page cannot stand in for
        // another's.
        for (const char* page : { "1", "2", "3" })
            QVERIFY2(run("pdftotext", { "-f", page, "-l", page, request.output, "-" }).out.contains("Quarterly"),
                     qPrintable(page));
    }

    void progressMovesWhileAPageIsRead()
    {
        // One page on one thread: the share done grows while its words are read, not
        // only once it is done, and never goes back.
        ExportRequest request;
        request.pictures = QStringList { m_page, m_page };
        request.output = m_dir.filePath("progress.pdf");
        request.searchable = true;
        request.threads = 1;
        CancelToken cancel;
        QVector<double> before; // reported before the first page was done
        QVector<double> all;
        const ExportResult result = PdfExporter::run(
            request,
            [&](const ExportProgress& p) {
                all << p.fraction;
                // Reports of other stages count towards the overall order but not here, as they
                // say nothing about movement within the first page.
                if (p.stage == ExportProgress::Stage::Recognising && p.done == 0)
                    before << p.fraction;
            },
            cancel);
        QCOMPARE(result.status, ExportResult::Status::Written);
        QVERIFY2(before.size() >= 3 && before.last() > 0.1, qPrintable(QString::number(before.size())));
        // Equal neighbours pass, so a repeated share is fine: 0.2, 0.2, 0.3 is sorted, and only a
        // drop fails.
        QVERIFY(std::is_sorted(all.begin(), all.end()));
        QCOMPARE(all.last(), 1.0);
    }

    void cancelWhileRecognisingLeavesNoFile()
    {
        ExportRequest request;
        request.pictures = QStringList { m_page, m_page, m_page, m_page };
        request.output = m_dir.filePath("cancelled.pdf");
        request.searchable = true;
        request.threads = 2;
        CancelToken cancel;
        // The token is cancelled from inside the callback, at the first report and again at any
        // later one, so the export is surely under way when it happens.
        const ExportResult result = PdfExporter::run(
            request, [&](const ExportProgress&) { cancel.cancel(); }, cancel);
        QCOMPARE(result.status, ExportResult::Status::Cancelled);
        // The trailing star also catches leftovers whose names extend the output's, such as a
        // temporary file beside it.
        QCOMPARE(QDir(m_dir.path()).entryList({ "cancelled.pdf*" }, QDir::Files | QDir::Hidden), QStringList());
    }

    void missingLanguageData_data()
    {
        QTest::addColumn<QString>("languages");
        QTest::addColumn<bool>("textLayer");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("one of two missing") << "eng+zzz" << true << QStringList { "zzz" };
        QTest::newRow("all missing") << "zzz" << false << QStringList { "zzz" };
    }

    void missingLanguageData()
    {
        QFETCH(QString, languages);
        QFETCH(bool, textLayer);
        QFETCH(QStringList, missing);
        // Both rows write this file. The second has to replace the first's PDF, or the final check
        // would still find its "Quarterly".
        const QString pdf = m_dir.filePath("languages.pdf");
        const ExportResult result = exportSearchable(pdf, languages);
        QCOMPARE(result.status, ExportResult::Status::Written); // exported, with or without text
        QCOMPARE(result.textLayer, textLayer);
        QCOMPARE(result.missingLanguages, missing);
        QCOMPARE(run("pdftotext", { pdf, "-" }).out.contains("Quarterly"), textLayer);
    }

    void languageCodesAreNotPaths()
    {
        // A path, an empty code after the plus sign, and a space within a code: each has to be
        // refused as BadLanguages.
        for (const QString& bad : { QStringLiteral("../../tmp/x"), QStringLiteral("eng+"), QStringLiteral("en g") }) {
            const ExportResult result = exportSearchable(m_dir.filePath("bad.pdf"), bad);
            QCOMPARE(result.status, ExportResult::Status::Failed);
            QCOMPARE(result.failure, ExportResult::Failure::BadLanguages);
        }
        // One look after the loop covers all three codes, since they share the output name.
        QVERIFY(!QFile::exists(m_dir.filePath("bad.pdf")));
    }
};

// Fonts need the application object that QTEST_MAIN creates before it runs the tests. The moc file
// comes after the class because Q_OBJECT stands in a .cpp file.
QTEST_MAIN(TstSearchable)
#include "tst_searchable.moc"
