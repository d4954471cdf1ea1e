#ifndef PDFEXPORT_TEXTLAYER_H
#define PDFEXPORT_TEXTLAYER_H

#include <QByteArray>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>

namespace pdfexport {

// One recognised word, in pixels of the picture as seen (y down).
struct Word
{
    QString text;
    QRectF box; // the word's own extent
    QRectF line; // its line's extent: the text layer takes its height from the line
};

struct PageText
{
    // The picture as seen, turned this many quarters clockwise to read upright: the
    // words are in its pixels, and the page is shown turned as much.
    int quarterTurns = 0;
    QVector<Word> words;
};

// Chinese is written without spaces, but the engine hands it over in pieces: neighbouring
// pieces of one line are joined, so that a phrase reads (and is found) as one run.
QVector<Word> joinChineseRuns(const QVector<Word>& words);

// The characters of a document's text layer, each with a two-byte code of the layer's
// one font. The font's ToUnicode map turns the codes back into text for search and copy.
class CharacterCodes
{
public:
    // The code of a character (a Unicode scalar value); codes start at 1.
    quint16 code(uint character);
    bool full() const { return m_next > 0xFFFF; }
    // The ToUnicode CMap of every code handed out.
    QByteArray toUnicode() const;
    // CIDToGIDMap: every code handed out to the blank glyph 1, code 0 to glyph 0.
    QByteArray cidToGid() const;

private:
    QHash<uint, quint16> m_codes;
    QVector<uint> m_characters; // by code - 1
    uint m_next = 1;
};

// Page content operators that lay the words over the picture as invisible text
// (render mode 3), each word stretched to span its box. toPage maps pixels of the
// picture the words were found in (y down) onto the page; it may turn them.
QByteArray textLayerOperators(const PageText& text, const QTransform& toPage, const QByteArray& fontName,
                              CharacterCodes& codes);

} // namespace pdfexport

#endif // PDFEXPORT_TEXTLAYER_H
