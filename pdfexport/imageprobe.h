#ifndef PDFEXPORT_IMAGEPROBE_H
#define PDFEXPORT_IMAGEPROBE_H

#include <QImage>
#include <QImageIOHandler>
#include <QPair>
#include <QSize>
#include <QVector>

class QIODevice;

namespace pdfexport {

// What a picture file's headers say, read without decoding its pixels: enough to
// size its page and to decide whether its bytes can go into the PDF as they are.
struct ImageFacts
{
    enum class Format
    {
        Unknown,
        Jpeg,
        Png,
        Bmp,
        Tiff
    };

    Format format = Format::Unknown;
    qint64 fileSize = 0; // as probed: the bytes that go in as they are must still be these
    QSize size; // stored pixels, before the orientation is applied
    double dpiX = 0; // 0 when the file carries no resolution
    double dpiY = 0;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    // What Qt decodes the picture to, for pictures that are not embedded as they are
    // (and CMYK JPEG pictures, which a PDF/A file cannot take as they are).
    QImage::Format pixelFormat = QImage::Format_Invalid;

    // JPEG only: a baseline or progressive 8-bit picture of 1, 3 or 4 components, which
    // a PDF reader decodes itself (DCTDecode). Anything else is decoded and re-stored.
    bool jpegEmbeddable = false;
    int jpegComponents = 0;
    bool jpegAdobeCmyk = false; // Adobe's inverted CMYK

    // PNG only: a grey or RGB picture without transparency or interlacing, whose
    // compressed data a PDF reader inflates itself (Flate with PNG predictors): the
    // file's data chunks (offset, length) go in as they are.
    bool pngEmbeddable = false;
    int pngComponents = 0;
    int pngBits = 0;
    QVector<QPair<qint64, qint64>> pngData;
};

class ImageProbe
{
public:
    // Reads only the headers; the device must be open and seekable. Format Unknown for
    // anything that is not a readable JPEG, PNG, BMP or TIFF header.
    static ImageFacts probe(QIODevice& device);
    static ImageFacts probeFile(const QString& path);
    // EXIF and TIFF orientation values 1 to 8 as Qt's transformations.
    static QImageIOHandler::Transformations fromExifOrientation(int value);
};

} // namespace pdfexport

#endif // PDFEXPORT_IMAGEPROBE_H
