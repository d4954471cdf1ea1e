#ifndef PDFEXPORT_PDFDOCUMENT_H
#define PDFEXPORT_PDFDOCUMENT_H

#include "imageprobe.h"
#include "pagebitmap.h"
#include "textlayer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class QIODevice;

namespace pdfexport {

// A picture that could not be read back while the document was written.
class PictureError : public std::runtime_error
{
public:
    PictureError(const QString& path, const QString& reason)
        : std::runtime_error(reason.toStdString())
        , path(path)
    {
    }
    QString path;
};

struct DocumentOptions
{
    // PDF/A (archive) form: an sRGB output intent, XMP metadata, no transparency; the
    // pictures stay as they are.
    bool pdfa = true;
    // Grey pages are 8-bit JPEG pictures, black-and-white ones CCITT Group 4; a picture
    // already grey goes in as it is.
    imaging::ColourMode colour = imaging::ColourMode::Colour;
    QString title;
    QString producer = QStringLiteral("Folium");
    QDateTime created = QDateTime::currentDateTime();
    // The text layer's font program (Tesseract's glyphless font); needed once any page
    // has a text layer.
    QByteArray textFont;
};

// The document in the making, one page per picture. Pictures are read only when the
// document is written, one at a time: JPEG bytes go in as they are (DCTDecode), every
// other picture's pixels losslessly (Flate).
class PdfDocument
{
public:
    explicit PdfDocument(const DocumentOptions& options = {});
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // The bytes of the picture's file that go into the document as they are (its JPEG
    // file, its PNG data chunks); 0 when its pixels are stored anew.
    static qint64 bytesAsTheyAre(const ImageFacts& facts, const DocumentOptions& options);

    // text: the words over the picture, or null for a page without a text layer. A text
    // whose picture was turned upright turns the page with it.
    void addPage(const QString& path, const ImageFacts& facts, const PageText* text);
    int pageCount() const;

    // Called as the writing starts each page's picture, with its index; may throw to
    // stop the writing (the exception comes out of write()).
    using PageHook = std::function<void(int page)>;
    // Writes the whole document. Throws PictureError when a picture can no longer be
    // read, std::exception for anything else that goes wrong.
    void write(QIODevice& out, const PageHook& onPage);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pdfexport

#endif // PDFEXPORT_PDFDOCUMENT_H
