/*
 * Samples brightness across each side of an outline, finds the strongest step in each sample and
 * fits a line through those steps. The fitted lines are crossed to give new corners, and the whole
 * is done twice, the second time from the improved corners with a short reach. A side without a
 * convincing fit keeps its old line, so one poor edge does not spoil the others. The outward
 * direction relies on corners that run clockwise on screen.
 */
#include "pagerefiner.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {

// Pixels from the picture's border within which a side counts as lying on it.
constexpr float kBorder = 3.f;

// Bilinear brightness, with red expected as the first channel. Coordinates outside the picture are
// clamped, so a profile running over the border goes flat there and shows no false step.
float grayAt(const cv::Mat& rgb, float x, float y)
{
    x = std::clamp(x, 0.f, float(rgb.cols - 1) - 0.001f);
    y = std::clamp(y, 0.f, float(rgb.rows - 1) - 0.001f);
    const int x0 = int(x), y0 = int(y);
    const float fx = x - float(x0), fy = y - float(y0);
    const auto* r0 = rgb.ptr<cv::Vec3b>(y0) + x0;
    const auto* r1 = rgb.ptr<cv::Vec3b>(std::min(y0 + 1, rgb.rows - 1)) + x0;
    const int dx = x0 + 1 < rgb.cols ? 1 : 0;
    auto g = [](const cv::Vec3b& v) { return 0.299f * v[0] + 0.587f * v[1] + 0.114f * v[2]; };
    const float top = g(r0[0]) * (1 - fx) + g(r0[dx]) * fx;
    const float bottom = g(r1[0]) * (1 - fx) + g(r1[dx]) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Both ends must be near the same border; a side that merely touches two different borders is
// still fitted.
bool onBorder(cv::Point2f a, cv::Point2f b, cv::Size size)
{
    const float w = float(size.width - 1), h = float(size.height - 1);
    return (a.x <= kBorder && b.x <= kBorder) || (a.y <= kBorder && b.y <= kBorder)
        || (a.x >= w - kBorder && b.x >= w - kBorder) || (a.y >= h - kBorder && b.y >= h - kBorder);
}

// The line the step under the side a->b follows, or the side itself.
Line2f fitSide(const cv::Mat& rgb, cv::Point2f a, cv::Point2f b, float reach)
{
    const cv::Point2f d = b - a;
    const float length = std::hypot(d.x, d.y);
    // The floor avoids a division by zero when both corners coincide; the length test below then
    // returns before the direction is used for sampling.
    const cv::Point2f u = d / std::max(length, 1e-3f);
    const Line2f unchanged { a, u };
    if (length < 8.f || onBorder(a, b, rgb.size()))
        return unchanged;
    // For a clockwise outline this points away from the page: the top side runs along (1, 0),
    // which gives (0, -1), upwards.
    const cv::Point2f outward(u.y, -u.x);
    const int samples = std::clamp(int(length / 6.f), 16, 160);
    const int steps = int(std::ceil(reach));
    std::vector<float> profile(size_t(2 * steps + 1));
    std::vector<float> slope(profile.size());
    struct Hit
    {
        cv::Point2f at;
        float step;
    };
    std::vector<Hit> hits;
    hits.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i) {
        // Samples stay between 8 and 92 percent of the side, since near a corner the neighbouring
        // side's step would be picked up.
        const float t = 0.08f + 0.84f * (float(i) + 0.5f) / float(samples);
        const cv::Point2f p = a + d * t;
        for (int k = -steps; k <= steps; ++k) {
            const cv::Point2f q = p + outward * float(k);
            profile[size_t(k + steps)] = grayAt(rgb, q.x, q.y);
        }
        float best = 0;
        int bestK = 0;
        for (size_t k = 2; k + 2 < profile.size(); ++k) {
            // Smoothed slope in grey levels per pixel: a ramp rising by 1 gives (2 + 0.5 * 4) / 4
            // = 1. It reads two values either way, hence the loop's bounds.
            slope[k] = (profile[k + 1] - profile[k - 1] + 0.5f * (profile[k + 2] - profile[k - 2])) / 4.f;
            if (std::abs(slope[k]) > std::abs(best)) {
                best = slope[k];
                bestK = int(k);
            }
        }
        if (bestK < 3 || bestK + 3 > int(profile.size()) || std::abs(best) < 2.f)
            continue;
        // The top of the slope to a fraction of a pixel.
        const float l = std::abs(slope[size_t(bestK - 1)]), c = std::abs(best), r = std::abs(slope[size_t(bestK + 1)]);
        // Vertex of the parabola through three slopes: 4, 6, 5 give den = -3 and an offset of 0.17
        // towards the larger neighbour.
        const float den = l - 2 * c + r;
        const float offset = den < 0 ? std::clamp(0.5f * (l - r) / den, -0.5f, 0.5f) : 0.f;
        hits.push_back({ p + outward * (float(bestK - steps) + offset), best });
    }
    // One step all along: the page's edge is lighter (or darker) than the desk on its
    // whole length; other steps (shadows, print) have either sign.
    int positive = 0;
    for (const Hit& h : hits)
        positive += h.step > 0;
    // The majority decides whether the picture gets lighter or darker going outwards; a tie counts
    // as lighter.
    const bool sign = positive * 2 >= int(hits.size());
    std::vector<cv::Point2f> pts;
    for (const Hit& h : hits)
        if ((h.step > 0) == sign)
            pts.push_back(h.at);
    // A side of 300 pixels has 50 samples and needs 16 agreeing steps.
    if (pts.size() < size_t(samples) / 3)
        return unchanged;
    Line2f line;
    if (!quadgeometry::fitLineRobust(pts, 1.5f, size_t(samples) / 3, line))
        return unchanged;
    // A fitted line may point either way; it must run from a to b for the angle test and the
    // inward shift below.
    if (line.direction.dot(u) < 0)
        line.direction = -line.direction;
    // Never turn a side far: a fit that does has found another edge.
    if (line.direction.dot(u) < std::cos(float(CV_PI) / 60.f))
        return unchanged;
    // Moves the fitted line towards the page. Sides returned unchanged are not shifted.
    const cv::Point2f normal(line.direction.y, -line.direction.x);
    line.point -= normal * PageRefiner::inset;
    return line;
}

} // namespace

PageQuad PageRefiner::refine(const cv::Mat& rgb, const PageQuad& quad, float reach)
{
    PageQuad q = quad;
    // The first round covers the full error of the outline, the second settles within 3 pixels,
    // where fewer foreign steps are in reach.
    for (float r : { reach, 3.f }) {
        Line2f sides[4];
        for (size_t i = 0; i < 4; ++i)
            sides[i] = fitSide(rgb, q[i], q[(i + 1) % 4], r);
        PageQuad next;
        bool ok = true;
        // Corner i is where side i - 1 meets side i; corner 0 joins the left side (3) and the top
        // side (0).
        for (size_t i = 0; i < 4 && ok; ++i)
            ok = quadgeometry::intersect(sides[(i + 3) % 4], sides[i], next[i]);
        // A round that gives parallel sides, a non-convex shape or a corner that jumped too far is
        // dropped whole, and q keeps the last good outline. At reach 20 the limit is 40 pixels in
        // both rounds.
        if (!ok || !quadgeometry::convex(next) || quadgeometry::cornerDistance(next, q) > 2 * reach)
            break;
        q = next;
    }
    // The crop is taken inside the picture.
    for (cv::Point2f& p : q) {
        p.x = std::clamp(p.x, 0.f, float(rgb.cols - 1));
        p.y = std::clamp(p.y, 0.f, float(rgb.rows - 1));
    }
    return q;
}

} // namespace lensel
