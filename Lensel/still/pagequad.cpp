/*
 * Puts four loose points into page order and measures, scales and compares the outlines they form;
 * also fits lines to edge points and crosses them. Outlines are read as a ring: indices wrap
 * modulo 4, so side i runs from corner i to corner i + 1, and the area and convexity sums hold
 * only for corners in ring order. Lines carry a unit direction, which lets a plain cross product
 * serve as a distance in pixels. No state is kept between calls.
 */
#include "pagequad.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace lensel::quadgeometry {

// Needs four points: the centre weighs each by a quarter and four elements are read at the end.
// With y downwards a growing atan2 runs clockwise, so a square from (0,0) to (10,10) gives -135,
// -45, 45 and 135 degrees: top-left, top-right, bottom-right, bottom-left.
PageQuad ordered(std::vector<cv::Point2f> pts)
{
    // Clockwise on screen around the centre (y grows downwards), starting at the corner
    // nearest the top-left.
    cv::Point2f c(0.f, 0.f);
    for (const cv::Point2f& p : pts)
        c += p * 0.25f;
    std::sort(pts.begin(), pts.end(), [c](const cv::Point2f& a, const cv::Point2f& b) {
        return std::atan2(a.y - c.y, a.x - c.x) < std::atan2(b.y - c.y, b.x - c.x);
    });
    // Rotating keeps the ring order made by the sort. On a tie in x + y the point with the smaller
    // angle comes first.
    const auto first = std::min_element(
        pts.begin(), pts.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x + a.y < b.x + b.y; });
    std::rotate(pts.begin(), first, pts.end());
    return { pts[0], pts[1], pts[2], pts[3] };
}

double area(const PageQuad& q)
{
    double twice = 0;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2f& a = q[i];
        const cv::Point2f& b = q[(i + 1) % 4];
        // Shoelace sum: a 10 by 10 square adds up to 200, halved to 100. Its sign tells the
        // direction of travel, which the absolute value drops.
        twice += double(a.x) * b.y - double(b.x) * a.y;
    }
    return std::abs(twice) / 2;
}

bool convex(const PageQuad& q)
{
    int sign = 0;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2f e1 = q[(i + 1) % 4] - q[i];
        const cv::Point2f e2 = q[(i + 2) % 4] - q[(i + 1) % 4];
        const double cross = double(e1.x) * e2.y - double(e1.y) * e2.x;
        const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        // Three corners in line, or two equal neighbours, give a zero cross product and count as
        // not convex. An outline that crosses itself turns both ways and fails on the sign.
        if (s == 0 || (sign != 0 && s != sign))
            return false;
        sign = s;
    }
    return true;
}

bool intersect(const Line2f& a, const Line2f& b, cv::Point2f& at)
{
    const double den = double(a.direction.x) * b.direction.y - double(a.direction.y) * b.direction.x;
    // For unit directions den is the sine of the angle between the lines, so the limit is about
    // 0.06 degrees. The output point is left untouched on false.
    if (std::abs(den) < 1e-3)
        return false;
    const cv::Point2f d = b.point - a.point;
    const double t = (double(d.x) * b.direction.y - double(d.y) * b.direction.x) / den;
    at = cv::Point2f(float(a.point.x + t * a.direction.x), float(a.point.y + t * a.direction.y));
    return true;
}

double smallestAngle(const PageQuad& q)
{
    double smallest = 180;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2f u = q[(i + 3) % 4] - q[i];
        const cv::Point2f v = q[(i + 1) % 4] - q[i];
        const double nu = std::hypot(u.x, u.y);
        const double nv = std::hypot(v.x, v.y);
        // A collapsed side has no angle; returning 0 makes such an outline fail a minimum-angle
        // test instead of dividing by zero.
        if (nu < 1e-6 || nv < 1e-6)
            return 0;
        // Rounding can push the cosine just past 1, where acos would give NaN.
        const double c = std::clamp((double(u.x) * v.x + double(u.y) * v.y) / (nu * nv), -1.0, 1.0);
        smallest = std::min(smallest, std::acos(c) * 180.0 / CV_PI);
    }
    return smallest;
}

PageQuad scaled(const PageQuad& q, double factor)
{
    PageQuad out;
    // Pixel centres sit at whole numbers, hence the half-pixel shift: at factor 2, x = 0 becomes
    // 0.5, midway between the two pixels that replace it.
    for (size_t i = 0; i < 4; ++i)
        out[i] = cv::Point2f(float((q[i].x + 0.5) * factor - 0.5), float((q[i].y + 0.5) * factor - 0.5));
    return out;
}

bool encloses(const PageQuad& outer, const PageQuad& inner)
{
    const std::vector<cv::Point2f> a(outer.begin(), outer.end());
    const std::vector<cv::Point2f> b(inner.begin(), inner.end());
    std::vector<cv::Point2f> common;
    // The last argument makes a quad lying wholly inside the other count as shared area.
    const float shared = cv::intersectConvexConvex(a, b, common, true);
    return shared >= 0.9 * area(inner);
}

bool fitLine(const std::vector<cv::Point2f>& pts, Line2f& line)
{
    if (pts.size() < 2)
        return false;
    double mx = 0, my = 0;
    for (const cv::Point2f& p : pts) {
        mx += p.x;
        my += p.y;
    }
    mx /= double(pts.size());
    my /= double(pts.size());
    // Spread about the mean, measured across the line, so upright sides fit as well as level ones.
    // Points on y = x give sxx = syy and a positive sxy, hence half of 90 degrees.
    double sxx = 0, sxy = 0, syy = 0;
    for (const cv::Point2f& p : pts) {
        const double dx = p.x - mx, dy = p.y - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    // The direction of largest spread.
    const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    line.point = cv::Point2f(float(mx), float(my));
    line.direction = cv::Point2f(float(std::cos(angle)), float(std::sin(angle)));
    // Points that all coincide have no direction; line has been written by then, so callers must
    // heed the result.
    return sxx + syy > 0;
}

bool fitLineRobust(const std::vector<cv::Point2f>& pts, float keep, size_t minPoints, Line2f& line)
{
    if (pts.size() < std::max<size_t>(2, minPoints) || !fitLine(pts, line))
        return false;
    std::vector<cv::Point2f> near;
    near.reserve(pts.size());
    // With keep 1.5 the passes reach 4.5 and then 1.5 pixels. Both test all the points, so one
    // dropped by the first pass can return once the line has moved.
    for (float reach : { 3 * keep, keep }) {
        near.clear();
        for (const cv::Point2f& p : pts) {
            const cv::Point2f r = p - line.point;
            if (std::abs(r.x * line.direction.y - r.y * line.direction.x) <= reach)
                near.push_back(p);
        }
        if (near.size() < std::max<size_t>(2, minPoints) || !fitLine(near, line))
            return false;
    }
    return true;
}

float cornerDistance(const PageQuad& a, const PageQuad& b)
{
    float d = 0;
    for (size_t i = 0; i < 4; ++i)
        d = std::max(d, float(std::hypot(a[i].x - b[i].x, a[i].y - b[i].y)));
    return d;
}

} // namespace lensel::quadgeometry
