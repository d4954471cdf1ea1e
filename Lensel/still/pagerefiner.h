#ifndef LENSEL_PAGEREFINER_H
#define LENSEL_PAGEREFINER_H

#include "pagequad.h"

#include <opencv2/core.hpp>

namespace lensel {

// Moves an outline found on a reduced copy onto the page's edges in the full picture:
// each side is fitted, to a fraction of a pixel, to the step it lies on, and the
// corners are where the fitted sides meet. Sides along the picture's border stay.
class PageRefiner
{
public:
    // reach: how far, in full pixels, a side may lie off the page's edge.
    static PageQuad refine(const cv::Mat& rgb, const PageQuad& quad, float reach);
    // How far the crop stays inside the fitted edge, in full pixels: the edge's own
    // blur is half desk.
    static constexpr float inset = 1.0f;
};

} // namespace lensel

#endif // LENSEL_PAGEREFINER_H
