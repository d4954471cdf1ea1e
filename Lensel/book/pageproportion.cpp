#include "pageproportion.h"

#include <cmath>

namespace lensel {

std::optional<double> rectangleProportion(const PageCorners& quad, const cv::Point2d& principal, double focalGuess)
{
    // Corners as in the paper: m1 top-left, m2 top-right, m3 bottom-left, m4 bottom-right,
    // relative to the principal point.
    const auto h = [&](const cv::Point2f& p) { return cv::Vec3d(p.x - principal.x, p.y - principal.y, 1); };
    const cv::Vec3d m1 = h(quad[0]), m2 = h(quad[1]), m3 = h(quad[3]), m4 = h(quad[2]);
    const double d2 = m2.cross(m4).dot(m3), d3 = m3.cross(m4).dot(m2);
    if (std::abs(d2) < 1e-9 || std::abs(d3) < 1e-9)
        return std::nullopt;
    const double k2 = m1.cross(m4).dot(m3) / d2;
    const double k3 = m1.cross(m4).dot(m2) / d3;
    const cv::Vec3d n2 = k2 * m2 - m1, n3 = k3 * m3 - m1;
    const double diagonal = cv::norm(m4 - m1);
    // The focal length from the two vanishing points; where a pair of sides is (about)
    // parallel in the picture it is not told, and the usual one is taken.
    double f2 = 0;
    const double scale = std::max(cv::norm(n2), cv::norm(n3));
    if (std::abs(n2[2]) >= 1e-4 * scale && std::abs(n3[2]) >= 1e-4 * scale)
        f2 = -(n2[0] * n3[0] + n2[1] * n3[1]) / (n2[2] * n3[2]);
    if (!(f2 > 0) || f2 < 0.04 * diagonal * diagonal || f2 > 400 * diagonal * diagonal) {
        if (!(focalGuess > 0))
            return std::nullopt;
        f2 = focalGuess * focalGuess;
    }
    // Lengths under the camera's inverse: n^T (A A^T)^-1 n, with the principal point at 0.
    const auto length2 = [&](const cv::Vec3d& n) { return (n[0] * n[0] + n[1] * n[1]) / f2 + n[2] * n[2]; };
    const double proportion = std::sqrt(length2(n2) / length2(n3));
    if (!std::isfinite(proportion))
        return std::nullopt;
    return proportion;
}

} // namespace lensel
