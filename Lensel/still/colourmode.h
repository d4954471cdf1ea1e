#ifndef LENSEL_COLOURMODE_H
#define LENSEL_COLOURMODE_H

#include "pagebitmap.h"

#include <opencv2/core.hpp>

namespace lensel {

// A still's colour mode (the record's nColorType): colour as the camera sees it, grey,
// or black and white. Grey and black-and-white pictures come back as one channel; black
// and white holds only 0 (ink) and 255 (paper).
class StillColour
{
public:
    // 0, 1 or 2 as the mode; false for any other value.
    static bool fromColorType(int value, imaging::ColourMode& mode);
    static cv::Mat apply(const cv::Mat& rgb, imaging::ColourMode mode);
    // The still's black-and-white pixels as a bitmap (ink set), for the 1-bit files.
    static imaging::Bitmap bitmapOf(const cv::Mat& blackWhite);
    // Cameras carry no resolution: the threshold's neighbourhood assumes a page at 300 dpi.
    static constexpr double assumedDpi = 300;
};

} // namespace lensel

#endif // LENSEL_COLOURMODE_H
