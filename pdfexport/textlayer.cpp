/*
 * Turns recognised words into PDF text operators, and builds the tables that lead from the font's
 * codes back to text and on to its glyphs. textLayerOperators writes each word as four-digit hex
 * codes, which it asks of CharacterCodes. A code is handed out when its character is first met, so
 * toUnicode and cidToGid cover a whole document only when called after the operators of its last
 * page, with one CharacterCodes serving all pages that share the font.
 */
#include "textlayer.h"

#include "textfont.h"

#include <QChar>

#include <cmath>

namespace pdfexport {

namespace {

QByteArray number(double v)
{
    // A value that would round to zero is made zero first, so that -0.0002 gives 0.000 and not
    // -0.000. The fixed format matters too: PDF numbers have no exponent form.
    if (std::abs(v) < 0.0005)
        v = 0;
    return QByteArray::number(v, 'f', 3);
}

// Matrix entries, where a pixel may be a small fraction of a point.
QByteArray precise(double v)
{
    if (std::abs(v) < 0.000005)
        v = 0;
    return QByteArray::number(v, 'f', 5);
}

QByteArray hex16(uint v)
{
    return QByteArray::number(v, 16).rightJustified(4, '0').toUpper();
}

QByteArray utf16Hex(uint character)
{
    QByteArray out;
    // Beyond U+FFFF a character takes two units: U+1F600 becomes D83DDE00, while U+4E2D stays
    // 4E2D.
    if (QChar::requiresSurrogates(character)) {
        out += hex16(QChar::highSurrogate(character));
        out += hex16(QChar::lowSurrogate(character));
    } else {
        out += hex16(character);
    }
    return out;
}

bool isChinese(uint character)
{
    const QChar::Script script = QChar::script(character);
    // Marks such as U+3002 belong to the Common script, so the script test alone would miss them.
    return script == QChar::Script_Han || script == QChar::Script_Bopomofo
        || (character >= 0x3000 && character <= 0x303F) // CJK punctuation
        || (character >= 0xFF00 && character <= 0xFFEF); // full-width forms
}

} // namespace

QVector<Word> joinChineseRuns(const QVector<Word>& words)
{
    QVector<Word> joined;
    for (const Word& word : words) {
        if (!joined.isEmpty() && !word.text.isEmpty()) {
            Word& last = joined.last();
            const QVector<uint> before = last.text.toUcs4();
            const QVector<uint> after = word.text.toUcs4();
            // Only the two characters that meet decide, so a Chinese piece followed by a Latin
            // word stays apart. The emptiness checks guard last() and first().
            if (last.line == word.line && !before.isEmpty() && isChinese(before.last()) && isChinese(after.first())) {
                last.text += word.text;
                // The merged word stays last in the list, so a third piece can join it as well.
                // The box has to grow along, as the text is later stretched to its width.
                last.box = last.box.united(word.box);
                continue;
            }
        }
        joined.append(word);
    }
    return joined;
}

quint16 CharacterCodes::code(uint character)
{
    // Looked up before the check for free codes, so a known character keeps its code even when
    // none is left.
    const auto found = m_codes.constFind(character);
    if (found != m_codes.constEnd())
        return found.value();
    if (full())
        return 0; // no code left: drawn, but not found by search
    // Both members advance together: the character with code c sits at index c - 1, which the two
    // tables below rely on.
    const auto c = quint16(m_next++);
    m_codes.insert(character, c);
    m_characters.append(character);
    return c;
}

QByteArray CharacterCodes::toUnicode() const
{
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n"
                      "12 dict begin\n"
                      "begincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n"
                      "/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // At most 100 entries a block.
    for (int start = 0; start < m_characters.size(); start += 100) {
        // 250 characters give blocks of 100, 100 and 50; the number before beginbfchar must match
        // the entries that follow.
        const int n = std::min(100, int(m_characters.size()) - start);
        cmap += QByteArray::number(n) + " beginbfchar\n";
        for (int i = start; i < start + n; ++i)
            cmap += "<" + hex16(uint(i + 1)) + "> <" + utf16Hex(m_characters[i]) + ">\n";
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\n"
            "CMapName currentdict /CMap defineresource pop\n"
            "end\n"
            "end\n";
    return cmap;
}

QByteArray CharacterCodes::cidToGid() const
{
    // Two bytes a code, high byte first, plus a pair for code 0. Two characters give 00 00 00 01
    // 00 01.
    QByteArray map(2 * (m_characters.size() + 1), '\0');
    for (int c = 1; c <= m_characters.size(); ++c)
        map[2 * c + 1] = 1;
    return map;
}

QByteArray textLayerOperators(const PageText& text, const QTransform& toPage, const QByteArray& fontName,
                              CharacterCodes& codes)
{
    QByteArray ops;
    if (text.words.isEmpty())
        return ops;
    // Text space per pixel of the picture the words were found in: along its rows, and
    // up its columns (the picture's y runs down). On a turned page these turn too.
    const QPointF origin = toPage.map(QPointF(0, 0));
    // Subtracting the origin leaves only scale and turn. With a page of 0.24 points a pixel and y
    // flipped, along is (0.24, 0) and up is (0, 0.24).
    const QPointF along = toPage.map(QPointF(1, 0)) - origin;
    const QPointF up = toPage.map(QPointF(0, -1)) - origin;
    const QByteArray matrix
        = precise(along.x()) + " " + precise(along.y()) + " " + precise(up.x()) + " " + precise(up.y()) + " ";
    ops += "BT\n3 Tr\n";
    const double em = TextFont::unitsPerEm;
    for (const Word& word : text.words) {
        QByteArray glyphs;
        int count = 0;
        for (uint character : word.text.toUcs4()) {
            // Left out of the count as well, so the word's width is shared among the characters
            // that are written.
            if (QChar::isSpace(character) || QChar::category(character) == QChar::Other_Control)
                continue;
            glyphs += hex16(codes.code(character));
            ++count;
        }
        // Also keeps the division by natural below from dividing by zero.
        if (count == 0)
            continue;
        // Vertical extent from the line, horizontal from the word; sizes in pixels.
        const double height = word.line.height();
        const double width = word.box.width();
        const double size = height * em / (TextFont::ascent - TextFont::descent);
        if (size <= 0 || width <= 0)
            continue;
        const double baseline = word.line.bottom() - size * -TextFont::descent / em;
        const QPointF start = toPage.map(QPointF(word.box.left(), baseline));
        const double natural = count * size * TextFont::advance / em;
        const double stretch = 100.0 * width / natural;
        // The size stays in pixels because the matrix scales it to the page. Tm sets an absolute
        // position, so a word does not depend on where the one before it ended.
        ops += "/" + fontName + " " + number(size) + " Tf " + number(stretch) + " Tz " + matrix + number(start.x())
            + " " + number(start.y()) + " Tm <" + glyphs + "> Tj\n";
    }
    ops += "ET\n";
    return ops;
}

} // namespace pdfexport
