#ifndef LENSEL_PAGEEDGES_H
#define LENSEL_PAGEEDGES_H

#include "pagecanvas.h"

#include <opencv2/core.hpp>

#include <vector>

namespace lensel {

// The curved edges of a page mapped upright (PageCanvas): a curved page's edges bow off
// its outline's sides, in or out.
class PageEdges
{
public:
    enum Side
    {
        Top,
        Right,
        Bottom,
        Left
    };

    // The edge along one side: for every column (row) of the side, searched from `reach`
    // of the page's height (width) beyond the side to as far inside it, the first place
    // where the paper begins (the paper region, else a step up onto paper-bright grey),
    // on the step's peak; then a smooth curve fitted. Its points (x, y) in canvas pixels
    // where the edge was seen, ordered along the side; empty when no edge runs along
    // most of the side.
    static std::vector<cv::Point2d> find(const PageCanvas& canvas, Side side, double reach);

    // Columns (rows) that must show the edge, as a share of the side.
    static constexpr double minSeen = 0.45;
    // An edge that ends this near an outline's corner (a share of the page's height
    // across the side) ends at it.
    static constexpr double cornerReach = 0.03;
};

} // namespace lensel

#endif // LENSEL_PAGEEDGES_H
