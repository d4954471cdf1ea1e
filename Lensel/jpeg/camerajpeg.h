#ifndef LENSEL_CAMERAJPEG_H
#define LENSEL_CAMERAJPEG_H

#include <cstddef>
#include <cstdint>

namespace lensel {

// A camera's JPEG frame (MJPEG) to packed R, G, B, only when the frame is whole. libjpeg
// only warns about damaged data (a data segment that ends early, a bad Huffman code, a
// lost restart marker, a file cut short) and fills in what it could not decode, so any
// such warning counts as damage here: the frame is refused rather than shown with its
// lower part shifted or grey. The one warning a whole picture gives, a few stray bytes
// just before the end marker (common with webcams), is let through.
class CameraJpeg
{
public:
    // Decodes a frame of exactly width x height into rows of `stride` bytes at out.
    // False for a damaged frame, one of another size, or one that is no JPEG at all; out
    // may then hold part of a picture.
    static bool decode(const uint8_t* data, size_t size, int width, int height, uint8_t* out, size_t stride);

    // More stray bytes than this before the end marker are no padding: the picture
    // ended before its data did.
    static constexpr unsigned strayBytesAllowed = 64;
};

} // namespace lensel

#endif // LENSEL_CAMERAJPEG_H
