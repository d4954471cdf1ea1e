#ifndef LENSEL_SHEETOUTLINE_H
#define LENSEL_SHEETOUTLINE_H

#include "pageregion.h"

#include <opencv2/core.hpp>

#include <optional>

namespace lensel {

// A page lying on a plain desk that the page detector did not take: curled, its top
// and bottom edges bow, and no straight-sided outline fits it. Found as the one large
// region of paper, clearly lighter than a desk of even colour around it and about as
// solid as a page; its corners are where its outline turns.
class SheetOutline
{
public:
    // gray: the picture reduced by `scale`, CV_8U. The corners in full pixels, or none.
    static std::optional<PageCorners> find(const cv::Mat& gray, double scale);

    // The least share of the picture the sheet covers, and the most.
    static constexpr double minArea = 0.12;
    static constexpr double maxArea = 0.92;
    // Grey levels by which the paper's median is above the desk's.
    static constexpr int minContrast = 60;
};

} // namespace lensel

#endif // LENSEL_SHEETOUTLINE_H
