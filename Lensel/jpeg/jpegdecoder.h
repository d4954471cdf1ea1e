#ifndef LENSEL_JPEGDECODER_H
#define LENSEL_JPEGDECODER_H

#include <cstdint>

namespace lensel {

// JPEG bytes to packed R, G, B, using libjpeg-turbo's DCT scaling to skip the work for
// pixels a small picture does not need.
class JpegDecoder
{
public:
    struct Result
    {
        int64_t status = 0;
        int width = 0;
        int height = 0;
        unsigned char* pixels = nullptr; // malloc'ed; the caller frees it
    };

    // Decodes at the smallest scale whose width and height both reach minWidth and
    // minHeight, else at full size. A preset of 0 or less asks for no minimum.
    static Result decode(const unsigned char* jpeg, int64_t size, int64_t minWidth, int64_t minHeight);

    // The scaled size decode would choose for a picture of width x height.
    static void scaledSize(int width, int height, int64_t minWidth, int64_t minHeight, int& outWidth, int& outHeight);
};

} // namespace lensel

#endif // LENSEL_JPEGDECODER_H
