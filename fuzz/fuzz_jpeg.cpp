// Cam_readBufFromJpegBuf with arbitrary bytes, at the thumbnail's 200 x 200 and at the
// edges of the size wanted. Whatever it returns must be consistent: pixels exactly for
// the size it reports, or no pixels and sizes of 0.
#include "lensel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int64_t wanted[][2] = { { 200, 200 }, { 0, 0 }, { 1, 100000 } };
    for (const auto& w : wanted) {
        int64_t width = w[0];
        int64_t height = w[1];
        unsigned char* pixels = nullptr;
        const int64_t rc = Cam_readBufFromJpegBuf(data, int64_t(size), &width, &height, &pixels);
        if (rc == CAM_OK) {
            if (!pixels || width <= 0 || height <= 0)
                std::abort();
            // Touch every byte: the buffer must hold the whole picture.
            volatile unsigned sum = 0;
            for (int64_t i = 0; i < width * height * 3; ++i)
                sum = sum + pixels[i];
        } else if (pixels || width != 0 || height != 0) {
            std::abort();
        }
        std::free(pixels);
    }
    return 0;
}
