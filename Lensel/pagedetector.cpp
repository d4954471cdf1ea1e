#include "pagedetector.h"

#include "edgeevidence.h"
#include "pagecandidates.h"
#include "pagerefiner.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {

// How far a rough side may lie off the page's edge, in reduced pixels.
constexpr float kSnapReach = 6.f;

// The rough outline with each side moved onto the straight edge nearest it.
PageQuad snapped(const EdgeEvidence& evidence, const PageQuad& rough)
{
    PageQuad q = rough;
    for (float reach : { kSnapReach, 2.f }) {
        Line2f sides[4];
        for (size_t i = 0; i < 4; ++i) {
            const cv::Point2f a = q[i], b = q[(i + 1) % 4];
            if (evidence.side(a, b).onFrame || !evidence.snap(a, b, reach, sides[i])) {
                const cv::Point2f d = b - a;
                sides[i] = { a, d / std::max(1e-3f, float(std::hypot(d.x, d.y))) };
            }
        }
        PageQuad next;
        for (size_t i = 0; i < 4; ++i)
            if (!quadgeometry::intersect(sides[(i + 3) % 4], sides[i], next[i]))
                return q;
        if (!quadgeometry::convex(next))
            return q;
        q = next;
    }
    const cv::Size s = evidence.size();
    for (cv::Point2f& p : q) {
        p.x = std::clamp(p.x, 0.f, float(s.width - 1));
        p.y = std::clamp(p.y, 0.f, float(s.height - 1));
    }
    return q;
}

// How sure we are that the outline is the page: the edge evidence along its sides, the
// contrast across them, and whether it has a page's shape.
struct Judged
{
    PageQuad quad;
    float score = 0;
    int onFrame = 0; // sides along the picture's border
};

Judged judge(const EdgeEvidence& evidence, const PageQuad& q)
{
    Judged j { q, 0.f, 0 };
    if (!quadgeometry::convex(q))
        return j;
    const double frame = double(evidence.size().area());
    const double share = quadgeometry::area(q) / frame;
    if (share < 0.04 || quadgeometry::smallestAngle(q) < 50)
        return j;
    float supportSum = 0, supportMin = 1, contrastSum = 0;
    int real = 0;
    for (size_t i = 0; i < 4; ++i) {
        SideEvidence e = evidence.side(q[i], q[(i + 1) % 4]);
        if (e.onFrame)
            continue;
        // A curved or bent page keeps its sides near the straight line between its
        // corners, not on it: a looser fit counts for less.
        if (e.support < 0.9f) {
            const float length = float(cv::norm(q[(i + 1) % 4] - q[i]));
            const SideEvidence loose = evidence.side(q[i], q[(i + 1) % 4], std::max(2.5f, 0.03f * length));
            e.support = std::max(e.support, 0.85f * loose.support);
        }
        ++real;
        supportSum += e.support;
        supportMin = std::min(supportMin, e.support);
        contrastSum += e.contrast;
    }
    // Two sides at least must be the page's own; with more on the frame it is the frame.
    j.onFrame = 4 - real;
    if (real < 2)
        return j;
    const float support = 0.5f * supportSum / float(real) + 0.5f * supportMin;
    const float contrast = std::min(1.f, contrastSum / float(real) / 30.f);
    float score = support * (0.6f + 0.4f * contrast);
    score *= std::pow(0.9f, float(4 - real));
    // Long thin shapes are seldom pages (a receipt is about 1:3).
    const double w = 0.5 * (cv::norm(q[1] - q[0]) + cv::norm(q[2] - q[3]));
    const double h = 0.5 * (cv::norm(q[3] - q[0]) + cv::norm(q[2] - q[1]));
    const double aspect = std::max(w, h) / std::max(1.0, std::min(w, h));
    if (aspect > 4)
        score *= 0.5f;
    j.score = score;
    return j;
}

} // namespace

cv::Mat PageDetector::reduce(const cv::Mat& rgb)
{
    const double scale = std::min(1.0, double(workSize) / std::max(rgb.cols, rgb.rows));
    if (scale >= 1.0)
        return rgb.clone();
    const cv::Size target(std::max(1, int(std::lround(rgb.cols * scale))),
                          std::max(1, int(std::lround(rgb.rows * scale))));
    // Every n-th pixel to twice the size, then averaged down: far cheaper than averaging
    // the whole picture, and enough against the aliasing of fine print.
    cv::Mat twice, small;
    if (rgb.cols > 2 * target.width)
        cv::resize(rgb, twice, target * 2, 0, 0, cv::INTER_NEAREST);
    else
        twice = rgb;
    cv::resize(twice, small, target, 0, 0, cv::INTER_AREA);
    return small;
}

std::optional<PageFinding> PageDetector::find(const cv::Mat& reduced, cv::Size fullSize)
{
    if (reduced.empty() || reduced.type() != CV_8UC3 || reduced.cols < 16 || reduced.rows < 16)
        return std::nullopt;
    const EdgeEvidence evidence(reduced);
    // Many rough outlines are the same page found twice; each is pulled onto the edges
    // and judged once.
    std::vector<PageQuad> roughs;
    for (const PageQuad& rough : PageCandidates::find(evidence))
        if (std::none_of(roughs.begin(), roughs.end(),
                         [&](const PageQuad& r) { return quadgeometry::cornerDistance(r, rough) < 3.f; }))
            roughs.push_back(rough);
    std::vector<Judged> judged;
    for (const PageQuad& rough : roughs) {
        const PageQuad q = snapped(evidence, rough);
        if (std::none_of(judged.begin(), judged.end(),
                         [&](const Judged& t) { return quadgeometry::cornerDistance(t.quad, q) < 1.5f; }))
            judged.push_back(judge(evidence, q));
    }
    const auto top = std::max_element(judged.begin(), judged.end(),
                                      [](const Judged& a, const Judged& b) { return a.score < b.score; });
    if (top == judged.end() || top->score < minConfidence)
        return std::nullopt;
    // A page's print (a table, a frame, a fold) can make a cleaner outline than the
    // page itself: a well-borne outline around the best one, with no more of its sides
    // on the picture's border, is the page.
    const Judged* chosen = &*top;
    for (const Judged& j : judged) {
        if (j.score >= std::max(minConfidence, 0.75f * top->score) && j.onFrame <= top->onFrame
            && quadgeometry::area(j.quad) > quadgeometry::area(chosen->quad)
            && quadgeometry::encloses(j.quad, top->quad))
            chosen = &j;
    }
    PageFinding best { chosen->quad, chosen->score };
    const double back = double(fullSize.width) / reduced.cols;
    best.quad = quadgeometry::scaled(best.quad, back);
    return best;
}

std::optional<PageFinding> PageDetector::locate(const cv::Mat& rgb)
{
    if (rgb.empty() || rgb.type() != CV_8UC3 || rgb.cols < 16 || rgb.rows < 16)
        return std::nullopt;
    const cv::Mat small = reduce(rgb);
    std::optional<PageFinding> found = find(small, rgb.size());
    if (found) {
        const float scale = float(rgb.cols) / float(small.cols);
        found->quad = PageRefiner::refine(rgb, found->quad, std::max(6.f, 2.5f * scale));
    }
    return found;
}

} // namespace lensel
