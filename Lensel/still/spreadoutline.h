#ifndef LENSEL_SPREADOUTLINE_H
#define LENSEL_SPREADOUTLINE_H

#include "pagequad.h"

#include <opencv2/core.hpp>

#include <array>
#include <optional>

namespace lensel {

// The outline of an open book's two pages, found from its gutter outwards: along each
// row the paper is followed from the fold to where it ends on either side, along each
// column from the middle up and down, and a straight side fitted to each set of ends
// (the picture's border where the paper runs out of it).
class SpreadOutline
{
public:
    struct Found
    {
        PageQuad quad;
        float share = 0; // of the paper's ends that lie on the fitted sides, 0..1
    };
    // rgb: the reduced picture, CV_8UC3; gutter: the fold's top and bottom end in it.
    // filled: the share of the rows along which the paper ran out of the picture on both
    // sides (a book that fills the view), set whether or not an outline is found.
    static std::optional<Found> find(const cv::Mat& rgb, const std::array<cv::Point2f, 2>& gutter, float& filled);
};

} // namespace lensel

#endif // LENSEL_SPREADOUTLINE_H
