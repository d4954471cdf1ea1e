#ifndef LENSEL_PAGEDETECTOR_H
#define LENSEL_PAGEDETECTOR_H

#include <opencv2/core.hpp>

#include <array>
#include <optional>

namespace lensel {

// Corners of a page: top-left, top-right, bottom-right, bottom-left, in pixels.
using PageQuad = std::array<cv::Point2f, 4>;

// Finds the sheet of paper on the desk: the largest light four-sided region. Works on
// a reduced copy so that it keeps up with the frame rate at full size.
class PageDetector
{
public:
    static std::optional<PageQuad> detect(const cv::Mat& rgb);
    // Longest side of the reduced copy.
    static constexpr int workSize = 480;
};

} // namespace lensel

#endif // LENSEL_PAGEDETECTOR_H
