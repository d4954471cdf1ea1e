#ifndef LENSEL_CAMERAJPEG_H
#define LENSEL_CAMERAJPEG_H

#include <cstddef>
#include <cstdint>

namespace lensel {

// A camera's JPEG frame (MJPEG) to packed R, G, B, only when the frame is whole. libjpeg
// only warns about damaged data (a data segment that ends early, a bad Huffman code, a
// lost restart marker, a file cut short) and fills in what it could not decode, so any
// such warning counts as damage here: the frame is refused rather than shown with its
// lower part shifted or grey. The one warning a whole picture gives is let through: a
// few stray bytes just before a marker (the end marker, or a restart marker; common with
// cheap UVC encoders). libjpeg skips them after every block before them was decoded, and
// the marker that follows is checked as usual, so no pixel depends on them.
class CameraJpeg
{
public:
    // Decodes a frame of exactly width x height into rows of `stride` bytes at out.
    // False for a damaged frame, one of another size, or one that is no JPEG at all; out
    // may then hold part of a picture.
    static bool decode(const uint8_t* data, size_t size, int width, int height, uint8_t* out, size_t stride);

    // More stray bytes than this before a marker are no padding: the picture's data
    // ended before the bytes did.
    static constexpr unsigned strayBytesAllowed = 64;
    // Before a restart marker: encoders that pad an interval leave at most a word.
    static constexpr unsigned strayBytesBeforeRestart = 4;
};

} // namespace lensel

#endif // LENSEL_CAMERAJPEG_H
