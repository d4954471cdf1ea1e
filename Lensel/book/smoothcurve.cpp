/*
 * Fits a smooth curve y(x) through scattered points and evaluates it. Fitting turns the samples
 * into a small linear system for the spline coefficients, solves it, drops the samples that lie
 * too far off and solves again. Fitting and evaluation both get their weights from the same basis
 * lookup, so coefficients only make sense with the basis they were solved for.
 */
#include "smoothcurve.h"

#include <algorithm>
#include <cmath>

namespace lensel {

// The interval is cut into count - 3 equal pieces, since four functions overlap on each: 13
// functions over 0..100 give a step of 10.
SplineBasis::SplineBasis(double lo, double hi, int count)
    : m_lo(lo)
    , m_step((hi - lo) / std::max(1, count - 3))
    , m_count(std::max(4, count))
{
    // An empty or reversed interval would otherwise make at() divide by zero or run backwards.
    if (!(m_step > 0))
        m_step = 1;
}

int SplineBasis::at(double x, double values[4]) const
{
    const double pos = (x - m_lo) / m_step;
    // The clamp keeps first + 3 a valid index. With 13 functions over 0..100, x = 100 gives pos
    // 10, first 9 and t = 1, so the weights are 0, 1/6, 4/6, 1/6.
    const int first = std::clamp(int(std::floor(pos)), 0, m_count - 4);
    const double t = pos - first;
    const double u = 1 - t;
    values[0] = u * u * u / 6;
    values[1] = (3 * t * t * t - 6 * t * t + 4) / 6;
    values[2] = (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6;
    values[3] = t * t * t / 6;
    return first;
}

namespace {

// Normal equations of a weighted spline fit with a bending penalty, solved.
std::vector<double> solveSpline(const SplineBasis& basis, const std::vector<cv::Point2d>& samples,
                                const std::vector<bool>& use, double bending)
{
    const int n = basis.count();
    cv::Mat a = cv::Mat::zeros(n, n, CV_64F);
    cv::Mat b = cv::Mat::zeros(n, 1, CV_64F);
    double used = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!use[i])
            continue;
        used += 1;
        double v[4];
        const int f = basis.at(samples[i].x, v);
        for (int r = 0; r < 4; ++r) {
            b.at<double>(f + r) += v[r] * samples[i].y;
            for (int c = 0; c < 4; ++c)
                a.at<double>(f + r, f + c) += v[r] * v[c];
        }
    }
    // Scaled by the number of samples used, so the same bending value smooths alike for few
    // samples or many.
    for (int j = 1; j + 1 < n; ++j) {
        const int idx[3] = { j - 1, j, j + 1 };
        const double d[3] = { 1, -2, 1 };
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                a.at<double>(idx[r], idx[c]) += bending * used * d[r] * d[c];
    }
    // Keeps the matrix solvable when some function has no sample under it and bending is 0.
    for (int j = 0; j < n; ++j)
        a.at<double>(j, j) += 1e-9;
    cv::Mat x;
    if (!cv::solve(a, b, x, cv::DECOMP_CHOLESKY))
        cv::solve(a, b, x, cv::DECOMP_SVD);
    return std::vector<double>(x.begin<double>(), x.end<double>());
}

} // namespace

std::optional<SmoothCurve> SmoothCurve::fit(const std::vector<cv::Point2d>& samples, double lo, double hi, int count,
                                            double bending, double keep, std::vector<bool>* inliers)
{
    SmoothCurve curve;
    curve.m_basis = SplineBasis(lo, hi, count);
    if (int(samples.size()) < curve.m_basis.count())
        return std::nullopt;
    std::vector<bool> use(samples.size(), true);
    for (int round = 0; round < 3; ++round) {
        curve.m_coeffs = solveSpline(curve.m_basis, samples, use, bending);
        // Leaves before the samples are judged again, so that use still matches the last solve.
        if (round == 2)
            break;
        std::vector<double> residuals;
        residuals.reserve(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            if (use[i])
                residuals.push_back(std::abs(samples[i].y - curve(samples[i].x)));
        std::nth_element(residuals.begin(), residuals.begin() + long(residuals.size() / 2), residuals.end());
        // The median distance, with a floor so that a perfect fit keeps its samples.
        const double limit = keep * std::max(residuals[residuals.size() / 2] * 1.4826, 1e-3 * (hi - lo));
        size_t kept = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            // Dropped samples are judged too, and may come back.
            use[i] = std::abs(samples[i].y - curve(samples[i].x)) <= limit;
            kept += use[i];
        }
        if (int(kept) < curve.m_basis.count())
            return std::nullopt;
    }
    if (inliers)
        *inliers = use;
    return curve;
}

SmoothCurve SmoothCurve::line(double lo, double hi, double y0, double y1)
{
    // Cubic B-splines reproduce straight lines when each coefficient lies on the line
    // at its function's centre.
    SmoothCurve curve;
    curve.m_basis = SplineBasis(lo, hi, 4);
    const double step = hi > lo ? hi - lo : 1;
    const double centres[4] = { lo - step, lo, lo + step, lo + 2 * step };
    // For y0 = 2 and y1 = 5 the coefficients are -1, 2, 5, 8; at lo that gives (-1 + 4 * 2 + 5) /
    // 6 = 2.
    for (double c : centres)
        curve.m_coeffs.push_back(y0 + (y1 - y0) * (c - lo) / step);
    return curve;
}

double SmoothCurve::operator()(double x) const
{
    if (m_coeffs.empty())
        return 0;
    double v[4];
    const int f = m_basis.at(x, v);
    return v[0] * m_coeffs[size_t(f)] + v[1] * m_coeffs[size_t(f + 1)] + v[2] * m_coeffs[size_t(f + 2)]
        + v[3] * m_coeffs[size_t(f + 3)];
}

} // namespace lensel
