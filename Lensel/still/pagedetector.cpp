#include "pagedetector.h"

#include "edgeevidence.h"
#include "gutterfinder.h"
#include "linequads.h"
#include "outlinejudge.h"
#include "pagecandidates.h"
#include "pagerefiner.h"
#include "spreadoutline.h"
#include "straightedges.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {
// Outlines whose sides are tried on other edges, and how many edges are tried.
constexpr size_t kImproved = 3;
// The same for the outlines of lines, whose sides are already on long edges.
constexpr size_t kImprovedLines = 1;
constexpr size_t kStraightEdges = 24;
// Outlines of four long lines tried beside the regions.
constexpr size_t kLineQuads = 6;
// How much likelier such an outline must be than the best of the regions, and how likely
// at least: where no region is a page, lines alone (a keyboard's rows of keys) are weak
// evidence of one.
constexpr float kLinesAhead = 0.02f;
constexpr float kLinesLeast = 0.55f;
// A page of a spread found apart: as likely as this, as large as this share of the
// picture, its inner side this near the fold (as a share of the picture's width).
constexpr float kPageOfSpread = 0.45f;
constexpr double kPageOfSpreadArea = 0.12;
constexpr float kNearFold = 0.04f;
// Share of print along a side on the border for the paper to run out of the view there.
constexpr float kPrintedToTheBorder = 0.02f;
// A spread answered as the whole picture is at least this sure, and as sure as 0.95 when
// the book fills the picture: below the threshold where its pages end inside it.
constexpr float kWholeSpreadFloor = 0.4f;
// How likely, against the outline it grows from, an outline carried on across the paper
// to the border must be.
constexpr float kExtendedWorth = 0.7f;
} // namespace

cv::Mat PageDetector::reduce(const cv::Mat& rgb)
{
    const double scale = std::min(1.0, double(workSize) / std::max(rgb.cols, rgb.rows));
    if (scale >= 1.0)
        return rgb.clone();
    const cv::Size target(std::max(1, int(std::lround(rgb.cols * scale))),
                          std::max(1, int(std::lround(rgb.rows * scale))));
    if (rgb.cols <= 2 * target.width || rgb.rows <= 2 * target.height) {
        cv::Mat small;
        cv::resize(rgb, small, target, 0, 0, cv::INTER_AREA);
        return small;
    }
    // The mean of four pixels picked in each block (every n-th pixel at twice the size,
    // averaged down): a fraction of the cost of averaging every pixel, in one pass over
    // the rows it needs, and enough against the aliasing of fine print.
    const int w2 = target.width * 2, h2 = target.height * 2;
    std::vector<int> xs(static_cast<size_t>(w2));
    for (int x = 0; x < w2; ++x)
        xs[size_t(x)] = std::min(rgb.cols - 1, int(int64_t(x) * rgb.cols / w2)) * 3;
    const auto source
        = [&](int y2) { return rgb.ptr<uchar>(std::min(rgb.rows - 1, int(int64_t(y2) * rgb.rows / h2))); };
    cv::Mat small(target, CV_8UC3);
    for (int y = 0; y < target.height; ++y) {
        const uchar* r0 = source(2 * y);
        const uchar* r1 = source(2 * y + 1);
        // The rows of the next block are asked for while these are summed: each row is
        // far from the last, and waiting for them was half the cost.
        const int next = std::min(target.height - 1, y + 1);
        const uchar* n0 = source(2 * next);
        const uchar* n1 = source(2 * next + 1);
        uchar* out = small.ptr<uchar>(y);
        const int* pick = xs.data();
        for (int x = 0; x < target.width; ++x, pick += 2, out += 3) {
            __builtin_prefetch(n0 + pick[0]);
            __builtin_prefetch(n1 + pick[0]);
            const uchar* a0 = r0 + pick[0];
            const uchar* b0 = r0 + pick[1];
            const uchar* a1 = r1 + pick[0];
            const uchar* b1 = r1 + pick[1];
            out[0] = uchar((a0[0] + b0[0] + a1[0] + b1[0] + 2) >> 2);
            out[1] = uchar((a0[1] + b0[1] + a1[1] + b1[1] + 2) >> 2);
            out[2] = uchar((a0[2] + b0[2] + a1[2] + b1[2] + 2) >> 2);
        }
    }
    return small;
}

namespace {

// A page's print (a table, a frame, a fold) can make a cleaner outline than the page
// itself: a well-borne, clearly larger outline around the chosen one, with no more of
// its sides on the picture's border, is the page; the best such one.
// Whether the paper runs out of the view along every side of the outline on the border:
// printed just inside it, as a page going on beyond the view is, not bare desk.
bool printedToTheBorder(const EdgeEvidence& evidence, const PageQuad& q)
{
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2f a = q[i], b = q[(i + 1) % 4];
        // From b to a the side's inside lies beyond it.
        if (evidence.onFrame(a, b) && evidence.printBeyond(b, a, 2.f, 14.f) < kPrintedToTheBorder)
            return false;
    }
    return true;
}

// The outline with side i moved out to the picture's border it faces, its neighbours
// carried on to meet it; false when they do not meet it near the picture.
bool movedToTheBorder(const PageQuad& q, size_t i, cv::Size size, PageQuad& out)
{
    const float W = float(size.width - 1), H = float(size.height - 1);
    const cv::Point2f a = q[i], b = q[(i + 1) % 4];
    const cv::Point2f d = (b - a) / std::max(1e-3f, float(cv::norm(b - a)));
    const cv::Point2f outward(d.y, -d.x);
    // The border the side faces: left, top, right or bottom.
    const Line2f borders[4]
        = { { { 0, 0 }, { 0, 1 } }, { { 0, 0 }, { 1, 0 } }, { { W, 0 }, { 0, 1 } }, { { 0, H }, { 1, 0 } } };
    const cv::Point2f facing[4] = { { -1, 0 }, { 0, -1 }, { 1, 0 }, { 0, 1 } };
    size_t border = 0;
    for (size_t k = 1; k < 4; ++k)
        if (outward.dot(facing[k]) > outward.dot(facing[border]))
            border = k;
    if (outward.dot(facing[border]) < 0.8f)
        return false;
    const cv::Point2f before = q[(i + 3) % 4], after = q[(i + 2) % 4];
    out = q;
    if (!quadgeometry::intersect({ before, a - before }, borders[border], out[i])
        || !quadgeometry::intersect({ after, b - after }, borders[border], out[(i + 1) % 4]))
        return false;
    // Beyond the old side, and near the picture.
    for (const cv::Point2f& p : { out[i], out[(i + 1) % 4] })
        if (p.x < -0.1f * W || p.x > 1.1f * W || p.y < -0.1f * H || p.y > 1.1f * H)
            return false;
    if ((out[i] - a).dot(outward) < 2.f || (out[(i + 1) % 4] - b).dot(outward) < 2.f)
        return false;
    for (cv::Point2f& p : out) {
        p.x = std::clamp(p.x, 0.f, W);
        p.y = std::clamp(p.y, 0.f, H);
    }
    return quadgeometry::convex(out);
}

// A fold or a shadow across a page, or the gutter with the next page beyond it, make an
// outline of part of the sheet: where the same paper, printed, goes on beyond a side,
// and on to the border printed, the page runs out of the view there.
void extendedAcrossPaper(Judged& chosen, const OutlineJudge& judge, const EdgeEvidence& evidence)
{
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t i = 0; i < 4; ++i) {
            const cv::Point2f a = chosen.quad[i], b = chosen.quad[(i + 1) % 4];
            PageQuad moved;
            if (evidence.onFrame(a, b) || !evidence.paperGoesOn(a, b)
                || !movedToTheBorder(chosen.quad, i, evidence.size(), moved)
                || evidence.printBeyond(moved[(i + 1) % 4], moved[i], 2.f, 14.f) < kPrintedToTheBorder)
                continue;
            const Judged j = judge.judge(moved);
            if (j.score >= kExtendedWorth * chosen.score) {
                chosen = j;
                grew = true;
                break;
            }
        }
    }
}

PageFinding chosenPage(const std::vector<Judged>& judged, const Judged& top, float least, const EdgeEvidence& evidence,
                       const OutlineJudge& judge)
{
    const float enough = std::max(std::min(top.score, PageDetector::minConfidence), std::max(least, 0.75f * top.score));
    const Judged* chosen = &top;
    // Lines run along a curved or folded page's straightest parts, inside its corners: a
    // region around them is the page even when it is only a little larger; and they run
    // along the print within a sheet (a card's data page in a passport): a region clearly
    // larger around them is the page even with more of its sides on the border.
    const double growth = top.lines ? 1.02 : 1.15;
    for (bool grew = true; grew;) {
        grew = false;
        const Judged* outer = nullptr;
        for (const Judged& j : judged) {
            const double larger = quadgeometry::area(j.quad) / std::max(1.0, quadgeometry::area(chosen->quad));
            if (j.score >= enough && (!outer || j.score > outer->score)
                && ((j.onFrame <= top.onFrame && larger > growth)
                    || (top.lines && !j.lines && larger > 1.15 && printedToTheBorder(evidence, j.quad)))
                && quadgeometry::encloses(j.quad, chosen->quad))
                outer = &j;
        }
        if (outer) {
            chosen = outer;
            grew = true;
        }
    }
    Judged page = *chosen;
    extendedAcrossPaper(page, judge, evidence);
    return PageFinding { page.quad, page.score };
}

PageQuad wholeFrame(cv::Size size)
{
    const float w = float(size.width - 1), h = float(size.height - 1);
    return { cv::Point2f(0, 0), cv::Point2f(w, 0), cv::Point2f(w, h), cv::Point2f(0, h) };
}

// Whether the outline lies on one side of the line through a and b (give or take slack).
bool oneSide(const PageQuad& quad, cv::Point2f a, cv::Point2f b, float slack)
{
    const cv::Point2f d = (b - a) / std::max(1e-3f, float(cv::norm(b - a)));
    int left = 0, right = 0;
    for (const cv::Point2f& p : quad) {
        const float side = (p - a).x * d.y - (p - a).y * d.x;
        left += side < slack;
        right += side > -slack;
    }
    return left == 4 || right == 4;
}

// Distance of p from the line through a and b.
float offLine(cv::Point2f p, cv::Point2f a, cv::Point2f b)
{
    const cv::Point2f d = (b - a) / std::max(1e-3f, float(cv::norm(b - a)));
    return std::abs((p - a).x * d.y - (p - a).y * d.x);
}

// Both pages of a spread found apart, one on each side of the fold with its inner side
// along it (print, laser lines or a patterned desk may keep the spread's own outline from
// being found): the spread is the two joined, its outer corners theirs.
std::optional<PageFinding> pagesOfSpread(const std::vector<Judged>& all, const Gutter& gutter, const cv::Mat& gray)
{
    const cv::Point2f g0 = gutter.ends[0], g1 = gutter.ends[1];
    const float near = kNearFold * float(gray.cols);
    const double least = kPageOfSpreadArea * double(gray.total());
    const Judged* page[2] = { nullptr, nullptr }; // left, right
    for (const Judged& j : all) {
        if (j.score < kPageOfSpread || quadgeometry::area(j.quad) < least || !oneSide(j.quad, g0, g1, near))
            continue;
        const cv::Point2f centre = 0.25f * (j.quad[0] + j.quad[1] + j.quad[2] + j.quad[3]);
        const bool right = (centre - g0).x * (g1 - g0).y - (centre - g0).y * (g1 - g0).x > 0;
        // The side along the fold: the left page's right side, the right page's left one.
        const cv::Point2f a = right ? j.quad[0] : j.quad[1], b = right ? j.quad[3] : j.quad[2];
        if (offLine(a, g0, g1) > near || offLine(b, g0, g1) > near)
            continue;
        const Judged*& kept = page[right ? 1 : 0];
        if (!kept || j.score > kept->score)
            kept = &j;
    }
    if (!page[0] || !page[1])
        return std::nullopt;
    const PageQuad& l = page[0]->quad;
    const PageQuad& r = page[1]->quad;
    // The two pages of one book: as high as each other.
    const float hl = 0.5f * float(cv::norm(l[3] - l[0]) + cv::norm(l[2] - l[1]));
    const float hr = 0.5f * float(cv::norm(r[3] - r[0]) + cv::norm(r[2] - r[1]));
    if (std::min(hl, hr) < 0.8f * std::max(hl, hr))
        return std::nullopt;
    const PageQuad spread { l[0], r[1], r[2], l[3] };
    if (!quadgeometry::convex(spread))
        return std::nullopt;
    const std::optional<Gutter> g = GutterFinder::find(gray, spread);
    const float sure = std::min(page[0]->score, page[1]->score);
    return PageFinding { spread, 0.5f + 0.45f * sure * (g ? 1.f : 0.8f), PageKind::Spread, g ? g->ends : gutter.ends };
}

// An open book is one answer, both pages, never one of them: the chosen outline when it
// holds a gutter; else, where the picture holds one and the chosen outline lies on one
// side of it (a page of the spread, or a figure on it), the likeliest outline around it
// that holds the same gutter, or the whole picture when the book fills it.
std::optional<PageFinding> withSpread(std::optional<PageFinding> best, const std::vector<Judged>& judged,
                                      const std::vector<Judged>& all, const cv::Mat& rgb, const cv::Mat& gray)
{
    if (best) {
        if (const std::optional<Gutter> g = GutterFinder::find(gray, best->quad)) {
            best->kind = PageKind::Spread;
            best->gutter = g->ends;
            return best;
        }
    }
    const PageQuad frame = wholeFrame(gray.size());
    const std::optional<Gutter> whole = GutterFinder::find(gray, frame);
    if (!whole)
        return best;
    const float slack = 0.02f * float(gray.cols);
    if (best && !oneSide(best->quad, whole->ends[0], whole->ends[1], slack))
        return best;
    const Judged* around = nullptr;
    std::optional<Gutter> aroundGutter;
    for (const Judged& j : judged) {
        if (j.score < PageDetector::minConfidence || (around && j.score <= around->score)
            || (best && !quadgeometry::encloses(j.quad, best->quad))
            || oneSide(j.quad, whole->ends[0], whole->ends[1], -slack))
            continue;
        if (const std::optional<Gutter> g = GutterFinder::find(gray, j.quad)) {
            around = &j;
            aroundGutter = g;
        }
    }
    if (around)
        return PageFinding { around->quad, around->score, PageKind::Spread, aroundGutter->ends };
    // The pages followed out from the fold; the whole picture when the book fills it.
    float filled = 0;
    const std::optional<SpreadOutline::Found> outline = SpreadOutline::find(rgb, whole->ends, filled);
    if (outline && outline->share >= 0.6f) {
        if (const std::optional<Gutter> g = GutterFinder::find(gray, outline->quad))
            return PageFinding { outline->quad, 0.5f + 0.45f * whole->strength * outline->share, PageKind::Spread,
                                 g->ends };
    }
    if (const std::optional<PageFinding> pair = pagesOfSpread(all, *whole, gray))
        return pair;
    // A spread whose pages end inside the picture where no outline was found is still a
    // spread (its gutter is what book mode splits at), but the whole picture is then a
    // poor crop of it: the confidence says so, below the threshold.
    return PageFinding { frame, kWholeSpreadFloor + (0.95f - kWholeSpreadFloor) * whole->strength * filled,
                         PageKind::Spread, whole->ends };
}

} // namespace

std::optional<PageFinding> PageDetector::find(const cv::Mat& reduced, cv::Size fullSize, float least)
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
    const size_t fromRegions = roughs.size();
    for (const PageQuad& rough : LineQuads::find(evidence, kLineQuads))
        if (std::none_of(roughs.begin(), roughs.end(),
                         [&](const PageQuad& r) { return quadgeometry::cornerDistance(r, rough) < 3.f; }))
            roughs.push_back(rough);
    const OutlineJudge judge(evidence);
    std::vector<Judged> judged, lined;
    for (size_t r = 0; r < roughs.size(); ++r) {
        const PageQuad& rough = roughs[r];
        std::vector<Judged>& into = r < fromRegions ? judged : lined;
        // The rough outline too: snapping pulls the sides of a curved page onto their
        // straightest parts, away from its corners.
        const PageQuad snapped = judge.snapped(rough);
        const bool moved = quadgeometry::cornerDistance(snapped, rough) > 3.f;
        for (const PageQuad& q : { snapped, rough }) {
            if (std::none_of(into.begin(), into.end(),
                             [&](const Judged& t) { return quadgeometry::cornerDistance(t.quad, q) < 1.5f; }))
                into.push_back(judge.judge(q));
            if (!moved)
                break;
        }
    }
    // The likeliest few, with sides moved onto other straight edges where that helps.
    const std::vector<StraightEdge> edges = StraightEdges::find(evidence, kStraightEdges);
    const auto likeliest = [&](std::vector<Judged>& list, size_t improved) {
        std::sort(list.begin(), list.end(), [](const Judged& a, const Judged& b) { return a.score > b.score; });
        for (size_t i = 0; i < std::min(list.size(), improved); ++i)
            list.push_back(judge.improved(list[i], edges));
        float most = 0;
        for (const Judged& j : list)
            most = std::max(most, j.score);
        return most;
    };
    const float byRegions = likeliest(judged, kImproved);
    // An outline of lines alone, with no region of paper behind it, must be clearly the
    // likelier: lines cross print, folds and curved edges too.
    const size_t judgedCount = judged.size();
    const float byLines = likeliest(lined, kImprovedLines);
    for (Judged& j : lined)
        j.lines = true;
    if (byLines > byRegions + kLinesAhead && byLines >= kLinesLeast)
        judged.insert(judged.end(), lined.begin(), lined.end());
    const auto top = std::max_element(judged.begin(), judged.end(),
                                      [](const Judged& a, const Judged& b) { return a.score < b.score; });
    cv::Mat gray;
    cv::cvtColor(reduced, gray, cv::COLOR_RGB2GRAY); // unblurred: the gutter finder looks at the print
    std::optional<PageFinding> best;
    if (top != judged.end() && top->score >= minConfidence)
        best = chosenPage(judged, *top, minConfidence, evidence, judge);
    std::vector<Judged> all = judged;
    if (all.size() == judgedCount)
        all.insert(all.end(), lined.begin(), lined.end());
    best = withSpread(best, judged, all, evidence.blurred(), gray);
    // Measuring asks for the likeliest outline even when it is not sure enough.
    if (!best && top != judged.end() && top->score >= least)
        best = chosenPage(judged, *top, least, evidence, judge);
    // A spread's answer may be less sure than its pages were. The gutter of a spread
    // answered as the whole picture is told however unsure that outline is.
    const bool gutterOnly = best && best->kind == PageKind::Spread
        && quadgeometry::cornerDistance(best->quad, wholeFrame(reduced.size())) < 0.5f;
    if (!best || (best->confidence < least && !gutterOnly))
        return std::nullopt;
    const double back = double(fullSize.width) / reduced.cols;
    best->quad = quadgeometry::scaled(best->quad, back);
    for (cv::Point2f& p : best->gutter)
        p = (p + cv::Point2f(0.5f, 0.5f)) * float(back) - cv::Point2f(0.5f, 0.5f);
    return best;
}

std::optional<PageFinding> PageDetector::detect(const cv::Mat& rgb, float least)
{
    if (rgb.empty() || rgb.type() != CV_8UC3 || rgb.cols < 16 || rgb.rows < 16)
        return std::nullopt;
    const cv::Mat small = reduce(rgb);
    std::optional<PageFinding> found = find(small, rgb.size(), least);
    if (found) {
        const float scale = float(rgb.cols) / float(small.cols);
        found->quad = PageRefiner::refine(rgb, found->quad, std::max(6.f, 3.5f * scale));
    }
    return found;
}

} // namespace lensel
