#ifndef LENSEL_SMOOTHCURVE_H
#define LENSEL_SMOOTHCURVE_H

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace lensel {

// Uniform cubic B-splines on an interval: smooth enough for a page's bend, local enough
// for the steep dive of a page into the gutter.
class SplineBasis
{
public:
    SplineBasis() = default;
    // count >= 4 functions over [lo, hi].
    SplineBasis(double lo, double hi, int count);

    int count() const { return m_count; }
    // The four functions that are not zero at x: returns the first one's index and
    // writes their values. Beyond the interval, its end pieces go on as polynomials.
    int at(double x, double values[4]) const;

private:
    double m_lo = 0;
    double m_step = 1;
    int m_count = 4;
};

// A smooth function y(x) fitted to noisy samples.
class SmoothCurve
{
public:
    SmoothCurve() = default;

    // Least squares with a bending penalty (on the second differences of the
    // coefficients, per sample), then fitted again without the samples further than `keep` times the
    // typical distance from it, twice. Empty for fewer samples than functions. inliers,
    // when given, tells which samples the last fit used.
    static std::optional<SmoothCurve> fit(const std::vector<cv::Point2d>& samples, double lo, double hi, int count,
                                          double bending, double keep = 3.0, std::vector<bool>* inliers = nullptr);
    // A straight line, for a side with nothing to fit.
    static SmoothCurve line(double lo, double hi, double y0, double y1);

    double operator()(double x) const;

private:
    SplineBasis m_basis;
    std::vector<double> m_coeffs;
};

} // namespace lensel

#endif // LENSEL_SMOOTHCURVE_H
