#include "spreadoutline.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {

// Where the paper ended, and whether the walk ran out of the picture first.
struct End
{
    cv::Point2f at;
    bool border = false;
};

// Where the paper ends: a clear step in brightness or in hue between a little behind and
// a little ahead (a page's edge against the desk, or against the next page's stack).
// A lamp's light falling off across a page is no step: it changes slowly.
bool step(const cv::Vec3b& behind, const cv::Vec3b& ahead)
{
    const float a = (float(behind[0]) + float(behind[1]) + float(behind[2])) / 3.f;
    const float b = (float(ahead[0]) + float(ahead[1]) + float(ahead[2])) / 3.f;
    if (std::abs(a - b) > std::max(26.f, 0.2f * std::max(a, b)))
        return true;
    float hue = 0;
    for (int k = 0; k < 3; ++k) {
        const float d = (float(ahead[k]) - b) - (float(behind[k]) - a);
        hue += d * d;
    }
    return std::sqrt(hue) > 16.f;
}

// From start outwards until the paper ends; steps within skip of the start (the fold's
// own shadow) do not count.
End walk(const cv::Mat& paper, cv::Point start, cv::Point dir, int skip)
{
    const cv::Rect frame(0, 0, paper.cols, paper.rows);
    constexpr int kSpan = 2;
    for (cv::Point p = start + dir * skip;; p += dir) {
        const cv::Point ahead = p + dir * kSpan, behind = p - dir * kSpan;
        if (!frame.contains(ahead))
            return { cv::Point2f(frame.contains(p) ? p : p - dir * kSpan), true };
        if (step(paper.at<cv::Vec3b>(behind), paper.at<cv::Vec3b>(ahead)))
            return { cv::Point2f(p), false };
    }
}

// A side through the ends, or the border when most of them reached it.
bool side(const std::vector<End>& ends, float keep, Line2f& line, bool& border)
{
    size_t atBorder = 0;
    std::vector<cv::Point2f> pts;
    for (const End& e : ends) {
        atBorder += e.border;
        if (!e.border)
            pts.push_back(e.at);
    }
    border = atBorder * 2 >= ends.size();
    if (border)
        return true;
    if (pts.size() < 6)
        return false;
    // The line through the pair of ends that most others lie on (a figure or a hand on
    // the page stops some walks short), then fitted to those.
    size_t bestCount = 0;
    Line2f best;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j : { (i + n / 2) % n, (i + n / 3) % n }) {
            const cv::Point2f d = pts[j] - pts[i];
            const float length = std::hypot(d.x, d.y);
            if (length < 4.f)
                continue;
            const Line2f candidate { pts[i], d / length };
            size_t count = 0;
            for (const cv::Point2f& p : pts) {
                const cv::Point2f r = p - candidate.point;
                count += std::abs(r.x * candidate.direction.y - r.y * candidate.direction.x) <= 2.f * keep;
            }
            if (count > bestCount) {
                bestCount = count;
                best = candidate;
            }
        }
    }
    if (bestCount < std::max<size_t>(6, n / 3))
        return false;
    std::vector<cv::Point2f> near;
    for (const cv::Point2f& p : pts) {
        const cv::Point2f r = p - best.point;
        if (std::abs(r.x * best.direction.y - r.y * best.direction.x) <= 2.f * keep)
            near.push_back(p);
    }
    return quadgeometry::fitLine(near, line);
}

size_t onLine(const std::vector<End>& ends, const Line2f& line, float keep)
{
    size_t n = 0;
    for (const End& e : ends) {
        const cv::Point2f r = e.at - line.point;
        n += std::abs(r.x * line.direction.y - r.y * line.direction.x) <= keep;
    }
    return n;
}

} // namespace

std::optional<SpreadOutline::Found> SpreadOutline::find(const cv::Mat& rgb, const std::array<cv::Point2f, 2>& gutter,
                                                        float& filled)
{
    filled = 0;
    if (rgb.empty() || rgb.type() != CV_8UC3)
        return std::nullopt;
    const int w = rgb.cols, h = rgb.rows;
    // The paper without its print: dark strokes closed over.
    cv::Mat paper;
    const int text = std::max(3, std::max(w, h) / 50) | 1;
    cv::morphologyEx(rgb, paper, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(text, text)));
    const cv::Point2f g0 = gutter[0], g1 = gutter[1];
    if (g1.y - g0.y < 0.3f * float(h))
        return std::nullopt;
    const int clear = std::max(3, w / 25); // off the fold and its shadow
    std::vector<End> left, right, top, bottom;
    const int y0 = int(std::lround(g0.y + 0.1f * (g1.y - g0.y))), y1 = int(std::lround(g1.y - 0.1f * (g1.y - g0.y)));
    for (int y = std::max(0, y0); y <= std::min(h - 1, y1); y += 2) {
        const float t = (float(y) - g0.y) / (g1.y - g0.y);
        const int gx = int(std::lround(g0.x + t * (g1.x - g0.x)));
        if (gx - clear > 0)
            left.push_back(walk(paper, { gx, y }, { -1, 0 }, clear));
        if (gx + clear < w - 1)
            right.push_back(walk(paper, { gx, y }, { 1, 0 }, clear));
    }
    if (left.size() < 8 || right.size() < 8)
        return std::nullopt;
    size_t both = 0;
    for (size_t i = 0; i < std::min(left.size(), right.size()); ++i)
        both += left[i].border && right[i].border;
    filled = float(both) / float(std::min(left.size(), right.size()));
    const float keep = std::max(1.5f, 0.008f * float(w));
    Line2f lines[4];
    bool border[4] = {};
    if (!side(left, keep, lines[3], border[3]) || !side(right, keep, lines[1], border[1]))
        return std::nullopt;
    // Up and down from the middle, between the sides found.
    const float mid = 0.5f * (g0.y + g1.y);
    float xl = 0, xr = float(w - 1);
    const auto xAt = [&](const Line2f& l, float y) {
        return std::abs(l.direction.y) < 1e-3f ? l.point.x
                                               : l.point.x + (y - l.point.y) * l.direction.x / l.direction.y;
    };
    if (!border[3])
        xl = xAt(lines[3], mid);
    if (!border[1])
        xr = xAt(lines[1], mid);
    const float gm = 0.5f * (g0.x + g1.x);
    for (float x = xl + 0.05f * (xr - xl); x <= xr - 0.05f * (xr - xl); x += 2.f) {
        if (std::abs(x - gm) < float(clear))
            continue; // the fold dips below the pages' edges
        const cv::Point start(int(std::lround(x)), int(std::lround(mid)));
        if (start.x < 0 || start.x >= w || start.y < 0 || start.y >= h)
            continue;
        top.push_back(walk(paper, start, { 0, -1 }, 0));
        bottom.push_back(walk(paper, start, { 0, 1 }, 0));
    }
    if (top.size() < 8 || !side(top, keep, lines[0], border[0]) || !side(bottom, keep, lines[2], border[2]))
        return std::nullopt;
    const float W = float(w - 1), H = float(h - 1);
    const Line2f frame[4]
        = { { { 0, 0 }, { 1, 0 } }, { { W, 0 }, { 0, 1 } }, { { 0, H }, { 1, 0 } }, { { 0, 0 }, { 0, 1 } } };
    for (int i = 0; i < 4; ++i)
        if (border[i])
            lines[i] = frame[i];
    PageQuad q;
    for (size_t i = 0; i < 4; ++i)
        if (!quadgeometry::intersect(lines[(i + 3) % 4], lines[i], q[i]))
            return std::nullopt;
    if (!quadgeometry::convex(q) || quadgeometry::area(q) < 0.2 * double(w) * double(h))
        return std::nullopt;
    for (cv::Point2f& p : q) {
        if (p.x < -0.1f * W || p.x > 1.1f * W || p.y < -0.1f * H || p.y > 1.1f * H)
            return std::nullopt;
        p.x = std::clamp(p.x, 0.f, W);
        p.y = std::clamp(p.y, 0.f, H);
    }
    // How much of the paper's outline the four sides explain.
    size_t fitted = 0, all = 0;
    const std::vector<End>* sets[4] = { &top, &right, &bottom, &left };
    for (int i = 0; i < 4; ++i) {
        all += sets[i]->size();
        if (border[i]) {
            for (const End& e : *sets[i])
                fitted += e.border;
        } else {
            fitted += onLine(*sets[i], lines[i], 2.f * keep);
        }
    }
    return Found { quadgeometry::ordered({ q[0], q[1], q[2], q[3] }), float(fitted) / float(std::max<size_t>(1, all)) };
}

} // namespace lensel
