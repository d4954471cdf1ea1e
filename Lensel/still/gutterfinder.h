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

// Finds the gutter of an open book: across the outline, straightened, a valley of
// darker paper running from top to bottom near the middle, with a margin free of print
// on either side of it and print beyond, and no print across it.
class GutterFinder
{
public:
    // gray: the reduced picture's brightness, CV_8U; quad in its pixels.
    static std::optional<Gutter> find(const cv::Mat& gray, const PageQuad& quad);
};

} // namespace lensel

#endif // LENSEL_GUTTERFINDER_H
