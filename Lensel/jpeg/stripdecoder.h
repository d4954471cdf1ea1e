#ifndef LENSEL_STRIPDECODER_H
#define LENSEL_STRIPDECODER_H

#include <cstddef>

namespace lensel {

// Decodes a JPEG with row-aligned restart intervals (see JpegStrips) as horizontal strips
// on several threads at once. The pixels are those of one TurboJPEG decode of the whole
// file at the same scale, byte for byte: entropy decoding, which no DCT scale can skip,
// is what the strips share out.
class StripDecoder
{
public:
    // Decodes into pixels (packed R, G, B, width * 3 bytes a row) at the scale TurboJPEG
    // picks for width x height, in up to `strips` strips, the calling thread taking one;
    // every thread has finished on return. False when the file cannot be split this way
    // or a strip does not decode cleanly: the caller then decodes the file whole (pixels
    // may hold some strips already).
    static bool decode(const unsigned char* jpeg, size_t size, int width, int height, unsigned char* pixels,
                       int strips);

    // How many strips are worth starting threads for, for a picture of width x height
    // on this machine (1: decode it whole).
    static int stripsFor(int width, int height);

    static constexpr int maxStrips = 4;
};

} // namespace lensel

#endif // LENSEL_STRIPDECODER_H
