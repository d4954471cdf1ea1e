// The text layer's parts: Tesseract's blank font, the character codes behind search and copy,
// and the joining of Chinese pieces.
#include "recognizer.h"
#include "textfont.h"
#include "textlayer.h"

#include <QRawFont>
#include <QtTest>

using namespace pdfexport;

class TstTextLayer : public QObject
{
    Q_OBJECT

private slots:
    void blankFontHasTheMetricsTheLayerAssumes()
    {
        // Tesseract's own font, from where the engine finds its data; FreeType (through
        // Qt) reads it with the metrics the layer writes into the document.
        const QByteArray program = TextFont::load(Recognizer::dataPath());
        QVERIFY2(!program.isEmpty(), qPrintable(Recognizer::dataPath()));
        const QRawFont font(program, TextFont::unitsPerEm);
        QVERIFY(font.isValid());
        QCOMPARE(font.ascent(), qreal(TextFont::ascent));
        QVERIFY(qAbs(font.descent() + TextFont::descent) <= 1); // a 2048th of an em, rounded
        const QVector<QPointF> advances = font.advancesForGlyphIndexes(QVector<quint32> { 1 });
        QCOMPARE(advances.value(0).x(), qreal(TextFont::advance));
    }

    void codesMapBackToTheirCharacters()
    {
        CharacterCodes codes;
        QCOMPARE(codes.code(U'合'), quint16(1));
        QCOMPARE(codes.code('A'), quint16(2));
        QCOMPARE(codes.code(U'合'), quint16(1)); // once per character
        QCOMPARE(codes.code(0x20BB7), quint16(3)); // outside the BMP: a surrogate pair
        const QByteArray cmap = codes.toUnicode();
        QVERIFY(cmap.contains("3 beginbfchar\n<0001> <5408>\n<0002> <0041>\n<0003> <D842DFB7>\nendbfchar"));
        QCOMPARE(codes.cidToGid(), QByteArray("\0\0\0\1\0\1\0\1", 8));
    }

    void operatorsSpanEachWordsBox()
    {
        PageText text;
        text.words.append({ QStringLiteral("ab"), QRectF(100, 50, 40, 20), QRectF(100, 40, 200, 40) });
        text.words.append({ QStringLiteral(" "), QRectF(150, 50, 5, 20), QRectF(100, 40, 200, 40) });
        CharacterCodes codes;
        // 72 dpi page 400 points high: one point a pixel, y flipped.
        const QByteArray ops = textLayerOperators(text, QTransform(1, 0, 0, -1, 0, 400), "F0", codes);
        // Line height 40 is the font size; the word is 40 wide where two glyphs of
        // half an em give 40, so no stretch; the baseline is the line's bottom.
        QCOMPARE(ops,
                 QByteArray("BT\n3 Tr\n/F0 40.000 Tf 100.000 Tz 1.00000 0.00000 0.00000 1.00000 100.000 320.000 Tm "
                            "<00010002> Tj\nET\n"));
    }

    void turnedPagesTurnTheText()
    {
        // A picture 400 x 200 pixels shown a quarter turn clockwise on a 72 dpi page: the
        // words run down the unturned page, from its top-left side.
        PageText text;
        text.words.append({ QStringLiteral("ab"), QRectF(100, 50, 40, 20), QRectF(100, 40, 200, 40) });
        CharacterCodes codes;
        // Upright pixel (x, y) lies at page (y, x) in the unturned page's space, y up.
        const QTransform toPage(0, 1, 1, 0, 0, 0);
        const QByteArray ops = textLayerOperators(text, toPage, "F0", codes);
        QVERIFY2(ops.contains("0.00000 1.00000 -1.00000 0.00000 80.000 100.000 Tm"), ops.constData());
    }

    void chinesePiecesJoin_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("joined");
        QTest::newRow("Chinese pieces") << QStringList { "合同", "条款" } << QStringList { "合同条款" };
        QTest::newRow("English words stay apart")
            << QStringList { "budget", "review" } << QStringList { "budget", "review" };
        QTest::newRow("Chinese after English")
            << QStringList { "Folium", "合同", "条款。" } << QStringList { "Folium", "合同条款。" };
    }

    void chinesePiecesJoin()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, joined);
        QVector<Word> words;
        const QRectF line(0, 0, 1000, 50);
        for (int i = 0; i < pieces.size(); ++i)
            words.append({ pieces[i], QRectF(100 * i, 0, 90, 50), line });
        const QVector<Word> result = joinChineseRuns(words);
        QStringList texts;
        for (const Word& w : result)
            texts << w.text;
        QCOMPARE(texts, joined);
        QCOMPARE(result.last().box.right(), words.last().box.right());
    }

    void piecesOfDifferentLinesStayApart()
    {
        const QVector<Word> words { { "合同", QRectF(0, 0, 90, 50), QRectF(0, 0, 100, 50) },
                                    { "条款", QRectF(0, 60, 90, 50), QRectF(0, 60, 100, 50) } };
        QCOMPARE(joinChineseRuns(words).size(), 2);
    }
};

QTEST_MAIN(TstTextLayer)
#include "tst_textlayer.moc"
