#ifndef FOLIUM_TIFFCODEC_H
#define FOLIUM_TIFFCODEC_H

#include "pagebitmap.h"

#include <cstdint>
#include <vector>

namespace imaging {

// TIFF files in memory through libtiff: colour and grey pictures (LZW with the
// horizontal predictor), black and white as CCITT Group 4; and the bare Group 4 data of a
// bitmap, as a PDF's CCITTFaxDecode filter takes it.
class TiffCodec
{
public:
    // Packed R, G, B rows (stride bytes apart) or grey rows; dpi 0 writes no resolution.
    static bool encodeRgb(const uint8_t* rgb, int width, int height, int stride, double dpi, std::vector<uint8_t>& out);
    static bool encodeGrey(const GreyImage& grey, double dpi, std::vector<uint8_t>& out);
    static bool encodeBitmap(const Bitmap& bitmap, double dpi, std::vector<uint8_t>& out);
    // The bitmap's Group 4 code (K -1, no end-of-block, rows not byte-aligned), ink as 1.
    static bool group4(const Bitmap& bitmap, std::vector<uint8_t>& out);
};

} // namespace imaging

#endif // FOLIUM_TIFFCODEC_H
