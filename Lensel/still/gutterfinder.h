#ifndef LENSEL_GUTTERFINDER_H
#define LENSEL_GUTTERFINDER_H

#include "pagequad.h"

#include <opencv2/core.hpp>

#include <array>
#include <optional>

namespace lensel {

// The fold of an open book inside an outline.
struct Gutter
{
    std::array<cv::Point2f, 2> ends; // where it meets the outline's top and bottom side
    float strength = 0; // 0..1: how clearly the outline holds two pages and not one
};

// Finds the gutter of an open book: across the outline, straightened (it must be wider
// than high), a valley of darker paper running from top to bottom near the middle, a
// column free of print beside it and print beyond on both sides. Its ends are placed on
// the fold itself: the thin crease, or the step from a flat page into the shadow.
class GutterFinder
{
public:
    // gray: the reduced picture's brightness, CV_8U; quad in its pixels.
    static std::optional<Gutter> find(const cv::Mat& gray, const PageQuad& quad);
};

} // namespace lensel

#endif // LENSEL_GUTTERFINDER_H
