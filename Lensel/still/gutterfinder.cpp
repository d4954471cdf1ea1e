#include "gutterfinder.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {

// Where the fold may lie, as a share of the outline's width.
constexpr float kFrom = 0.25f, kTo = 0.75f;

// Per column of rows [top, bottom): the paper's brightness (a high percentile, so that
// print does not count) and the share of print (pixels clearly darker than that paper).
void columns(const cv::Mat& flat, int top, int bottom, std::vector<float>& paper, std::vector<float>& ink)
{
    const int w = flat.cols;
    paper.assign(size_t(w), 0.f);
    ink.assign(size_t(w), 0.f);
    std::vector<uchar> column(size_t(std::max(1, bottom - top)));
    for (int x = 0; x < w; ++x) {
        for (int y = top; y < bottom; ++y)
            column[size_t(y - top)] = flat.ptr<uchar>(y)[x];
        std::vector<uchar> sorted = column;
        const auto at = sorted.begin() + long(sorted.size() * 4 / 5);
        std::nth_element(sorted.begin(), at, sorted.end());
        const float level = *at;
        const float dark = level - std::max(24.f, 0.2f * level);
        int count = 0;
        for (uchar v : column)
            count += float(v) < dark;
        paper[size_t(x)] = level;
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
    if (gray.empty() || w < 48 || h < 32 || w < 0.8 * h || w > 2.8 * h)
        return std::nullopt;
    const int W = std::clamp(int(w), 48, 320);
    const int H = std::clamp(int(h * W / w), 32, 320);
    const std::vector<cv::Point2f> src(q.begin(), q.end());
    const std::vector<cv::Point2f> dst
        = { { 0.f, 0.f }, { float(W - 1), 0.f }, { float(W - 1), float(H - 1) }, { 0.f, float(H - 1) } };
    const cv::Mat m = cv::getPerspectiveTransform(src, dst);
    cv::Mat flat;
    cv::warpPerspective(gray, flat, m, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    std::vector<float> paper, ink;
    columns(flat, H / 10, H - H / 10, paper, ink);
    const int radius = std::max(1, W / 100);
    paper = smoothed(paper, radius);
    ink = smoothed(ink, radius);
    const int reach = W / 4, gap = std::max(2, W / 40), margin = std::max(2, W / 30);
    int best = -1;
    float bestStrength = 0;
    for (int x = int(kFrom * float(W)); x <= int(kTo * float(W)); ++x) {
        const float dip = valley(paper, x, reach, gap);
        // The inner margins: little print across the fold, print beyond on both sides
        // (a blank page has none; then the valley alone must be clear).
        const float across = mean(ink, x - margin, x + margin + 1);
        const float left = mean(ink, x - reach, x - 2 * margin);
        const float right = mean(ink, x + 2 * margin + 1, x + reach + 1);
        const float printed = std::min(left, right);
        if (across > 0.5f * std::max(printed, 0.02f))
            continue;
        // A clear valley near the middle; on a blank spread the valley must be deeper.
        const float strength = std::min(1.f, dip / 0.15f) * (printed >= 0.03f ? 1.f : 0.6f)
            * (1.f - std::abs(float(x) / float(W) - 0.5f));
        if (dip < 0.05f)
            continue;
        if (strength > bestStrength) {
            bestStrength = strength;
            best = x;
        }
    }
    if (best < 0 || bestStrength < 0.25f)
        return std::nullopt;
    // Its ends: the darkest paper near it in the top and the bottom third, the fold
    // being a straight line through both.
    std::vector<float> upper, lower, unused;
    columns(flat, H / 20, H / 3, upper, unused);
    columns(flat, H - H / 3, H - H / 20, lower, unused);
    const int near = std::max(2, W / 25);
    upper = smoothed(upper, radius);
    lower = smoothed(lower, radius);
    const int top = darkestNear(upper, best, near), bottom = darkestNear(lower, best, near);
    // The fold runs from top to bottom: a shadow or a stain at one height is no gutter.
    if (valley(upper, top, reach, gap) < 0.03f || valley(lower, bottom, reach, gap) < 0.03f)
        return std::nullopt;
    const float xt = float(top), xb = float(bottom);
    const float yt = float(H / 20 + H / 3) / 2.f, yb = float(H - H / 3 + H - H / 20) / 2.f;
    const float slope = (xb - xt) / (yb - yt);
    std::vector<cv::Point2f> ends = { { xt - slope * yt, 0.f }, { xb + slope * (float(H - 1) - yb), float(H - 1) } };
    cv::perspectiveTransform(ends, ends, m.inv());
    return Gutter { { ends[0], ends[1] }, bestStrength };
}

} // namespace lensel
