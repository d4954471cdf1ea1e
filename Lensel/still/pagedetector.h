#ifndef LENSEL_PAGEDETECTOR_H
#define LENSEL_PAGEDETECTOR_H

#include "pagequad.h"

#include <opencv2/core.hpp>

#include <optional>

namespace lensel {

// A page found in a picture, with how sure the detector is of it (0..1).
struct PageFinding
{
    PageQuad quad;
    float confidence = 0;
};

// Finds the sheet of paper in a picture. Rough outlines come from regions and edges of a
// reduced copy; each is pulled onto the straight edges near its sides and judged by the
// edge evidence along them, the contrast across them and its shape. The best one is the
// page when the detector is sure enough of it; otherwise there is none.
class PageDetector
{
public:
    // The reduced copy that detection works on; cheap enough for the frame thread.
    static cv::Mat reduce(const cv::Mat& rgb);
    // The page on a reduced copy of a picture of fullSize, in the full picture's pixels.
    static std::optional<PageFinding> find(const cv::Mat& reduced, cv::Size fullSize);
    // The page for a still: found on a reduced copy, its corners then refined on the
    // full picture. rgb: CV_8UC3, R, G, B.
    static std::optional<PageFinding> detect(const cv::Mat& rgb);

    // Longest side of the reduced copy.
    static constexpr int workSize = 320;
    // Below this, no page is reported: the whole picture is better than a wrong crop.
    static constexpr float minConfidence = 0.5f;
};

} // namespace lensel

#endif // LENSEL_PAGEDETECTOR_H
