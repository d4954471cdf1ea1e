#include "gutterfinder.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {

// Where the fold may lie, as a share of the outline's width.
constexpr float kFrom = 0.38f, kTo = 0.62f;

// Per column of rows [top, bottom): the paper's brightness (a high percentile: print is
// the lesser part of any column) and the share of print (pixels clearly darker than the
// paper around them, paperOnly being the picture with its print taken out).
void columns(const cv::Mat& flat, const cv::Mat& paperOnly, int top, int bottom, std::vector<float>& paper,
             std::vector<float>& ink)
{
    const int w = flat.cols;
    paper.assign(size_t(w), 0.f);
    ink.assign(size_t(w), 0.f);
    std::vector<uchar> column(size_t(std::max(1, bottom - top)));
    for (int x = 0; x < w; ++x) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            const uchar v = flat.ptr<uchar>(y)[x];
            const float around = paperOnly.ptr<uchar>(y)[x];
            column[size_t(y - top)] = v;
            count += float(v) < around - std::max(14.f, 0.1f * around);
        }
        const auto middle = column.begin() + long(column.size() * 4 / 5);
        std::nth_element(column.begin(), middle, column.end());
        paper[size_t(x)] = *middle;
        ink[size_t(x)] = float(count) / float(column.size());
    }
}

std::vector<float> smoothed(const std::vector<float>& v, int radius)
{
    std::vector<float> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const size_t a = size_t(std::max(0, int(i) - radius));
        const size_t b = std::min(v.size() - 1, i + size_t(radius));
        float sum = 0;
        for (size_t k = a; k <= b; ++k)
            sum += v[k];
        out[i] = sum / float(b - a + 1);
    }
    return out;
}

float mean(const std::vector<float>& v, int from, int to)
{
    from = std::max(0, from);
    to = std::min(int(v.size()), to);
    if (to <= from)
        return 0.f;
    float sum = 0;
    for (int i = from; i < to; ++i)
        sum += v[size_t(i)];
    return sum / float(to - from);
}

float highest(const std::vector<float>& v, int from, int to)
{
    from = std::max(0, from);
    to = std::min(int(v.size()), to);
    float best = 0;
    for (int i = from; i < to; ++i)
        best = std::max(best, v[size_t(i)]);
    return best;
}

// How much darker the paper is at x than the paper on both sides of it (0..1).
float valley(const std::vector<float>& paper, int x, int reach, int gap)
{
    const float left = highest(paper, x - reach, x - gap);
    const float right = highest(paper, x + gap + 1, x + reach + 1);
    const float level = std::min(left, right);
    return level > 0.f ? std::max(0.f, (level - paper[size_t(x)]) / level) : 0.f;
}

// The fold itself near x: where the two pages meet there is a thin dark crease, or where
// only one page curves into the shadow, the step from the flat page into it.
int foldNear(const std::vector<float>& paper, int x, int reach, int width)
{
    int best = x;
    float bestScore = -1;
    const int n = int(paper.size());
    for (int i = std::max(width, x - reach); i <= std::min(n - 1 - width, x + reach); ++i) {
        const float line = std::min(paper[size_t(i - width)], paper[size_t(i + width)]) - paper[size_t(i)];
        const float step = std::abs(paper[size_t(i + width)] - paper[size_t(i - width)]);
        const float score = std::max(line, 0.5f * step);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

// The darkest point of the paper near x, for the ends of the fold.
int darkestNear(const std::vector<float>& paper, int x, int reach)
{
    int best = x;
    for (int i = std::max(0, x - reach); i <= std::min(int(paper.size()) - 1, x + reach); ++i)
        if (paper[size_t(i)] < paper[size_t(best)])
            best = i;
    return best;
}

} // namespace

std::optional<Gutter> GutterFinder::find(const cv::Mat& gray, const PageQuad& q)
{
    const double w = 0.5 * (cv::norm(q[1] - q[0]) + cv::norm(q[2] - q[3]));
    const double h = 0.5 * (cv::norm(q[3] - q[0]) + cv::norm(q[2] - q[1]));
    // Two pages side by side are wider than high; one sheet turned on its side is not
    // told from a spread here, the print decides.
    if (gray.empty() || w < 48 || h < 32 || w < 1.05 * h || w > 2.8 * h)
        return std::nullopt;
    const int W = std::clamp(int(w), 48, 320);
    const int H = std::clamp(int(h * W / w), 32, 320);
    const std::vector<cv::Point2f> src(q.begin(), q.end());
    const std::vector<cv::Point2f> dst
        = { { 0.f, 0.f }, { float(W - 1), 0.f }, { float(W - 1), float(H - 1) }, { 0.f, float(H - 1) } };
    const cv::Mat m = cv::getPerspectiveTransform(src, dst);
    cv::Mat flat;
    cv::warpPerspective(gray, flat, m, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    // Print is thin: what the median of each pixel's neighbourhood leaves out (a shadow,
    // being smooth, stays).
    cv::Mat paperOnly;
    cv::medianBlur(flat, paperOnly, 5);
    std::vector<float> paper, ink;
    columns(flat, paperOnly, H / 10, H - H / 10, paper, ink);
    const int radius = std::max(1, W / 100);
    paper = smoothed(paper, radius);
    ink = smoothed(ink, radius);
    const int reach = W / 4, gap = std::max(2, W / 40), margin = std::max(3, W / 60), fold = std::max(2, W / 100);
    const int near = std::max(2, W / 25);
    int best = -1;
    float bestStrength = 0;
    for (int x = int(kFrom * float(W)); x <= int(kTo * float(W)); ++x) {
        const float dip = valley(paper, x, reach, gap);
        // Beside the fold some column is nearly free of print (the inner margins; the fold
        // itself is dark and counts as print, and a margin may be narrow), which no column
        // of a page's text is, its lines running across; beyond it, print on both sides.
        float across = 1.f;
        for (int i = std::max(0, x - near); i <= std::min(W - 1, x + near); ++i)
            across = std::min(across, ink[size_t(i)]);
        const float left = mean(ink, x - reach, x - fold - 2 * margin);
        const float right = mean(ink, x + fold + 2 * margin + 1, x + reach + 1);
        const float printed = std::min(left, right);
        if (across > 0.35f * std::max(printed, 0.03f))
            continue;
        // A clear valley near the middle; on a blank spread it must be deeper.
        const float strength = std::min(1.f, dip / 0.15f) * (printed >= 0.008f ? 1.f : 0.6f)
            * (1.f - 2.f * std::abs(float(x) / float(W) - 0.5f));
        if (dip < 0.05f)
            continue;
        if (strength > bestStrength) {
            bestStrength = strength;
            best = x;
        }
    }
    if (best < 0 || bestStrength < 0.4f)
        return std::nullopt;
    // Its ends: the darkest paper near it in the top and the bottom third, the fold
    // being a straight line through both.
    std::vector<float> upper, lower, unused;
    columns(flat, paperOnly, H / 20, H / 3, upper, unused);
    columns(flat, paperOnly, H - H / 3, H - H / 20, lower, unused);
    const std::vector<float> upperSmooth = smoothed(upper, radius), lowerSmooth = smoothed(lower, radius);
    const int top = darkestNear(upperSmooth, best, near), bottom = darkestNear(lowerSmooth, best, near);
    // The fold runs from top to bottom: a shadow or a stain at one height is no gutter.
    if (valley(upperSmooth, top, reach, gap) < 0.03f || valley(lowerSmooth, bottom, reach, gap) < 0.03f)
        return std::nullopt;
    const int width = std::max(2, W / 100);
    const float xt = float(foldNear(upper, top, near, width)), xb = float(foldNear(lower, bottom, near, width));
    const float yt = float(H / 20 + H / 3) / 2.f, yb = float(H - H / 3 + H - H / 20) / 2.f;
    const float slope = (xb - xt) / (yb - yt);
    std::vector<cv::Point2f> ends = { { xt - slope * yt, 0.f }, { xb + slope * (float(H - 1) - yb), float(H - 1) } };
    cv::perspectiveTransform(ends, ends, m.inv());
    return Gutter { { ends[0], ends[1] }, bestStrength };
}

} // namespace lensel
