#include "pagepicture.h"

#include "pagegeometry.h"
#include "picturesamples.h"

#include <QFile>

#include <turbojpeg.h>

#include <memory>

namespace pdfexport {

namespace {

struct TjFree
{
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpeg = std::unique_ptr<void, TjFree>;

imaging::GreyImage fromQImage(const QImage& picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    imaging::GreyImage out(grey.width(), grey.height());
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), out.row(y));
    return out;
}

} // namespace

double PagePicture::dpiOf(const ImageFacts& facts)
{
    return facts.dpiX > 0 && facts.dpiY > 0 ? (facts.dpiX + facts.dpiY) / 2 : PageGeometry::defaultDpi;
}

imaging::GreyImage PagePicture::decodeGrey(const QString& path, const ImageFacts& facts, int scale, QString* error)
{
    // TurboJPEG takes 1, 3-component JPEG pictures straight to grey (the brightness is
    // their first component), skipping colour conversion; scaled in the DCT.
    if (facts.format == ImageFacts::Format::Jpeg && facts.jpegEmbeddable && facts.jpegComponents != 4) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return {};
        }
        const QByteArray bytes = file.readAll();
        TurboJpeg tj(tjInitDecompress());
        const int w = (facts.size.width() + scale - 1) / scale;
        const int h = (facts.size.height() + scale - 1) / scale;
        imaging::GreyImage grey(w, h);
        if (tj
            && tjDecompress2(tj.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long>(bytes.size()), grey.pixels.data(), w, w, h, TJPF_GRAY, 0)
                == 0)
            return grey;
        *error = QString::fromUtf8(tjGetErrorStr2(tj.get()));
        return {};
    }
    QString why;
    const QImage picture = PictureSamples::decode(path, &why);
    if (picture.isNull()) {
        *error = why;
        return {};
    }
    if (picture.size() != facts.size) {
        *error = QStringLiteral("the picture changed while it was being exported");
        return {};
    }
    return fromQImage(picture.hasAlphaChannel() ? PictureSamples::onWhite(picture) : picture);
}

QByteArray PagePicture::greyJpeg(const imaging::GreyImage& grey, int quality)
{
    TurboJpeg tj(tjInitCompress());
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (!tj
        || tjCompress2(tj.get(), grey.pixels.data(), grey.width, grey.stride, grey.height, TJPF_GRAY, &out, &size,
                       TJSAMP_GRAY, quality, 0)
            != 0) {
        tjFree(out);
        return {};
    }
    QByteArray bytes(reinterpret_cast<const char*>(out), int(size));
    tjFree(out);
    return bytes;
}

} // namespace pdfexport
