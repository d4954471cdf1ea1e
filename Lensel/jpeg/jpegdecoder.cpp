#include "jpegdecoder.h"

#include "lensel.h"
#include "stripdecoder.h"

#include <turbojpeg.h>

#include <climits>
#include <cstdlib>

namespace lensel {

namespace {
// Larger pictures than this are refused rather than allocated.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
} // namespace

void JpegDecoder::scaledSize(int width, int height, int64_t minWidth, int64_t minHeight, int& outWidth, int& outHeight)
{
    outWidth = width;
    outHeight = height;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (!factors)
        return;
    for (int i = 0; i < count; ++i) {
        const int w = TJSCALED(width, factors[i]);
        const int h = TJSCALED(height, factors[i]);
        if (w >= minWidth && h >= minHeight && int64_t(w) * h < int64_t(outWidth) * outHeight) {
            outWidth = w;
            outHeight = h;
        }
    }
}

JpegDecoder::Result JpegDecoder::decode(const unsigned char* jpeg, int64_t size, int64_t minWidth, int64_t minHeight)
{
    Result r;
    if (!jpeg || size <= 0 || size > INT_MAX) {
        r.status = CAM_ERR_INPUT;
        return r;
    }
    tjhandle tj = tjInitDecompress();
    if (!tj) {
        r.status = CAM_ERR_IO;
        return r;
    }
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(size), &width, &height, &subsamp, &colorspace) != 0
        || width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) {
        tjDestroy(tj);
        r.status = CAM_ERR_INPUT;
        return r;
    }
    int w = 0, h = 0;
    scaledSize(width, height, minWidth, minHeight, w, h);
    auto* pixels = static_cast<unsigned char*>(std::malloc(size_t(w) * size_t(h) * 3));
    if (!pixels) {
        tjDestroy(tj);
        r.status = CAM_ERR_IO;
        return r;
    }
    // A scaled decode is mostly entropy decoding, which strips of a file with restart
    // markers (our own stills) share out across cores; anything else is decoded whole.
    const bool inStrips = (w != width || h != height)
        && StripDecoder::decode(jpeg, size_t(size), w, h, pixels, StripDecoder::stripsFor(width, height));
    // Any warning (a truncated file, say) counts as a failure: half a picture is not one.
    if (!inStrips && tjDecompress2(tj, jpeg, static_cast<unsigned long>(size), pixels, w, w * 3, h, TJPF_RGB, 0) != 0) {
        std::free(pixels);
        tjDestroy(tj);
        r.status = CAM_ERR_INPUT;
        return r;
    }
    tjDestroy(tj);
    r.width = w;
    r.height = h;
    r.pixels = pixels;
    r.status = CAM_OK;
    return r;
}

} // namespace lensel
