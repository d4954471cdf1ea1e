#include "pageedges.h"

#include "smoothcurve.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace lensel {

namespace {

// The canvas turned so that the side asked for is on top, and the way back.
struct Turned
{
    cv::Mat smooth, inside, paper;
    cv::Rect page;
    PageEdges::Side side;
    cv::Size original;

    cv::Point2d back(double x, double y) const
    {
        switch (side) {
        case PageEdges::Top:
            return { x, y };
        case PageEdges::Bottom:
            return { x, original.height - 1 - y };
        case PageEdges::Left:
            return { y, x };
        case PageEdges::Right:
            return { original.width - 1 - y, x };
        }
        return { x, y };
    }
};

void turnMat(const cv::Mat& in, cv::Mat& out, PageEdges::Side side)
{
    switch (side) {
    case PageEdges::Top:
        out = in;
        break;
    case PageEdges::Bottom:
        cv::flip(in, out, 0);
        break;
    case PageEdges::Left:
        cv::transpose(in, out);
        break;
    case PageEdges::Right:
        // Transposed, then upside down: the right side comes on top.
        cv::transpose(in, out);
        cv::flip(out, out, 0);
        break;
    }
}

Turned turn(const PageCanvas& c, PageEdges::Side side)
{
    Turned t;
    t.side = side;
    t.original = c.smooth.size();
    turnMat(c.smooth, t.smooth, side);
    turnMat(c.inside, t.inside, side);
    turnMat(c.paper, t.paper, side);
    const cv::Rect& p = c.page;
    switch (side) {
    case PageEdges::Top:
        t.page = p;
        break;
    case PageEdges::Bottom:
        t.page = cv::Rect(p.x, c.smooth.rows - p.y - p.height, p.width, p.height);
        break;
    case PageEdges::Left:
        t.page = cv::Rect(p.y, p.x, p.height, p.width);
        break;
    case PageEdges::Right:
        t.page = cv::Rect(p.y, c.smooth.cols - p.x - p.width, p.height, p.width);
        break;
    }
    return t;
}

} // namespace

std::vector<cv::Point2d> PageEdges::find(const PageCanvas& canvas, Side side, double reach)
{
    const Turned t = turn(canvas, side);
    const cv::Rect& page = t.page;
    // Columns averaged over a few pixels: print inside the page makes no edge there.
    cv::Mat across;
    cv::blur(t.smooth, across, cv::Size(7, 1));
    const int from = std::max(10, page.y - int(reach * page.height));
    const int to = std::min(across.rows - 11, page.y + int(reach * page.height));
    const double paper = canvas.paperLevel;
    const double minStep = std::max(12.0, 0.12 * paper);
    auto step = [&](int y, int x) { return double(across.at<uchar>(y + 2, x)) - across.at<uchar>(y - 2, x); };
    // Paper for a while inside, no paper just beyond.
    auto ontoPaper = [&](int y, int x) {
        return step(y, x) >= minStep && across.at<uchar>(y + 4, x) >= 0.75 * paper
            && across.at<uchar>(y + 8, x) >= 0.75 * paper && across.at<uchar>(y - 4, x) <= 0.8 * paper;
    };
    auto peak = [&](int y, int x) {
        while (y + 1 <= to + 3 && step(y + 1, x) >= step(y, x))
            ++y;
        while (y - 1 >= from - 3 && step(y - 1, x) > step(y, x))
            --y;
        return y;
    };

    std::vector<cv::Point2d> seen;
    int columns = 0;
    const int x0 = std::max(3, page.x + 2);
    const int x1 = std::min(across.cols - 3, page.x + page.width - 2);
    for (int x = x0; x < x1; x += 2) {
        ++columns;
        int at = -1;
        for (int y = from; y <= to && at < 0; ++y) {
            if (!t.inside.at<uchar>(y - 4, x) || !t.inside.at<uchar>(y + 8, x))
                continue;
            // The paper region begins here and goes on: the edge is the step next to it.
            if (t.paper.at<uchar>(y, x) && t.paper.at<uchar>(y + 6, x)) {
                const int p = peak(std::max(from, y - 3), x);
                if (std::abs(p - y) <= 6 && step(p, x) >= 0.5 * minStep)
                    at = p;
                else
                    break; // paper without a step: no edge to put a point on
            } else if (ontoPaper(y, x)) {
                at = peak(y, x);
            }
        }
        if (at < 0)
            continue;
        // To a fraction of a pixel: the middle of the step's peak.
        const double l = step(at - 1, x);
        const double c = step(at, x);
        const double r = step(at + 1, x);
        const double denom = l - 2 * c + r;
        const double off = std::abs(denom) > 1e-6 ? std::clamp(0.5 * (l - r) / denom, -0.5, 0.5) : 0.0;
        seen.emplace_back(x, at + off);
    }
    if (columns == 0 || double(seen.size()) < minSeen * columns)
        return {};
    std::vector<bool> inliers;
    std::optional<SmoothCurve> curve = SmoothCurve::fit(seen, page.x, page.x + page.width, 14, 0.002, 2.5, &inliers);
    if (!curve)
        return {};
    // The outline's corners hold the ends where the curve comes near them: close to a
    // corner the edge bends fastest and is seen least (the other side's shade is there).
    const size_t measured = seen.size();
    for (const int x : { page.x, page.x + page.width })
        if (std::abs((*curve)(x)-page.y) < cornerReach * page.height)
            seen.insert(seen.end(), 8, cv::Point2d(x, page.y));
    if (seen.size() > measured) {
        curve = SmoothCurve::fit(seen, page.x, page.x + page.width, 14, 0.002, 2.5, &inliers);
        if (!curve)
            return {};
    }
    std::vector<cv::Point2d> points;
    for (size_t i = 0; i < measured; ++i)
        if (inliers[i])
            points.push_back(t.back(seen[i].x, (*curve)(seen[i].x)));
    if (double(points.size()) < minSeen * columns)
        return {};
    return points;
}

} // namespace lensel
