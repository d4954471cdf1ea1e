#ifndef LENSEL_INKSPACING_H
#define LENSEL_INKSPACING_H

#include <opencv2/core.hpp>

#include <vector>

namespace lensel {

// How closely print is set across a flat page. Where the page turns away from the
// camera (into the gutter, round a curl) it is seen squeezed: its strokes come closer.
// Type is set evenly, so spreading the strokes evenly undoes the squeeze.
class InkSpacing
{
public:
    struct Spread
    {
        std::vector<double> across; // s of the page for equally spaced flat positions 0..1
        double widthFactor = 1; // how much wider the page is than seen
    };

    // ink: CV_8U, 255 for ink, the page flat (text lines level). lines: their centre
    // points, one per column, in its pixels. Nothing in `across` when the print is too
    // thin to tell.
    static Spread even(const cv::Mat& ink, const std::vector<std::vector<cv::Point2f>>& lines);

    static constexpr int bins = 32;
    static constexpr int samples = 257;
    // The most the spread may squeeze or stretch one place against another.
    static constexpr double maxRatio = 8;
    // Less unevenness than this is left alone.
    static constexpr double minSqueeze = 1.25;
};

} // namespace lensel

#endif // LENSEL_INKSPACING_H
