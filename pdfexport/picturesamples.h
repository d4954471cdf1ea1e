#ifndef PDFEXPORT_PICTURESAMPLES_H
#define PDFEXPORT_PICTURESAMPLES_H

#include <QImage>
#include <QImageIOHandler>
#include <QString>

#include <functional>

namespace pdfexport {

// How a decoded picture's pixels are stored in the PDF without losing anything: its
// colour samples, and its transparency as a separate mask where it has any.
struct SampleLayout
{
    int components = 3; // 1 grey, 3 RGB
    int bits = 8; // 8 or 16 per sample
    bool alpha = false;
};

class PictureSamples
{
public:
    // The layout that keeps every pixel of a picture Qt decodes to `format`.
    static SampleLayout layoutFor(QImage::Format format);
    // Decodes the picture as stored (no orientation applied); null on failure.
    static QImage decode(const QString& path, QString* error = nullptr);
    // The picture as seen, for text recognition.
    static QImage decodeShown(const QString& path, QImageIOHandler::Transformations orientation);
    static QImage applyOrientation(const QImage& stored, QImageIOHandler::Transformations orientation);

    // The picture over white paper: its transparency gone, in a format without alpha
    // of as many bits.
    static QImage onWhite(const QImage& picture);

    using Sink = std::function<void(const char* bytes, size_t size)>;
    // The colour samples, row by row, as PDF wants them (big-endian 16-bit samples).
    static void colour(const QImage& picture, const SampleLayout& layout, const Sink& sink);
    // The transparency samples (a DeviceGray mask) of a layout with alpha.
    static void alpha(const QImage& picture, const SampleLayout& layout, const Sink& sink);
};

} // namespace pdfexport

#endif // PDFEXPORT_PICTURESAMPLES_H
