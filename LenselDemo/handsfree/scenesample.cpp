/*
 * Shrinks a packed RGB frame to a grey copy at most 160 pixels wide and measures how far two
 * copies differ. The outline is traced on the full-size frame, so its crossings are in frame
 * pixels, not grey-copy pixels.
 */
#include "scenesample.h"

#include <algorithm>
#include <cstdlib>

namespace {
inline int luma(const uint8_t* p)
{
    // The weights add up to 256, so the shift keeps white at 255.
    return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
}
} // namespace

SceneSample SceneSample::fromRgb(const uint8_t* rgb, int width, int height)
{
    SceneSample s;
    if (!rgb || width <= 0 || height <= 0)
        return s;
    s.width = std::min(kWidth, width);
    // Keeps the aspect ratio, rounded: 640 x 480 becomes 160 x 120. A very wide frame still gets
    // one row.
    s.height = std::max(1, int((int64_t(height) * s.width + width / 2) / width));
    s.grey.resize(size_t(s.width) * size_t(s.height));
    const size_t row = size_t(width) * 3;
    // Each grey pixel is the mean of four frame pixels spread over its cell: text and
    // noise do not flicker in and out the way a single sample would.
    for (int y = 0; y < s.height; ++y) {
        // Samples lie a quarter and three quarters into the cell: for 480 rows shrunk to 120, cell
        // 0 reads rows 1 and 3.
        const int y0 = int((int64_t(4 * y + 1) * height) / (4 * s.height));
        const int y1 = int((int64_t(4 * y + 3) * height) / (4 * s.height));
        const uint8_t* r0 = rgb + size_t(y0) * row;
        const uint8_t* r1 = rgb + size_t(y1) * row;
        uint8_t* out = s.grey.data() + size_t(y) * size_t(s.width);
        for (int x = 0; x < s.width; ++x) {
            const size_t x0 = size_t((int64_t(4 * x + 1) * width) / (4 * s.width)) * 3;
            const size_t x1 = size_t((int64_t(4 * x + 3) * width) / (4 * s.width)) * 3;
            out[x] = uint8_t((luma(r0 + x0) + luma(r0 + x1) + luma(r1 + x0) + luma(r1 + x1) + 2) / 4);
        }
    }
    s.outline = PageOutline::trace(rgb, width, height);
    return s;
}

double SceneSample::changedShare(const SceneSample& other, int step) const
{
    // Two empty samples also count as wholly changed, which keeps the division below from dividing
    // by zero.
    if (width != other.width || height != other.height || grey.empty())
        return 1.0;
    size_t changed = 0;
    for (size_t i = 0; i < grey.size(); ++i)
        changed += size_t(std::abs(int(grey[i]) - int(other.grey[i])) > step);
    return double(changed) / double(grey.size());
}
