#include "edgeevidence.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {

// A side is on the frame when both its ends lie this close to the same border.
constexpr float kFrameMargin = 2.5f;
// The share of an edge's squared strength that must lie across a side for it to count.
constexpr float kAlong = 0.64f;
// A faint edge: this share of the strength that counts as an edge.
constexpr float kFaint = 0.5f;
// The same paper on both sides of a line: hues this close (in grey levels of white
// paper), the darker side at least this bright against the lighter, print beyond it and
// print just inside.
constexpr float kSameHue = 15.f;
constexpr float kShadowed = 0.55f;
constexpr float kPrintedOn = 0.08f;
constexpr float kPrintedHere = 0.03f;
// Something over an edge: colours this close across it, this far from the paper's; glare
// this white in every channel.
constexpr float kSameThing = 30.f;
constexpr float kNotPaper = 50.f;
constexpr float kGlare = 245.f;

// Whether what lies across an edge at one point hides it: a hand or a finger over the
// edge (the same colour on both sides, neither the paper's nor the desk's around it), or
// a lamp's glare (white beyond what any paper is, on both sides).
bool hides(const cv::Vec3f& inside, const cv::Vec3f& outside, const cv::Vec3f& paper, const cv::Vec3f& around)
{
    const auto lowest = [](const cv::Vec3f& c) { return std::min({ c[0], c[1], c[2] }); };
    if (lowest(inside) >= kGlare && lowest(outside) >= kGlare)
        return true;
    return cv::norm(inside - outside) < kSameThing && cv::norm(inside - paper) > kNotPaper
        && cv::norm(inside - around) > kNotPaper;
}

cv::Vec3f colourAt(const cv::Mat& rgb, cv::Point2f p)
{
    const int x = std::clamp(int(p.x + 0.5f), 0, rgb.cols - 1);
    const int y = std::clamp(int(p.y + 0.5f), 0, rgb.rows - 1);
    const cv::Vec3b& v = rgb.at<cv::Vec3b>(y, x);
    return cv::Vec3f(v[0], v[1], v[2]);
}

#if CV_SIMD128
// gx * gx + gy * gy of eight pixels, as two halves of four.
inline void squaredStrength(const cv::v_int16x8& gx, const cv::v_int16x8& gy, cv::v_int32x4& low, cv::v_int32x4& high)
{
    cv::v_int16x8 first, second;
    cv::v_zip(gx, gy, first, second);
    low = cv::v_dotprod(first, first);
    high = cv::v_dotprod(second, second);
}
#endif

} // namespace

EdgeEvidence::EdgeEvidence(const cv::Mat& rgb)
{
    cv::GaussianBlur(rgb, m_blurred, cv::Size(5, 5), 1.2);
    // The 3x3 Sobel gradient of each channel in one pass per channel (spatialGradient is
    // Sobel's dx and dy together), kept channel by channel for the loop below.
    cv::Mat planes[3], gx[3], gy[3];
    cv::split(m_blurred, planes);
    for (int c = 0; c < 3; ++c)
        cv::spatialGradient(planes[c], gx[c], gy[c], 3);
    m_dx.create(rgb.size(), CV_16S);
    m_dy.create(rgb.size(), CV_16S);
    // An edge is what stands out of the picture's own texture (the upper quartile of the
    // gradient's strength on every other pixel), but never less than a faint step of a
    // few grey levels and never more than a clear one. Counted as squared strengths in
    // that range: the same quartile as sorting the strengths, without a sqrt per pixel.
    constexpr int kLow = 24 * 24, kHigh = 60 * 60;
    std::vector<int> counts(size_t(kHigh - kLow + 1), 0);
    size_t below = 0, above = 0, sampled = 0;
    for (int y = 0; y < rgb.rows; ++y) {
        const short* x0 = gx[0].ptr<short>(y);
        const short* x1 = gx[1].ptr<short>(y);
        const short* x2 = gx[2].ptr<short>(y);
        const short* y0 = gy[0].ptr<short>(y);
        const short* y1 = gy[1].ptr<short>(y);
        const short* y2 = gy[2].ptr<short>(y);
        auto* ox = m_dx.ptr<short>(y);
        auto* oy = m_dy.ptr<short>(y);
        // Per pixel the channel that changes most (the first of equals): a beige page on
        // a yellow desk differs in colour more than in brightness. Selects, not branches.
        int x = 0;
#if CV_SIMD128
        for (; x + 8 <= rgb.cols; x += 8) {
            const cv::v_int16x8 a0 = cv::v_load(x0 + x), a1 = cv::v_load(x1 + x), a2 = cv::v_load(x2 + x);
            const cv::v_int16x8 b0 = cv::v_load(y0 + x), b1 = cv::v_load(y1 + x), b2 = cv::v_load(y2 + x);
            cv::v_int32x4 m0l, m0h, m1l, m1h, m2l, m2h;
            squaredStrength(a0, b0, m0l, m0h);
            squaredStrength(a1, b1, m1l, m1h);
            squaredStrength(a2, b2, m2l, m2h);
            const cv::v_int32x4 oneL = m1l > m0l, oneH = m1h > m0h;
            const cv::v_int32x4 twoL = m2l > cv::v_select(oneL, m1l, m0l), twoH = m2h > cv::v_select(oneH, m1h, m0h);
            const cv::v_int16x8 one = cv::v_pack(oneL, oneH), two = cv::v_pack(twoL, twoH);
            cv::v_store(ox + x, cv::v_select(two, a2, cv::v_select(one, a1, a0)));
            cv::v_store(oy + x, cv::v_select(two, b2, cv::v_select(one, b1, b0)));
        }
#endif
        for (; x < rgb.cols; ++x) {
            const int m0 = x0[x] * x0[x] + y0[x] * y0[x];
            const int m1 = x1[x] * x1[x] + y1[x] * y1[x];
            const int m2 = x2[x] * x2[x] + y2[x] * y2[x];
            const bool one = m1 > m0;
            const int m01 = one ? m1 : m0;
            const short gx01 = one ? x1[x] : x0[x];
            const short gy01 = one ? y1[x] : y0[x];
            const bool two = m2 > m01;
            ox[x] = two ? x2[x] : gx01;
            oy[x] = two ? y2[x] : gy01;
        }
        if ((y & 1) != 0)
            continue;
        for (int i = 0; i < rgb.cols; i += 2) {
            const int q = ox[i] * ox[i] + oy[i] * oy[i];
            ++sampled;
            if (q < kLow)
                ++below;
            else if (q > kHigh)
                ++above;
            else
                ++counts[size_t(q - kLow)];
        }
    }
    const size_t at = sampled * 3 / 4;
    m_strong = 24.f;
    if (sampled > 0 && at >= sampled - above) {
        m_strong = 60.f;
    } else if (sampled > 0 && at >= below) {
        size_t seen = below;
        size_t q = 0;
        while (seen + size_t(counts[q]) <= at)
            seen += size_t(counts[q++]);
        m_strong = std::max(24.f, std::min(60.f, std::sqrt(float(int(q) + kLow))));
    }
    cv::Canny(m_dx, m_dy, m_edges, m_strong, m_strong * 2.5, true);

    // Print is thin: what the median of each pixel's neighbourhood leaves out.
    cv::Mat gray, paper;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    cv::medianBlur(gray, paper, 5);
    m_print.create(gray.size(), CV_8U);
    for (int y = 0; y < gray.rows; ++y) {
        const uchar* g = gray.ptr<uchar>(y);
        const uchar* p = paper.ptr<uchar>(y);
        uchar* o = m_print.ptr<uchar>(y);
        for (int x = 0; x < gray.cols; ++x)
            o[x] = int(g[x]) + std::max(14, int(p[x]) / 10) < int(p[x]);
    }
}

float EdgeEvidence::printInside(const PageQuad& quad) const
{
    std::vector<cv::Point> poly;
    for (const cv::Point2f& p : quad)
        poly.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
    const cv::Rect box = cv::boundingRect(poly) & cv::Rect(0, 0, m_print.cols, m_print.rows);
    if (box.area() <= 0)
        return 0.f;
    cv::Mat inside(box.size(), CV_8U, cv::Scalar(0));
    for (cv::Point& p : poly)
        p -= box.tl();
    cv::fillConvexPoly(inside, poly, cv::Scalar(1));
    const int all = cv::countNonZero(inside);
    return all > 0 ? float(cv::countNonZero(inside & m_print(box))) / float(all) : 0.f;
}

float EdgeEvidence::printBeyond(cv::Point2f a, cv::Point2f b, float near, float far) const
{
    const cv::Point2f d = b - a;
    const float length = std::hypot(d.x, d.y);
    if (length < 4.f)
        return -1.f;
    const cv::Point2f u = d / length;
    const cv::Point2f outward(u.y, -u.x);
    int all = 0, print = 0;
    // Every other point along the middle 80% of the side (its corners may be bent).
    for (float t = 0.1f * length; t <= 0.9f * length; t += 2.f) {
        for (float k = near; k <= far; k += 1.f) {
            const cv::Point2f p = a + u * t + outward * k;
            const int x = int(p.x + 0.5f), y = int(p.y + 0.5f);
            if (x < 0 || y < 0 || x >= m_print.cols || y >= m_print.rows)
                continue;
            ++all;
            print += m_print.ptr<uchar>(y)[x];
        }
    }
    return all > 0 ? float(print) / float(all) : -1.f;
}

namespace {

cv::Vec3f medianColour(std::vector<cv::Vec3b>& v)
{
    cv::Vec3f out;
    std::vector<uchar> c(v.size());
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < v.size(); ++i)
            c[i] = v[i][k];
        std::nth_element(c.begin(), c.begin() + long(c.size() / 2), c.end());
        out[k] = c[c.size() / 2];
    }
    return out;
}

} // namespace

float Surroundings::hueDistance() const
{
    const float a = (inside[0] + inside[1] + inside[2]) / 3.f, b = (beyond[0] + beyond[1] + beyond[2]) / 3.f;
    if (a < 1.f || b < 1.f)
        return 255.f;
    const cv::Vec3f d = inside * (220.f / a) - beyond * (220.f / b);
    return float(cv::norm(d));
}

float Surroundings::brightnessRatio() const
{
    const float a = inside[0] + inside[1] + inside[2], b = beyond[0] + beyond[1] + beyond[2];
    return std::max(a, b) > 0.f ? std::min(a, b) / std::max(a, b) : 1.f;
}

Surroundings EdgeEvidence::surroundings(cv::Point2f a, cv::Point2f b, float near, float far) const
{
    Surroundings s;
    const cv::Point2f d = b - a;
    const float length = std::hypot(d.x, d.y);
    if (length < 4.f)
        return s;
    const cv::Point2f u = d / length;
    const cv::Point2f outward(u.y, -u.x);
    std::vector<cv::Vec3b> paper[2];
    int all[2] = { 0, 0 }, print[2] = { 0, 0 }, tried = 0;
    for (float t = 0.1f * length; t <= 0.9f * length; t += 2.f) {
        for (float k = near; k <= far; k += 1.f) {
            for (int side = 0; side < 2; ++side) {
                ++tried;
                const cv::Point2f p = a + u * t + outward * (side ? k : -k);
                const int x = int(p.x + 0.5f), y = int(p.y + 0.5f);
                if (x < 0 || y < 0 || x >= m_print.cols || y >= m_print.rows)
                    continue;
                ++all[side];
                if (m_print.ptr<uchar>(y)[x])
                    ++print[side];
                else
                    paper[side].push_back(m_blurred.ptr<cv::Vec3b>(y)[x]);
            }
        }
    }
    if (all[0] * 4 < tried || all[1] * 4 < tried || paper[0].empty() || paper[1].empty())
        return s;
    s.known = true;
    s.inside = medianColour(paper[0]);
    s.beyond = medianColour(paper[1]);
    s.printInside = float(print[0]) / float(all[0]);
    s.printBeyond = float(print[1]) / float(all[1]);
    return s;
}

bool EdgeEvidence::paperGoesOn(cv::Point2f a, cv::Point2f b) const
{
    const Surroundings s = surroundings(a, b, 3.f, 12.f);
    return s.known && s.hueDistance() < kSameHue && s.brightnessRatio() > kShadowed && s.printBeyond >= kPrintedOn
        && s.printInside >= kPrintedHere;
}

bool EdgeEvidence::onFrame(cv::Point2f a, cv::Point2f b) const
{
    const cv::Size size = this->size();
    const float w = float(size.width - 1);
    const float h = float(size.height - 1);
    auto near = [](float v, float edge) { return std::abs(v - edge) <= kFrameMargin || (edge == 0.f && v < 0.f); };
    return (near(a.x, 0) && near(b.x, 0)) || (near(a.y, 0) && near(b.y, 0))
        || (a.x >= w - kFrameMargin && b.x >= w - kFrameMargin) || (a.y >= h - kFrameMargin && b.y >= h - kFrameMargin);
}

SideEvidence EdgeEvidence::side(cv::Point2f a, cv::Point2f b, bool wide, const cv::Vec3f* paper,
                                const cv::Vec3f* around) const
{
    SideEvidence e;
    e.onFrame = onFrame(a, b);
    const cv::Point2f d = b - a;
    const float length = std::hypot(d.x, d.y);
    // Sides longer than the picture can hold come from lines that meet far off.
    if (!(length >= 4.f && length <= 2.f * float(m_blurred.cols + m_blurred.rows)))
        return e;
    const cv::Point2f u = d / length;
    const cv::Point2f outward(u.y, -u.x); // inside lies to the right on screen (y down)
    const int samples = std::max(8, int(length / 3.f));
    constexpr float tight = 1.5f;
    const float loose = wide ? std::max(2.5f, 0.03f * length) : tight;
    const float bow = wide ? 0.08f * length : 0.f;
    // Steps found by sign, for the tight, the loose and the bowed reach.
    int found[4][2] = { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } };
    int seen[2] = { 0, 0 }, hidden = 0; // tight steps by sign where the side is not hidden
    cv::Vec3f inside(0, 0, 0), outside(0, 0, 0);
    int strips = 0;
    for (int i = 0; i < samples; ++i) {
        // The middle 90%: corners are often rounded, bent or under a thumb.
        const float t = 0.05f + 0.9f * (float(i) + 0.5f) / float(samples);
        const cv::Point2f p = a + d * t;
        const float bowHere = wide ? 2.5f + bow * 4.f * t * (1.f - t) : tight;
        float best[4] = { 0, 0, 0, 0 };
        // Every pixel near the side, every other one further off: a blurred step is
        // wider than two pixels.
        for (int k = -int(std::max(loose, bowHere)); k <= int(loose); k += (k < -3 || k > 3) ? 2 : 1) {
            float squared = 0;
            const float g = across(p + outward * float(k), outward, squared);
            const float strength = std::abs(g);
            // Strong enough, and running along the side (its gradient within about 37
            // degrees of the side's normal).
            if (strength < kFaint * m_strong || g * g < kAlong * squared)
                continue;
            const float reach = float(std::abs(k));
            if (reach <= tight && strength > std::abs(best[3]))
                best[3] = g;
            if (strength < m_strong)
                continue;
            if (reach <= tight && strength > std::abs(best[0]))
                best[0] = g;
            if (reach <= loose && strength > std::abs(best[1]))
                best[1] = g;
            if (float(k) >= -bowHere && k <= 2 && strength > std::abs(best[2]))
                best[2] = g;
        }
        for (int w = 0; w < 4; ++w)
            if (best[w] != 0.f)
                ++found[w][best[w] > 0];
        const cv::Point2f in = p - outward * 4.f;
        const cv::Point2f out = p + outward * 4.f;
        if (in.x >= 0 && in.y >= 0 && out.x >= 0 && out.y >= 0 && in.x < m_blurred.cols && out.x < m_blurred.cols
            && in.y < m_blurred.rows && out.y < m_blurred.rows) {
            const cv::Vec3f ci = colourAt(m_blurred, in), co = colourAt(m_blurred, out);
            inside += ci;
            outside += co;
            ++strips;
            if (paper && around && hides(ci, co, *paper, *around)) {
                ++hidden;
                continue;
            }
        }
        if (best[0] != 0.f)
            ++seen[best[0] > 0];
    }
    // One side of a page has the same kind of step all along it.
    e.support = float(std::max(found[0][0], found[0][1])) / float(samples);
    e.looseSupport = float(std::max(found[1][0], found[1][1])) / float(samples);
    e.bowedSupport = float(std::max(found[2][0], found[2][1])) / float(samples);
    e.faintSupport = float(std::max(found[3][0], found[3][1])) / float(samples);
    e.visible = float(samples - hidden) / float(samples);
    e.visibleSupport = hidden < samples ? float(std::max(seen[0], seen[1])) / float(samples - hidden) : 0.f;
    if (strips > 0) {
        e.insideColour = inside / float(strips);
        e.outsideColour = outside / float(strips);
        e.contrast = float(cv::norm(inside / float(strips) - outside / float(strips)));
        e.insideLight = (inside[0] + inside[1] + inside[2]) / (3.f * float(strips));
        e.outsideLight = (outside[0] + outside[1] + outside[2]) / (3.f * float(strips));
    }
    return e;
}

bool EdgeEvidence::snap(cv::Point2f a, cv::Point2f b, float reach, Line2f& line) const
{
    const cv::Point2f d = b - a;
    const float length = std::hypot(d.x, d.y);
    if (!(length >= 8.f && length <= 2.f * float(m_blurred.cols + m_blurred.rows)))
        return false;
    const cv::Point2f u = d / length;
    const cv::Point2f outward(u.y, -u.x);
    const int samples = std::max(12, int(length / 3.f));
    std::vector<cv::Point2f> hits[2]; // by the sign of the step
    for (int i = 0; i < samples; ++i) {
        const float t = 0.08f + 0.84f * (float(i) + 0.5f) / float(samples);
        const cv::Point2f p = a + d * t;
        float best = 0;
        float bestK = 0;
        for (float k = -reach; k <= reach; k += 1.f) {
            float squared = 0;
            const float g = across(p + outward * k, outward, squared);
            if (std::abs(g) >= m_strong && g * g >= kAlong * squared && std::abs(g) > std::abs(best)) {
                best = g;
                bestK = k;
            }
        }
        if (best != 0.f)
            hits[best > 0 ? 1 : 0].push_back(p + outward * bestK);
    }
    const std::vector<cv::Point2f>& pts = hits[0].size() >= hits[1].size() ? hits[0] : hits[1];
    if (pts.size() < size_t(samples) * 3 / 10)
        return false;
    if (!quadgeometry::fitLineRobust(pts, 1.5f, size_t(samples) * 3 / 10, line))
        return false;
    if (line.direction.dot(u) < 0)
        line.direction = -line.direction;
    return true;
}

} // namespace lensel
