#ifndef LENSEL_GUTTERFINDER_H
#define LENSEL_GUTTERFINDER_H

#include "pageregion.h"

#include <opencv2/core.hpp>

#include <optional>

namespace lensel {

// Where an open book folds, looked at closely: the straight line across the spread that
// crosses the least print (the gutter runs between the two pages' print), the darkest
// of those (the fold's shadow). Near the detector's gutter, it puts the split where the
// print says; on a spread the detector took for one wide page, it finds the fold when
// print lies on both sides of a clean band near the middle.
class GutterFinder
{
public:
    // gray: the picture reduced by `scale`, CV_8U; outline and gutter in full pixels.
    // The gutter to split at: `rough` moved onto the print's own gap, or kept; without
    // `rough`, a fold found near the middle of a landscape outline, or none.
    static std::optional<Gutter> refine(const cv::Mat& gray, double scale, const PageCorners& outline,
                                        const std::optional<Gutter>& rough);

    // How far from the detector's gutter the fold is looked for: a share of the
    // spread's width, at either end.
    static constexpr double reach = 0.06;
    // How much more the found line may lean than the detector's, end to end: a share of
    // the spread's width.
    static constexpr double maxLean = 0.025;
};

} // namespace lensel

#endif // LENSEL_GUTTERFINDER_H
