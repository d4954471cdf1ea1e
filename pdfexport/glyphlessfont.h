#ifndef PDFEXPORT_GLYPHLESSFONT_H
#define PDFEXPORT_GLYPHLESSFONT_H

#include <QByteArray>

namespace pdfexport {

// A TrueType font program whose one glyph draws nothing: the invisible text layer needs
// a font to name, and every character maps to that glyph. Half an em wide; ascent 0.8 em,
// descent 0.2 em, so that a line's height in font size covers the line.
class GlyphlessFont
{
public:
    static const QByteArray& program();
    static constexpr int unitsPerEm = 1000;
    static constexpr int advance = 500;
    static constexpr int ascent = 800;
    static constexpr int descent = -200;
};

} // namespace pdfexport

#endif // PDFEXPORT_GLYPHLESSFONT_H
