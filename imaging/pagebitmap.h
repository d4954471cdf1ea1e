#ifndef FOLIUM_PAGEBITMAP_H
#define FOLIUM_PAGEBITMAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// What a page can be stored in, as the stills' nColorType and the export name it.
enum class ColourMode
{
    Colour = 0,
    Grey = 1,
    BlackWhite = 2
};

// 8-bit grey pixels, rows one after the other (stride bytes apart).
struct GreyImage
{
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;

    GreyImage() = default;
    GreyImage(int w, int h)
        : width(w)
        , height(h)
        , stride(w)
        , pixels(size_t(w) * size_t(h))
    {
    }
    uint8_t* row(int y) { return pixels.data() + size_t(y) * size_t(stride); }
    const uint8_t* row(int y) const { return pixels.data() + size_t(y) * size_t(stride); }
};

// One bit a pixel, the first pixel in a byte's highest bit, each row starting on a byte;
// a set bit is ink (black), as in TIFF's min-is-white and CCITT's own sense.
struct Bitmap
{
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<uint8_t> bits;

    Bitmap() = default;
    Bitmap(int w, int h)
        : width(w)
        , height(h)
        , bytesPerRow((w + 7) / 8)
        , bits(size_t(bytesPerRow) * size_t(h))
    {
    }
    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t* row(int y) { return bits.data() + size_t(y) * size_t(bytesPerRow); }
    const uint8_t* row(int y) const { return bits.data() + size_t(y) * size_t(bytesPerRow); }
    bool ink(int x, int y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
};

} // namespace imaging

#endif // FOLIUM_PAGEBITMAP_H
