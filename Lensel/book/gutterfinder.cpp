#include "gutterfinder.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace lensel {

namespace {

// A line down the spread from (top.x, top.y) to (bottom.x, bottom.y) in reduced pixels:
// the share of its rows where print lies on it (or a pixel beside it), and how light it
// is there on average.
struct Crossing
{
    double ink = 1;
    double light = 255;
};

Crossing cross(const cv::Mat& ink, const cv::Mat& gray, cv::Point2d top, cv::Point2d bottom)
{
    Crossing c;
    const int y0 = std::max(0, int(std::ceil(top.y))), y1 = std::min(ink.rows - 1, int(std::floor(bottom.y)));
    if (y1 - y0 < 10)
        return c;
    // A long unbroken run of dark down the line is the fold's crease, not print (a line
    // of print is a few rows high): it does not count.
    const int crease = std::max(12, (y1 - y0) / 25);
    int rows = 0, inked = 0, run = 0;
    double light = 0;
    for (int y = y0; y <= y1; y += 2) {
        const double x = top.x + (bottom.x - top.x) * (y - top.y) / (bottom.y - top.y);
        const int xi = int(std::lround(x));
        if (xi < 2 || xi >= ink.cols - 2)
            continue;
        const uchar* row = ink.ptr<uchar>(y);
        ++rows;
        if ((row[xi - 2] | row[xi - 1] | row[xi] | row[xi + 1] | row[xi + 2]) != 0) {
            ++run;
        } else {
            if (2 * run < crease)
                inked += run;
            run = 0;
        }
        light += gray.at<uchar>(y, xi);
    }
    if (2 * run < crease)
        inked += run;
    if (rows == 0)
        return c;
    c.ink = double(inked) / rows;
    c.light = light / rows;
    return c;
}

// Where a straight side crosses a row.
double xAt(const cv::Point2d& a, const cv::Point2d& b, double y)
{
    return std::abs(b.y - a.y) < 1e-6 ? a.x : a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
}

// Where the line through p and q meets the line through a and b.
cv::Point2d meet(cv::Point2d p, cv::Point2d q, cv::Point2d a, cv::Point2d b)
{
    const cv::Point2d r = q - p, s = b - a;
    const double d = r.x * s.y - r.y * s.x;
    if (std::abs(d) < 1e-9)
        return p;
    const double t = ((a.x - p.x) * s.y - (a.y - p.y) * s.x) / d;
    return p + r * t;
}

// Print on one side of a line, within a band of the given width: the share of inked
// pixels.
double printBeside(const cv::Mat& ink, cv::Point2d top, cv::Point2d bottom, double from, double to)
{
    int n = 0, inked = 0;
    for (int y = std::max(0, int(top.y)); y <= std::min(ink.rows - 1, int(bottom.y)); y += 3) {
        const double x = top.x + (bottom.x - top.x) * (y - top.y) / std::max(1.0, bottom.y - top.y);
        for (int xi = int(x + from); xi < int(x + to); xi += 2) {
            if (xi < 0 || xi >= ink.cols)
                continue;
            ++n;
            inked += ink.at<uchar>(y, xi) != 0;
        }
    }
    return n ? double(inked) / n : 0;
}

} // namespace

std::optional<Gutter> GutterFinder::refine(const cv::Mat& gray, double scale, const PageCorners& outline,
                                           const std::optional<Gutter>& rough)
{
    const cv::Point2d tl(outline[0] * float(scale)), tr(outline[1] * float(scale)), br(outline[2] * float(scale)),
        bl(outline[3] * float(scale));
    const double width = 0.5 * (cv::norm(tr - tl) + cv::norm(br - bl));
    const double height = 0.5 * (cv::norm(bl - tl) + cv::norm(br - tr));
    if (width < 40 || height < 40)
        return rough;
    // A wide single page is looked at for a fold only when it is clearly wider than high.
    if (!rough && width < 1.15 * height)
        return rough;

    std::vector<cv::Point> polygon { tl, tr, br, bl };
    cv::Mat inside = cv::Mat::zeros(gray.size(), CV_8U);
    cv::fillConvexPoly(inside, polygon, cv::Scalar(255));
    // Print: thin strokes darker than what is just around them. The fold's shade is
    // wider than a stroke and is no print.
    const int k = std::max(5, int(width / 180) | 1);
    cv::Mat ink;
    cv::morphologyEx(gray, ink, cv::MORPH_BLACKHAT, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
    ink = (ink > 28) & inside;

    // The line's ends on the spread's top and bottom sides, searched across the reach
    // around the rough gutter (or the middle).
    cv::Point2d roughTop, roughBottom;
    if (rough) {
        roughTop = cv::Point2d(rough->top * float(scale));
        roughBottom = cv::Point2d(rough->bottom * float(scale));
    } else {
        roughTop = 0.5 * (tl + tr);
        roughBottom = 0.5 * (bl + br);
    }
    const double span = (rough ? reach : 0.1) * width;
    const int steps = std::max(4, int(span / 2));
    Crossing best;
    cv::Point2d bestTop = roughTop, bestBottom = roughBottom;
    const cv::Point2d along = (tr - tl) * (1.0 / std::max(1.0, cv::norm(tr - tl)));
    const cv::Point2d alongBottom = (br - bl) * (1.0 / std::max(1.0, cv::norm(br - bl)));
    for (int i = -steps; i <= steps; ++i) {
        const cv::Point2d top = roughTop + along * (span * i / steps);
        for (int j = -steps; j <= steps; ++j) {
            // About as upright as the detector's: a fold does not lean across the spread.
            if (std::abs(i - j) * span / steps > maxLean * width)
                continue;
            const cv::Point2d bottom = roughBottom + alongBottom * (span * j / steps);
            const Crossing c = cross(ink, gray, top, bottom);
            // Less print crossed wins; of about as little, the darker (the fold's shade).
            if (c.ink < best.ink - 0.005 || (c.ink <= best.ink + 0.005 && c.light < best.light)) {
                best = c;
                bestTop = top;
                bestBottom = bottom;
            }
        }
    }
    const Crossing before = cross(ink, gray, roughTop, roughBottom);
    if (rough) {
        // The detector's line kept unless it crosses print the found one avoids.
        if (!(before.ink > 0.03 && best.ink < 0.5 * before.ink))
            return rough;
    } else {
        // A fold of a spread: a clean band with print on both sides, the two sides'
        // print alike.
        const double side = 0.15 * width;
        const double left = printBeside(ink, bestTop, bestBottom, -side, -0.02 * width);
        const double right = printBeside(ink, bestTop, bestBottom, 0.02 * width, side);
        if (best.ink > 0.02 || std::min(left, right) < 0.04 || std::min(left, right) < 0.3 * std::max(left, right))
            return rough;
    }
    // The ends: at the detector's ends' height (where the fold meets the spread's
    // edges), or where the line meets the outline's top and bottom sides.
    cv::Point2d top = meet(bestTop, bestBottom, tl, tr);
    cv::Point2d bottom = meet(bestTop, bestBottom, bl, br);
    if (rough) {
        top = cv::Point2d(xAt(bestTop, bestBottom, roughTop.y), roughTop.y);
        bottom = cv::Point2d(xAt(bestTop, bestBottom, roughBottom.y), roughBottom.y);
    }
    return Gutter { cv::Point2f(float(top.x / scale), float(top.y / scale)),
                    cv::Point2f(float(bottom.x / scale), float(bottom.y / scale)) };
}

} // namespace lensel
