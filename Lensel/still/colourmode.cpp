/*
 * Reduces an RGB still to grey or to black and white, and packs the latter into one bit per pixel.
 * A number that passes fromColorType gives the mode for apply, whose one-channel black-and-white
 * result is what bitmapOf expects.
 */
#include "colourmode.h"

#include "bilevel.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace lensel {

bool StillColour::fromColorType(int value, imaging::ColourMode& mode)
{
    if (value < 0 || value > 2)
        return false;
    mode = imaging::ColourMode(value);
    return true;
}

cv::Mat StillColour::apply(const cv::Mat& rgb, imaging::ColourMode mode)
{
    // No copy is made here: the result shares its pixels with rgb.
    if (mode == imaging::ColourMode::Colour || rgb.empty())
        return rgb;
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    if (mode == imaging::ColourMode::Grey)
        return grey;
    imaging::GreyImage page(grey.cols, grey.rows);
    for (int y = 0; y < grey.rows; ++y)
        std::memcpy(page.row(y), grey.ptr<uint8_t>(y), size_t(grey.cols));
    const imaging::Bitmap bits = imaging::Bilevel::threshold(page, assumedDpi);
    if (bits.empty())
        return {};
    cv::Mat out(grey.rows, grey.cols, CV_8UC1);
    for (int y = 0; y < out.rows; ++y) {
        uint8_t* row = out.ptr<uint8_t>(y);
        for (int x = 0; x < out.cols; ++x)
            row[x] = bits.ink(x, y) ? 0 : 255;
    }
    return out;
}

imaging::Bitmap StillColour::bitmapOf(const cv::Mat& blackWhite)
{
    imaging::Bitmap bits(blackWhite.cols, blackWhite.rows);
    for (int y = 0; y < blackWhite.rows; ++y) {
        const uint8_t* row = blackWhite.ptr<uint8_t>(y);
        uint8_t* out = bits.row(y);
        for (int x = 0; x < blackWhite.cols; ++x) {
            // The leftmost pixel takes the highest bit: x = 10 sets 0x20 in byte 1. Paper pixels
            // write nothing.
            if (row[x] < 128)
                out[x >> 3] = uint8_t(out[x >> 3] | (0x80 >> (x & 7)));
        }
    }
    return bits;
}

} // namespace lensel
