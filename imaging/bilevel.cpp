#include "bilevel.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

struct PixFree
{
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixFree>;

struct NumaFree
{
    void operator()(NUMA* numa) const { numaDestroy(&numa); }
};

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

GreyImage Bilevel::evenLight(const GreyImage& grey)
{
    if (grey.width <= 0 || grey.height <= 0)
        return {};
    Pix pix = toPix(grey);
    Pix even = pix ? evened(pix.get()) : nullptr;
    return even ? fromPix8(even.get()) : grey;
}

GreyImage Bilevel::evenPaper(const GreyImage& grey)
{
    if (grey.width <= 0 || grey.height <= 0)
        return {};
    Pix pix = toPix(grey);
    Pix even = pix ? evened(pix.get()) : nullptr;
    if (!even)
        return grey;
    // The paper, at 200, becomes pure white with its grain and the light's last
    // unevenness (everything from paperWhite up), and the darkest ink pure black; the
    // levels between stretched to keep their place (a light pencil line stays as
    // light as it was against the paper).
    std::unique_ptr<NUMA, NumaFree> levels(numaCreate(256));
    if (!levels)
        return fromPix8(even.get());
    for (int v = 0; v < 256; ++v) {
        const int out = v >= paperWhite ? 255
            : v <= blackInk             ? 0
                                        : (v - blackInk) * (paperWhite * 255 / 200) / (paperWhite - blackInk);
        numaAddNumber(levels.get(), float(out));
    }
    pixTRCMap(even.get(), nullptr, levels.get());
    return fromPix8(even.get());
}

namespace {

// Sauvola's thresholds of `small` (a reduced page) at its own size for the factors
// `text` and `light`: the neighbourhoods' means and deviations worked out once, the
// second threshold from them by Sauvola's rule, t = m (1 + k (s / 128 - 1)).
bool sauvolaThresholds(PIX* small, int window, float text, float light, Pix& textThresholds, Pix& lightThresholds)
{
    PIX* mean = nullptr;
    PIX* deviation = nullptr;
    PIX* thresholds = nullptr;
    if (pixSauvolaBinarize(small, window, text, 1, &mean, &deviation, &thresholds, nullptr) != 0)
        return false;
    Pix m(mean), sd(deviation);
    textThresholds.reset(thresholds);
    if (!m || !sd || !textThresholds)
        return false;
    const int w = int(pixGetWidth(m.get()));
    const int h = int(pixGetHeight(m.get()));
    if (w != int(pixGetWidth(textThresholds.get())) || h != int(pixGetHeight(textThresholds.get()))
        || w != int(pixGetWidth(sd.get())) || h != int(pixGetHeight(sd.get())))
        return false;
    lightThresholds.reset(pixCreate(w, h, 8));
    if (!lightThresholds)
        return false;
    for (int y = 0; y < h; ++y) {
        const l_uint32* mLine = pixGetData(m.get()) + size_t(y) * size_t(pixGetWpl(m.get()));
        const l_uint32* sLine = pixGetData(sd.get()) + size_t(y) * size_t(pixGetWpl(sd.get()));
        l_uint32* out = pixGetData(lightThresholds.get()) + size_t(y) * size_t(pixGetWpl(lightThresholds.get()));
        for (int x = 0; x < w; ++x) {
            const float t
                = float(GET_DATA_BYTE(mLine, x)) * (1.0f + light * (float(GET_DATA_BYTE(sLine, x)) / 128.0f - 1.0f));
            SET_DATA_BYTE(out, x, std::clamp(int(t + 0.5f), 0, 255));
        }
    }
    return true;
}

// Eight bytes of 0 or 1, the first at the lowest address, as one byte, the first its
// highest bit.
inline uint8_t packed(const uint8_t* bytes)
{
    uint64_t v;
    std::memcpy(&v, bytes, 8);
    return uint8_t((v * 0x8040201008040201ULL) >> 56);
}

// A 1-bit row from bytes of 0 or 1 (as many as its words hold), in Leptonica's words.
void packRow(const uint8_t* ink, int words, l_uint32* out)
{
    for (int q = 0; q < words; ++q) {
        const uint8_t* at = ink + size_t(q) * 32;
        out[q] = (l_uint32(packed(at)) << 24) | (l_uint32(packed(at + 8)) << 16) | (l_uint32(packed(at + 16)) << 8)
            | l_uint32(packed(at + 24));
    }
}

// One pass over the full page against thresholds worked out at 1/reduce of its size:
// `text` gets ink below the text threshold or below `dark`, `light` ink below
// the light-mark threshold (both 1-bit, the page's size). Row by row in plain loops
// that the compiler runs many pixels at a time.
void thresholdPage(PIX* even, PIX* textThresholds, PIX* lightThresholds, int reduce, int dark, PIX* text, PIX* light)
{
    const int w = int(pixGetWidth(even));
    const int h = int(pixGetHeight(even));
    const int sw = int(pixGetWidth(textThresholds));
    const int sh = int(pixGetHeight(textThresholds));
    const int wpl = pixGetWpl(even);
    const int swpl = pixGetWpl(textThresholds);
    const int bwpl = pixGetWpl(text);
    const size_t padded = size_t(bwpl) * 32; // pixels in a 1-bit row's words
    std::vector<uint8_t> textRow(padded, 0), lightRow(padded, 0), pixels(size_t(wpl) * 4);
    std::vector<uint8_t> textInk(padded, 0), lightInk(padded, 0);
    int spread = -1;
    for (int y = 0; y < h; ++y) {
        // Each reduced row spread to full width once; rows and columns past the last
        // reduced one take its thresholds.
        const int sy = std::min(y / reduce, sh - 1);
        if (sy != spread) {
            const l_uint32* tLine = pixGetData(textThresholds) + size_t(sy) * size_t(swpl);
            const l_uint32* lLine = pixGetData(lightThresholds) + size_t(sy) * size_t(swpl);
            for (int x = 0; x < w; ++x) {
                const int sx = std::min(x / reduce, sw - 1);
                textRow[size_t(x)] = uint8_t(std::max(int(GET_DATA_BYTE(tLine, sx)), dark));
                lightRow[size_t(x)] = uint8_t(GET_DATA_BYTE(lLine, sx));
            }
            spread = sy;
        }
        // The row's bytes in pixel order (Leptonica keeps them in native words).
        const l_uint32* line = pixGetData(even) + size_t(y) * size_t(wpl);
        for (int q = 0; q < wpl; ++q) {
#ifdef L_LITTLE_ENDIAN
            const l_uint32 word = __builtin_bswap32(line[q]);
#else
            const l_uint32 word = line[q];
#endif
            std::memcpy(pixels.data() + size_t(q) * 4, &word, 4);
        }
        // Past the row's end the thresholds are 0: no ink.
        const uint8_t* px = pixels.data();
        for (size_t x = 0; x < size_t(w); ++x) {
            textInk[x] = uint8_t(px[x] < textRow[x]);
            lightInk[x] = uint8_t(px[x] < lightRow[x]);
        }
        packRow(textInk.data(), bwpl, pixGetData(text) + size_t(y) * size_t(bwpl));
        packRow(lightInk.data(), bwpl, pixGetData(light) + size_t(y) * size_t(bwpl));
    }
}

} // namespace

float Bilevel::textFactor(double dpi)
{
    const double share = std::clamp((dpi - 150.0) / 100.0, 0.0, 1.0);
    return float(lightFactor + share * (firmFactor - lightFactor));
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
    const int w = pixGetWidth(small.get());
    const int h = pixGetHeight(small.get());
    // Sauvola needs the window inside the picture.
    const int fits = std::max(2, std::min(window, (std::min(w, h) - 3) / 2));
    // Two thresholds after Sauvola: a firm one for print, whose strokes it keeps whole
    // and no fatter than they are (small text stays open), and a lenient one for light
    // marks (pencil, faint stamps) that only counts away from the print, where it
    // would otherwise thicken every stroke.
    Pix textThresholds, lightThresholds;
    if (!sauvolaThresholds(small.get(), fits, textFactor(dpi), lightFactor, textThresholds, lightThresholds))
        return {};
    small.reset();
    Pix text(pixCreate(grey.width, grey.height, 1));
    Pix light(pixCreate(grey.width, grey.height, 1));
    if (!text || !light)
        return {};
    // Sauvola alone hollows out large dark areas (their inside has no contrast): anything
    // at half the paper's light or darker is ink whatever its neighbourhood.
    thresholdPage(even.get(), textThresholds.get(), lightThresholds.get(), reduce, darkInk, text.get(), light.get());
    even.reset();
    // Light ink within a fifth of a millimetre or so of print is the print's own edge.
    const int reach = 2 * std::max(1, int(std::lround(dpi / 150.0))) + 1;
    Pix nearText(pixDilateBrick(nullptr, text.get(), reach, reach));
    if (!nearText || !pixSubtract(light.get(), light.get(), nearText.get())
        || !pixOr(text.get(), text.get(), light.get()))
        return {};
    nearText.reset();
    light.reset();
    // Specks (dust, the paper's grain, noise in the picture) cost code and say nothing:
    // isolated bits smaller than a quarter of a millimetre each way go.
    const int speck = std::max(2, int(std::lround(3.0 * dpi / 300.0)));
    l_int32 changed = 0;
    Pix clean(pixSelectBySize(text.get(), speck, speck, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, &changed));
    if (!clean)
        return {};
    return fromPix1(clean.get());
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
