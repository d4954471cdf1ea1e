#ifndef LENSEL_DISPARITYFIELD_H
#define LENSEL_DISPARITYFIELD_H

#include "smoothcurve.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace lensel {

// A curve seen on a page that is straight on the flat page: a text line or an edge. Its
// points are (a, b) in the page's coordinates scaled to 0..1: a along the curve, b where
// it is seen across it (for a text line: a across the page, b down it).
struct LevelCurve
{
    std::vector<cv::Point2d> points;
    std::optional<double> level; // where it lies on the flat page, when known (an edge)
    double weight = 1; // per point
};

// How far a page's flat lines are seen from straight: the flat line at level b is seen
// at b + D(a, b). Cubic B-splines along a and along b, fitted by least squares to curves
// whose flat level is known (edges) or not (text lines), with bending penalties in both
// directions and a small pull towards no disparity at all (which also settles what the
// curves of unknown level leave open). A strong bending penalty along b leaves the
// field straight between the curves, for a page with few lines.
class DisparityField
{
public:
    struct Settings
    {
        int along = 16; // functions along a
        int across = 5; // functions along b
        double bendAlong = 0.001; // per unit of total point weight
        double bendAcross = 0.001;
        double pull = 1e-6; // on every coefficient
    };

    DisparityField() = default;

    // Each curve's root-mean-square distance from the fitted field goes into rms when
    // given. An empty field (no disparity) for no points.
    static DisparityField fit(const std::vector<LevelCurve>& curves, const Settings& settings,
                              std::vector<double>* rms = nullptr);

    double operator()(double a, double b) const;
    bool empty() const { return m_coeffs.empty(); }

    // Bending along b for a page of few lines: straight between its curves.
    static constexpr double stiff = 50;

private:
    SplineBasis m_along;
    SplineBasis m_across;
    std::vector<double> m_coeffs; // along x across
};

} // namespace lensel

#endif // LENSEL_DISPARITYFIELD_H
