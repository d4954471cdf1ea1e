#ifndef PDFEXPORT_TEXTFONT_H
#define PDFEXPORT_TEXTFONT_H

#include <QByteArray>
#include <QString>

namespace pdfexport {

// The font of the invisible text layer: Tesseract's own glyphless font (pdf.ttf, in its
// data folder), whose one glyph is half an em wide and an em high from the baseline.
// Every character maps to that glyph. The metrics are in PDF glyph space (1000 an em).
class TextFont
{
public:
    // The font program from the engine's data folder; empty when it is not there.
    static QByteArray load(const QString& dataPath);
    static constexpr const char* fileName = "pdf.ttf";
    static constexpr int unitsPerEm = 1000;
    static constexpr int advance = 500;
    static constexpr int ascent = 1000;
    static constexpr int descent = 0;
};

} // namespace pdfexport

#endif // PDFEXPORT_TEXTFONT_H
