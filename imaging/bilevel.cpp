#include "bilevel.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

struct PixFree
{
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixFree>;

struct BoxFree
{
    void operator()(BOX* box) const { boxDestroy(&box); }
};

// Leptonica keeps its pixels in native 32-bit words, the first pixel in the highest byte;
// rows are copied as they are and the words' bytes swapped once.
Pix toPix(const GreyImage& grey)
{
    Pix pix(pixCreate(grey.width, grey.height, 8));
    if (!pix)
        return pix;
    const int wpl = pixGetWpl(pix.get());
    l_uint32* data = pixGetData(pix.get());
    for (int y = 0; y < grey.height; ++y)
        std::memcpy(data + size_t(y) * size_t(wpl), grey.row(y), size_t(grey.width));
    pixEndianByteSwap(pix.get());
    return pix;
}

GreyImage fromPix8(PIX* pix)
{
    GreyImage grey(int(pixGetWidth(pix)), int(pixGetHeight(pix)));
    pixEndianByteSwap(pix);
    const int wpl = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    for (int y = 0; y < grey.height; ++y)
        std::memcpy(grey.row(y), data + size_t(y) * size_t(wpl), size_t(grey.width));
    pixEndianByteSwap(pix);
    return grey;
}

Bitmap fromPix1(PIX* pix)
{
    Bitmap bitmap(int(pixGetWidth(pix)), int(pixGetHeight(pix)));
    pixEndianByteSwap(pix);
    const int wpl = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.row(y), data + size_t(y) * size_t(wpl), size_t(bitmap.bytesPerRow));
    pixEndianByteSwap(pix);
    // Bits past the row's last pixel stay clear, so that encoders see no stray ink.
    const int spare = bitmap.bytesPerRow * 8 - bitmap.width;
    if (spare > 0) {
        const auto mask = uint8_t(0xFF << spare);
        for (int y = 0; y < bitmap.height; ++y)
            bitmap.row(y)[bitmap.bytesPerRow - 1] &= mask;
    }
    return bitmap;
}

Pix toPix1(const Bitmap& bitmap)
{
    Pix pix(pixCreate(bitmap.width, bitmap.height, 1));
    if (!pix)
        return pix;
    const int wpl = pixGetWpl(pix.get());
    l_uint32* data = pixGetData(pix.get());
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(data + size_t(y) * size_t(wpl), bitmap.row(y), size_t(bitmap.bytesPerRow));
    pixEndianByteSwap(pix.get());
    return pix;
}

// The paper's light evened out: Leptonica's background normalisation maps it to 200,
// which leaves the ink its contrast and room above for the threshold.
Pix evened(PIX* grey)
{
    // Leptonica reports its own troubles (a page with no background to find) on standard
    // error; the result says enough.
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
    return Pix(pixBackgroundNormSimple(grey, nullptr, nullptr));
}

} // namespace

GreyImage Bilevel::evenPaper(const GreyImage& grey)
{
    if (grey.width <= 0 || grey.height <= 0)
        return {};
    Pix pix = toPix(grey);
    Pix even = pix ? evened(pix.get()) : nullptr;
    if (!even)
        return grey;
    // The paper, at 200, becomes white; ink darker than it keeps its place in the range.
    Pix white(pixGammaTRC(nullptr, even.get(), 1.0f, 0, 200));
    return white ? fromPix8(white.get()) : fromPix8(even.get());
}

Bitmap Bilevel::threshold(const GreyImage& grey, double dpi)
{
    if (grey.width <= 0 || grey.height <= 0)
        return {};
    if (dpi <= 0)
        dpi = 300;
    Pix pix = toPix(grey);
    Pix even = pix ? evened(pix.get()) : nullptr;
    if (!even)
        return {};
    pix.reset();
    // The threshold changes slowly across the page: it is worked out at a quarter of the
    // resolution (as good as at the full one on pencil and print, a fraction of the
    // time) and used at the full one.
    const int reduce = grey.width >= 256 && grey.height >= 256 ? 4 : grey.width >= 64 && grey.height >= 64 ? 2 : 1;
    Pix small(pixClone(even.get()));
    for (int r = reduce; r > 1; r /= 2)
        small.reset(pixScaleAreaMap2(small.get()));
    if (!small)
        return {};
    const int window = std::max(2, int(std::lround(16.0 * dpi / 300.0 / reduce)));
    PIX* thresholds = nullptr;
    const int w = pixGetWidth(small.get());
    const int h = pixGetHeight(small.get());
    // Sauvola needs the window inside the picture.
    const int fits = std::max(2, std::min(window, (std::min(w, h) - 3) / 2));
    if (pixSauvolaBinarize(small.get(), fits, 0.12f, 1, nullptr, nullptr, &thresholds, nullptr) != 0 || !thresholds)
        return {};
    Pix local(thresholds);
    if (reduce > 1) {
        // Rows and columns lost in the reduction come back as their neighbours.
        Pix expanded(pixExpandReplicate(local.get(), reduce));
        const int right = expanded ? grey.width - int(pixGetWidth(expanded.get())) : 0;
        const int bottom = expanded ? grey.height - int(pixGetHeight(expanded.get())) : 0;
        local.reset(expanded && (right > 0 || bottom > 0)
                        ? pixAddMirroredBorder(expanded.get(), 0, std::max(0, right), 0, std::max(0, bottom))
                        : expanded.release());
        if (!local || int(pixGetWidth(local.get())) != grey.width || int(pixGetHeight(local.get())) != grey.height)
            return {};
    }
    Pix bits(pixVarThresholdToBinary(even.get(), local.get()));
    // Sauvola alone hollows out large dark areas (their inside has no contrast): anything
    // at half the paper's light or darker is ink whatever its neighbourhood.
    Pix dark(pixThresholdToBinary(even.get(), 100));
    if (!bits || !dark || !pixOr(bits.get(), bits.get(), dark.get()))
        return {};
    return fromPix1(bits.get());
}

double Bilevel::inkShare(const Bitmap& page, double dpi)
{
    if (page.empty())
        return 0;
    if (dpi <= 0)
        dpi = 300;
    // A margin of 4% on each side: what a crop leaves of the desk, a book's shadow.
    const int mx = page.width / 25;
    const int my = page.height / 25;
    Pix pix = toPix1(page);
    if (!pix)
        return 0;
    std::unique_ptr<BOX, BoxFree> box(boxCreate(mx, my, page.width - 2 * mx, page.height - 2 * my));
    Pix inner(pixClipRectangle(pix.get(), box.get(), nullptr));
    if (!inner)
        return 0;
    const int speck = std::max(2, int(std::lround(dpi / 75.0))); // a third of a millimetre
    l_int32 changed = 0;
    Pix kept(pixSelectBySize(inner.get(), speck, speck, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, &changed));
    if (!kept)
        return 0;
    l_int32 count = 0;
    pixCountPixels(kept.get(), &count, nullptr);
    const double area = double(pixGetWidth(kept.get())) * double(pixGetHeight(kept.get()));
    return area > 0 ? count / area : 0;
}

bool Bilevel::looksBlank(const Bitmap& page, double dpi)
{
    return inkShare(page, dpi) < blankInk;
}

} // namespace imaging
