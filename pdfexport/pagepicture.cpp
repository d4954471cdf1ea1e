/*
 * Turns a picture file into 8-bit grey samples, and grey samples into JPEG bytes. Decoding takes
 * one of two routes, chosen from the probed facts: straight through TurboJPEG, or through a QImage
 * that is then made grey. Encoding uses libjpeg's C interface, whose errors come back by longjmp
 * and end as an empty result. Nothing is kept between calls; a failed decode also fills *error,
 * which must not be null.
 */
#include "pagepicture.h"

#include "pagegeometry.h"
#include "picturesamples.h"

#include <QFile>

#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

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
    // Row by row, because QImage pads its scan lines to four bytes: a picture 5 pixels wide has 8
    // bytes a line.
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), out.row(y));
    return out;
}

} // namespace

double PagePicture::dpiOf(const ImageFacts& facts)
{
    // The mean of both axes, so 300 by 200 gives 250; one axis without a value discards the other
    // too.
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
        // Rounded up, as TurboJPEG sizes its scaled output: 2481 pixels at scale 8 give 311, not
        // 310.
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
    // Compared at full size, since scale has no effect on this route.
    if (picture.size() != facts.size) {
        *error = QStringLiteral("the picture changed while it was being exported");
        return {};
    }
    // Transparency goes onto white first, as the grey format has no alpha to carry it.
    return fromQImage(picture.hasAlphaChannel() ? PictureSamples::onWhite(picture) : picture);
}

namespace {

struct JpegFailure
{
    // Must stay the first member: failJpeg casts the address of mgr back to the whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void failJpeg(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

// libjpeg's own encoder with Huffman tables made for the picture (turbojpeg's standard
// ones cost a grey A4 text page 7 to 10% more); baseline, as every reader takes. Only
// plain C data here: libjpeg leaves by longjmp on failure.
bool encodeGrey(const imaging::GreyImage& grey, int quality, unsigned char** out, unsigned long* size)
{
    jpeg_compress_struct cinfo;
    JpegFailure failure;
    cinfo.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = failJpeg;
    // Set before the first libjpeg call that can fail, so that error_exit has somewhere to land.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = JDIMENSION(grey.width);
    cinfo.image_height = JDIMENSION(grey.height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Needs the whole picture's statistics, so libjpeg holds the coefficients back and writes the
    // codes in jpeg_finish_compress.
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(grey.row(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

QByteArray PagePicture::greyJpeg(const imaging::GreyImage& grey, int quality)
{
    if (grey.width <= 0 || grey.height <= 0)
        return {};
    // Null and 0 make jpeg_mem_dest allocate the buffer with malloc, hence std::free below once
    // the bytes are copied.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool encoded = encodeGrey(grey, quality, &out, &size);
    QByteArray bytes = encoded ? QByteArray(reinterpret_cast<const char*>(out), int(size)) : QByteArray();
    std::free(out);
    return bytes;
}

} // namespace pdfexport
