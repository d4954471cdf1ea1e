#ifndef LENSEL_PAGEDETECTOR_H
#define LENSEL_PAGEDETECTOR_H

#include "pagequad.h"

#include <opencv2/core.hpp>

#include <array>
#include <optional>

namespace lensel {

// What was found: one sheet, or an open book's two pages side by side.
enum class PageKind
{
    Single,
    Spread,
};

// A page found in a picture, with how sure the detector is of it (0..1). For a spread
// the quad is the outline of both pages together (the left page's top-left, the right
// page's top-right, bottom-right, and the left page's bottom-left), and the gutter is
// the fold between them: where it meets the spread's top and its bottom edge.
struct PageFinding
{
    PageQuad quad;
    float confidence = 0;
    PageKind kind = PageKind::Single;
    std::array<cv::Point2f, 2> gutter {}; // top, bottom; only for a spread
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
    // least: the confidence below which there is no answer (lower only for measuring),
    // but for an open book whose outline was not found: its gutter comes with the whole
    // picture as its outline, and a confidence that may be below least. Crop to, or draw,
    // only an answer whose confidence is at least minConfidence (sureEnough).
    static std::optional<PageFinding> find(const cv::Mat& reduced, cv::Size fullSize, float least = minConfidence);
    // The page for a still: found on a reduced copy, its corners then refined on the
    // full picture. rgb: CV_8UC3, R, G, B.
    static std::optional<PageFinding> detect(const cv::Mat& rgb, float least = minConfidence);

    // Whether the answer's outline is sure enough to crop to or to draw.
    static bool sureEnough(const std::optional<PageFinding>& found)
    {
        return found && found->confidence >= minConfidence;
    }

    // Longest side of the reduced copy.
    static constexpr int workSize = 320;
    // Below this, no page is reported: the whole picture is better than a wrong crop.
    static constexpr float minConfidence = 0.5f;
};

} // namespace lensel

#endif // LENSEL_PAGEDETECTOR_H
