#ifndef LENSEL_BOOKSTILL_H
#define LENSEL_BOOKSTILL_H

#include "pageregion.h"
#include "pagesurface.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace lensel {

// What lies under the camera in book mode: an outline (a spread's, or a single page's)
// and, for a spread, where it folds. No outline: nothing was found.
struct BookLayout
{
    std::optional<PageCorners> outline;
    std::optional<Gutter> gutter;
};

// A still in book mode: a spread becomes its left page and its right page, each cut at
// the gutter and its own edges and flattened; a single page becomes one flat page.
class BookStill
{
public:
    struct Page
    {
        cv::Mat picture; // CV_8UC3, R, G, B
        PageRegion region;
        std::optional<PageSurface> surface; // none for the whole picture kept as it is
    };

    // rgb: the picture turned upright (the spread's gutter runs down it). Without an
    // outline, the one page is the whole picture as it is.
    static std::vector<Page> pages(const cv::Mat& rgb, const BookLayout& layout, bool removeFingers);

    // Pages side by side, in order, on the first page's paper colour where one is
    // shorter: a book capture into one file. The pages are all of one type.
    static cv::Mat sideBySide(const std::vector<cv::Mat>& pages);

    // Longest side of the reduced copy the pages are analysed on.
    static constexpr int workSize = 1600;
};

} // namespace lensel

#endif // LENSEL_BOOKSTILL_H
