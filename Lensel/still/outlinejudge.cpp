#include "outlinejudge.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {
// How far a rough side may lie off the page's edge, in reduced pixels.
constexpr float kSnapReach = 6.f;
// A side may be moved onto an edge within 20 degrees of it.
const float kReplaceDirection = float(std::cos(20.0 * CV_PI / 180.0));
constexpr float kWeakSide = 0.6f;
// What a side borne out only by faint edges is worth against one with clear edges.
constexpr float kFaintWorth = 0.8f;
// A side hidden over more than this share of it is not judged on the rest.
constexpr float kLeastShown = 0.35f;
// Below this colour distance the two sides of a side are the same paper, and above this
// share of print the paper beyond it is printed.
constexpr float kSamePaper = 30.f;
constexpr float kPrintBeyond = 0.025f;
// A colour step this large across every side is as clear as contrast gets: white paper
// on a light desk is seldom further from it.
constexpr float kFullContrast = 20.f;
// The darkest brightness a side's outside is taken at, against which its inside's is set.
constexpr float kDimmest = 8.f;
// Brightness below which the paper just inside every side is too dark for paper.
constexpr float kDarkPaper = 80.f;
} // namespace

PageQuad OutlineJudge::snapped(const PageQuad& rough) const
{
    const EdgeEvidence& evidence = m_evidence;
    PageQuad q = rough;
    for (float reach : { kSnapReach, 2.f }) {
        Line2f sides[4];
        for (size_t i = 0; i < 4; ++i) {
            const cv::Point2f a = q[i], b = q[(i + 1) % 4];
            if (evidence.onFrame(a, b) || !evidence.snap(a, b, reach, sides[i])) {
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

Judged OutlineJudge::judge(const PageQuad& q) const
{
    const EdgeEvidence& evidence = m_evidence;
    Judged j { q, 0.f, 0 };
    // A page may run off the picture, but not far: corners far outside come from sides
    // that meet at a slant far away.
    const cv::Size size = evidence.size();
    const cv::Rect2f near(-0.1f * float(size.width), -0.1f * float(size.height), 1.2f * float(size.width),
                          1.2f * float(size.height));
    for (const cv::Point2f& p : q)
        if (!near.contains(p))
            return j;
    if (!quadgeometry::convex(q))
        return j;
    const double frame = double(evidence.size().area());
    const double share = quadgeometry::area(q) / frame;
    if (share < 0.04 || quadgeometry::smallestAngle(q) < 50)
        return j;
    float supportSum = 0, supportMin = 1, contrastSum = 0, lightMin = 255, lightMax = 0;
    float stepMin = 1e9f, stepMax = 0; // inside against outside brightness
    int real = 0, printedBeyond = 0;
    SideEvidence sides[4];
    std::vector<cv::Vec3f> insides, outsides;
    for (size_t i = 0; i < 4; ++i) {
        sides[i] = evidence.side(q[i], q[(i + 1) % 4], false);
        if (!sides[i].onFrame) {
            insides.push_back(sides[i].insideColour);
            outsides.push_back(sides[i].outsideColour);
        }
    }
    // The paper's colour and the desk's: what lies just inside and just outside most
    // sides (a hand may cover one).
    const auto most = [](const std::vector<cv::Vec3f>& colours) {
        cv::Vec3f m(0, 0, 0);
        for (int c = 0; c < 3 && !colours.empty(); ++c) {
            std::vector<float> v;
            for (const cv::Vec3f& colour : colours)
                v.push_back(colour[c]);
            std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
            m[c] = v[v.size() / 2];
        }
        return m;
    };
    const cv::Vec3f paper = most(insides), around = most(outsides);
    for (size_t i = 0; i < 4; ++i) {
        SideEvidence e = sides[i];
        if (e.onFrame)
            continue;
        // A looser fit counts for less; it matters only where the side is not borne out.
        // Where a hand or glare hides part of the side, the edge goes on under it: the
        // rest bears the side out, worth a little less the less of it shows.
        if (e.support < 0.9f) {
            e = evidence.side(q[i], q[(i + 1) % 4], true, &paper, &around);
            const float shown = e.visible >= kLeastShown ? e.visibleSupport * (0.7f + 0.3f * e.visible) : 0.f;
            e.support = std::max(
                { e.support, 0.85f * e.looseSupport, 0.8f * e.bowedSupport, kFaintWorth * e.faintSupport, shown });
        }
        ++real;
        // Where the same paper, printed, goes on beyond a side, the side is print on the
        // page (a table's rule, a box, the line between two pages), not the page's edge.
        if (e.contrast < kSamePaper && m_evidence.printBeyond(q[i], q[(i + 1) % 4], 2.f, 10.f) > kPrintBeyond)
            ++printedBeyond;
        supportSum += e.support;
        supportMin = std::min(supportMin, e.support);
        contrastSum += e.contrast;
        lightMin = std::min(lightMin, e.insideLight);
        lightMax = std::max(lightMax, e.insideLight);
        const float step = e.insideLight / std::max(e.outsideLight, kDimmest);
        stepMin = std::min(stepMin, step);
        stepMax = std::max(stepMax, step);
    }
    // Two sides at least must be the page's own; with more on the frame it is the frame.
    j.onFrame = 4 - real;
    if (real < 2)
        return j;
    const float support = 0.5f * supportSum / float(real) + 0.5f * supportMin;
    const float contrast = std::min(1.f, contrastSum / float(real) / kFullContrast);
    float score = support * (0.6f + 0.4f * contrast);
    // The page is just inside every side: a side whose inside is much darker than the
    // others' runs along a shadow or the desk beyond the page.
    // A shadow cast across the page and the desk beyond darkens both sides of the edge
    // alike: where the paper is as much lighter than the desk along every side, the
    // darker inside is the shadow's, not another surface's.
    const float evenLight = std::max(lightMin / std::max(lightMax, 1.f), stepMin / std::max(stepMax, 1e-3f));
    score *= 0.5f + 0.5f * evenLight;
    score *= std::pow(0.7f, float(printedBeyond));
    // Paper is light, even in a dim picture, at least along one of its sides: a dark
    // block (a keyboard's keys, a screen) is not.
    if (lightMax < kDarkPaper)
        score *= 0.5f;
    // A side on the border is no evidence of a page.
    score *= std::pow(0.8f, float(4 - real));
    // Small outlines are more often a patch of something else than a page far away.
    score *= float(0.8 + 0.2 * std::min(1.0, share / 0.25));
    // Long thin shapes are seldom pages (a receipt is about 1:3).
    const double w = 0.5 * (cv::norm(q[1] - q[0]) + cv::norm(q[2] - q[3]));
    const double h = 0.5 * (cv::norm(q[3] - q[0]) + cv::norm(q[2] - q[1]));
    const double aspect = std::max(w, h) / std::max(1.0, std::min(w, h));
    if (aspect > 4)
        score *= 0.5f;
    // With two sides or more on the border, what is left is a corner or a band of the
    // picture: a page running out of it is a large part of it and is printed, while a
    // key in a corner of a keyboard is small and a desk's edge across the view is bare.
    if (j.onFrame >= 2) {
        if (share < 0.12)
            score *= 0.5f;
        if (evidence.printInside(q) < 0.02f)
            score *= 0.6f;
    }
    j.score = score;
    return j;
}

Judged OutlineJudge::improved(Judged j, const std::vector<StraightEdge>& edges) const
{
    for (int round = 0; round < 2; ++round) {
        bool changed = false;
        for (size_t i = 0; i < 4; ++i) {
            const cv::Point2f before = j.quad[(i + 3) % 4], a = j.quad[i], b = j.quad[(i + 1) % 4],
                              after = j.quad[(i + 2) % 4];
            const cv::Point2f d = b - a;
            const float length = float(cv::norm(d));
            if (length < 4.f)
                continue;
            const cv::Point2f u = d / length;
            const Line2f previous { before, a - before }, next { b, after - b };
            // Only weak sides: a well-borne side is the page's, whatever runs beside it.
            const float current = m_evidence.side(a, b, false).support;
            if (current >= kWeakSide)
                continue;
            for (const StraightEdge& e : edges) {
                // Near the side and along it, over a good part of it.
                if (std::abs(e.line.direction.dot(u)) < kReplaceDirection)
                    continue;
                const cv::Point2f ea = e.line.point + e.line.direction * e.from;
                const cv::Point2f eb = e.line.point + e.line.direction * e.to;
                const float pa = (ea - a).dot(u), pb = (eb - a).dot(u);
                const float overlap = std::min(std::max(pa, pb), length) - std::max(std::min(pa, pb), 0.f);
                if (overlap < 0.3f * length)
                    continue;
                PageQuad q = j.quad;
                if (!quadgeometry::intersect(previous, e.line, q[i])
                    || !quadgeometry::intersect(e.line, next, q[(i + 1) % 4]))
                    continue;
                if (quadgeometry::cornerDistance(q, j.quad) < 1.5f || !quadgeometry::convex(q))
                    continue;
                if (m_evidence.side(q[i], q[(i + 1) % 4], false).support <= current + 0.1f)
                    continue;
                const Judged c = judge(q);
                if (c.score > j.score + 0.01f) {
                    j = c;
                    changed = true;
                    break;
                }
            }
        }
        if (!changed)
            break;
    }
    return j;
}

} // namespace lensel
