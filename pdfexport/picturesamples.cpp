#include "picturesamples.h"

#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <vector>

namespace pdfexport {

namespace {

bool isWide(QImage::Format format)
{
    return format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64
        || format == QImage::Format_RGBA64_Premultiplied || format == QImage::Format_Grayscale16;
}

QImage inLayout(const QImage& picture, const SampleLayout& layout)
{
    if (layout.bits == 16)
        return picture.convertToFormat(layout.components == 1 && !layout.alpha ? QImage::Format_Grayscale16
                                                                               : QImage::Format_RGBA64);
    if (layout.components == 1 && !layout.alpha)
        return picture.convertToFormat(QImage::Format_Grayscale8);
    return picture.convertToFormat(layout.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

void bigEndian16(const quint16* in, int count, std::vector<char>& out)
{
    out.resize(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        out[size_t(2 * i)] = char(in[i] >> 8);
        out[size_t(2 * i + 1)] = char(in[i] & 0xFF);
    }
}

} // namespace

SampleLayout PictureSamples::layoutFor(QImage::Format format)
{
    SampleLayout layout;
    layout.bits = isWide(format) ? 16 : 8;
    layout.components = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ? 1 : 3;
    layout.alpha = QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
    if (layout.alpha)
        layout.components = 3;
    return layout;
}

QImage PictureSamples::onWhite(const QImage& picture)
{
    QImage paper(picture.size(), isWide(picture.format()) ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    paper.setDotsPerMeterX(picture.dotsPerMeterX());
    paper.setDotsPerMeterY(picture.dotsPerMeterY());
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, picture);
    painter.end();
    return paper;
}

QImage PictureSamples::decode(const QString& path, QString* error)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

QImage PictureSamples::applyOrientation(const QImage& stored, QImageIOHandler::Transformations orientation)
{
    // Qt's order: mirror, then a quarter turn clockwise; both exact pixel moves.
    QImage shown = stored.mirrored(orientation & QImageIOHandler::TransformationMirror,
                                   orientation & QImageIOHandler::TransformationFlip);
    if (orientation & QImageIOHandler::TransformationRotate90)
        shown = shown.transformed(QTransform().rotate(90));
    return shown;
}

QImage PictureSamples::decodeShown(const QString& path, QImageIOHandler::Transformations orientation)
{
    return applyOrientation(decode(path), orientation);
}

void PictureSamples::colour(const QImage& picture, const SampleLayout& layout, const Sink& sink)
{
    const QImage image = inLayout(picture, layout);
    const int w = image.width();
    std::vector<char> row;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        if (layout.bits == 8 && !layout.alpha) {
            sink(reinterpret_cast<const char*>(line), size_t(w) * size_t(layout.components));
            continue;
        }
        if (layout.bits == 8) { // RGBA8888: drop the alpha byte
            row.resize(size_t(w) * 3);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    row[size_t(3 * x + c)] = char(line[4 * x + c]);
            sink(row.data(), row.size());
            continue;
        }
        const auto* wide = reinterpret_cast<const quint16*>(line);
        if (layout.components == 1 && !layout.alpha) {
            bigEndian16(wide, w, row);
        } else { // RGBA64: R, G, B of each pixel
            std::vector<quint16> rgb(size_t(w) * 3);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[size_t(3 * x + c)] = wide[4 * x + c];
            bigEndian16(rgb.data(), int(rgb.size()), row);
        }
        sink(row.data(), row.size());
    }
}

void PictureSamples::alpha(const QImage& picture, const SampleLayout& layout, const Sink& sink)
{
    const QImage image = inLayout(picture, layout);
    const int w = image.width();
    std::vector<char> row;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        if (layout.bits == 8) {
            row.resize(size_t(w));
            for (int x = 0; x < w; ++x)
                row[size_t(x)] = char(line[4 * x + 3]);
        } else {
            const auto* wide = reinterpret_cast<const quint16*>(line);
            std::vector<quint16> a(static_cast<size_t>(w));
            for (int x = 0; x < w; ++x)
                a[size_t(x)] = wide[4 * x + 3];
            bigEndian16(a.data(), w, row);
        }
        sink(row.data(), row.size());
    }
}

} // namespace pdfexport
