/*
 * Builds, in memory, a minimal TrueType font and hands out one shared copy of its bytes. The
 * tables are written field by field as big-endian numbers, then joined behind a directory that
 * gives each one's checksum, offset and length. The checksum of the whole font is patched into the
 * head table last, since it covers all the other bytes. The metrics come from the constants of
 * GlyphlessFont, so the font agrees with code that lays out text by them.
 */
#include "glyphlessfont.h"

#include <QVector>

#include <cstdint>
#include <utility>

namespace pdfexport {

namespace {

class BigEndian
{
public:
    BigEndian& u16(uint32_t v)
    {
        m_bytes.append(char(v >> 8 & 0xFF));
        m_bytes.append(char(v & 0xFF));
        return *this;
    }
    // The casts wrap a negative value to two's complement: -200 becomes 0xFF38, written as FF 38.
    BigEndian& s16(int v) { return u16(uint32_t(uint16_t(int16_t(v)))); }
    BigEndian& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    BigEndian& zeros(int n)
    {
        m_bytes.append(QByteArray(n, '\0'));
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Sums the data as big-endian 32-bit words, wrapping on overflow as the format expects. Bytes past
// the end count as zero, so a table gives the same sum before and after padding.
uint32_t checksum(const QByteArray& data)
{
    uint32_t sum = 0;
    for (int i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (int k = 0; k < 4; ++k)
            word = word << 8 | (i + k < data.size() ? uint8_t(data[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

QByteArray build()
{
    const int glyphs = 2; // .notdef and the blank glyph; both empty
    using Table = std::pair<const char*, QByteArray>;
    QVector<Table> tables;

    tables.append({ "glyf", QByteArray(4, '\0') }); // no outlines; a table is never empty
    tables.append({ "head",
                    BigEndian()
                        .u32(0x00010000)
                        .u32(0x00010000)
                        .u32(0) // checkSumAdjustment, set below
                        .u32(0x5F0F3CF5)
                        .u16(0x000B)
                        .u16(GlyphlessFont::unitsPerEm)
                        .zeros(16) // created, modified
                        .s16(0)
                        .s16(GlyphlessFont::descent)
                        .s16(GlyphlessFont::advance)
                        .s16(GlyphlessFont::ascent)
                        .u16(0) // macStyle
                        .u16(3) // lowestRecPPEM
                        .s16(2) // fontDirectionHint
                        .s16(0) // short loca offsets
                        .s16(0)
                        .bytes() });
    tables.append({ "hhea",
                    BigEndian()
                        .u32(0x00010000)
                        .s16(GlyphlessFont::ascent)
                        .s16(GlyphlessFont::descent)
                        .s16(0)
                        .u16(GlyphlessFont::advance)
                        .s16(0)
                        .s16(0)
                        .s16(GlyphlessFont::advance)
                        .s16(1) // caret upright
                        .s16(0)
                        .s16(0)
                        .zeros(8)
                        .s16(0)
                        .u16(glyphs)
                        .bytes() });
    BigEndian hmtx;
    for (int g = 0; g < glyphs; ++g)
        hmtx.u16(GlyphlessFont::advance).s16(0);
    tables.append({ "hmtx", hmtx.bytes() });
    // One entry more than there are glyphs: a glyph's length is the next offset less its own, so
    // three zeros make both glyphs empty.
    BigEndian loca;
    for (int g = 0; g <= glyphs; ++g)
        loca.u16(0);
    tables.append({ "loca", loca.bytes() });
    tables.append({ "maxp", BigEndian().u32(0x00010000).u16(glyphs).zeros(8).u16(2).zeros(16).bytes() });
    tables.append({ "post", BigEndian().u32(0x00030000).u32(0).s16(-100).s16(50).u32(1).zeros(16).bytes() });

    // Directory first, tables after it in tag order, each padded to four bytes.
    const int count = tables.size();
    // Finds the largest power of two not above the count. Seven tables give 4 and log2 2, so the
    // search fields written below are 64, 2 and 48.
    int power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    BigEndian directory;
    directory.u32(0x00010000).u16(count).u16(power * 16).u16(log2).u16(count * 16 - power * 16);
    // The 12-byte header and 16 bytes per table come first: with seven tables, the first one
    // starts at 124.
    int offset = 12 + 16 * count;
    QByteArray body;
    int headOffset = 0;
    for (const Table& t : tables) {
        directory.u32(uint32_t(uint8_t(t.first[0])) << 24 | uint32_t(uint8_t(t.first[1])) << 16
                      | uint32_t(uint8_t(t.first[2])) << 8 | uint8_t(t.first[3]));
        // The length recorded is the one before padding, while the offset moves on by the padded
        // size.
        directory.u32(checksum(t.second)).u32(uint32_t(offset)).u32(uint32_t(t.second.size()));
        if (qstrcmp(t.first, "head") == 0)
            headOffset = offset;
        QByteArray padded = t.second;
        padded.append(QByteArray((4 - padded.size() % 4) % 4, '\0'));
        body.append(padded);
        offset += padded.size();
    }
    QByteArray font = directory.bytes() + body;
    // The field still holds zero while the font is summed, which this formula relies on. It sits 8
    // bytes into head, after two 32-bit numbers.
    const uint32_t adjustment = 0xB1B0AFBAu - checksum(font);
    for (int k = 0; k < 4; ++k)
        font[headOffset + 8 + k] = char(adjustment >> (24 - 8 * k) & 0xFF);
    return font;
}

} // namespace

const QByteArray& GlyphlessFont::program()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good between calls.
    static const QByteArray font = build();
    return font;
}

} // namespace pdfexport
