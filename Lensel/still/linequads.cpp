#include "linequads.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace lensel {

namespace {

// Directions of the normal, in steps of 2 degrees over the full turn: a line is kept
// with the side its lighter half lies on, since a page's four sides step the same way.
constexpr int kAngles = 180;
constexpr float kAngleStep = float(2.0 * CV_PI / kAngles);
// An edge pixel votes for the lines within this many steps of its gradient's direction.
constexpr int kSpread = 2;
// Lines kept per side of the outline (plus the picture's border).
constexpr size_t kPerSide = 6;

struct Candidate
{
    cv::Point2f normal; // unit, towards the lighter side
    float rho = 0; // normal . p for the points p on the line
    int votes = 0;
    bool frame = false;
    std::vector<int> hits; // prefix sums of edge pixels along the line, by position
    float from = 0; // position of hits[0] along the line's direction
};

cv::Point2f directionOf(const Candidate& c)
{
    return { -c.normal.y, c.normal.x };
}

cv::Point2f footOf(const Candidate& c)
{
    return c.normal * c.rho;
}

// The edge pixels along a line (within a pixel of it, stepping the same way), as prefix
// sums over its run across the picture.
void trace(Candidate& c, const cv::Mat& edges, const cv::Mat& dx, const cv::Mat& dy)
{
    const cv::Point2f u = directionOf(c), foot = footOf(c);
    const float w = float(edges.cols), h = float(edges.rows);
    // Where the line enters and leaves the picture.
    float lo = -1e9f, hi = 1e9f;
    const auto clip = [&](float p, float d, float size) {
        if (std::abs(d) < 1e-6f) {
            if (p < 0 || p > size - 1)
                lo = 1, hi = 0;
            return;
        }
        float a = (0 - p) / d, b = (size - 1 - p) / d;
        if (a > b)
            std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
    };
    clip(foot.x, u.x, w);
    clip(foot.y, u.y, h);
    c.from = lo;
    const int n = hi > lo ? int(hi - lo) + 1 : 0;
    c.hits.assign(size_t(n + 1), 0);
    for (int i = 0; i < n; ++i) {
        const cv::Point2f p = foot + u * (lo + float(i));
        int hit = 0;
        for (int k = -1; k <= 1 && !hit; ++k) {
            const cv::Point2f q = p + c.normal * float(k);
            const int x = int(q.x + 0.5f), y = int(q.y + 0.5f);
            if (x < 0 || y < 0 || x >= edges.cols || y >= edges.rows || !edges.ptr<uchar>(y)[x])
                continue;
            const float gx = dx.ptr<short>(y)[x], gy = dy.ptr<short>(y)[x];
            const float g = gx * c.normal.x + gy * c.normal.y;
            hit = g > 0 && g * g >= 0.64f * (gx * gx + gy * gy);
        }
        c.hits[size_t(i + 1)] = c.hits[size_t(i)] + hit;
    }
}

// Share of the stretch between positions a and b along the line that has an edge.
float support(const Candidate& c, float a, float b)
{
    if (a > b)
        std::swap(a, b);
    const int n = int(c.hits.size()) - 1;
    const int i = std::clamp(int(a - c.from), 0, n), j = std::clamp(int(b - c.from), 0, n);
    const float length = std::max(1.f, b - a);
    return float(c.hits[size_t(j)] - c.hits[size_t(i)]) / length;
}

float position(const Candidate& c, cv::Point2f p)
{
    return (p - footOf(c)).dot(directionOf(c));
}

bool meet(const Candidate& a, const Candidate& b, cv::Point2f& at)
{
    return quadgeometry::intersect({ footOf(a), directionOf(a) }, { footOf(b), directionOf(b) }, at);
}

} // namespace

std::vector<PageQuad> LineQuads::find(const EdgeEvidence& evidence, size_t most)
{
    const cv::Mat& dx = evidence.dx();
    const cv::Mat& dy = evidence.dy();
    const int w = dx.cols, h = dx.rows;
    // Faint edges too: half the strength the judge asks for.
    cv::Mat edges;
    const float strong = evidence.edgeStrength();
    cv::Canny(dx, dy, edges, 0.45 * strong, 0.9 * strong, true);

    // Each edge pixel votes for the lines near its own direction through it.
    const int diagonal = int(std::ceil(std::hypot(w, h)));
    const int rhos = 2 * diagonal + 1;
    std::vector<int> votes(size_t(kAngles * rhos), 0);
    std::array<float, kAngles> cosines {}, sines {};
    for (int a = 0; a < kAngles; ++a) {
        cosines[size_t(a)] = std::cos(float(a) * kAngleStep);
        sines[size_t(a)] = std::sin(float(a) * kAngleStep);
    }
    for (int y = 0; y < h; ++y) {
        const uchar* e = edges.ptr<uchar>(y);
        const short* gx = dx.ptr<short>(y);
        const short* gy = dy.ptr<short>(y);
        for (int x = 0; x < w; ++x) {
            if (!e[x])
                continue;
            const int centre = int(cv::fastAtan2(float(gy[x]), float(gx[x])) * (kAngles / 360.f) + 0.5f);
            for (int s = -kSpread; s <= kSpread; ++s) {
                const int a = (centre + s + kAngles) % kAngles;
                const int r = int(float(x) * cosines[size_t(a)] + float(y) * sines[size_t(a)] + float(diagonal) + 0.5f);
                ++votes[size_t(a * rhos + r)];
            }
        }
    }
    // The strongest lines, each the best of its neighbourhood.
    const int least = std::max(12, std::min(w, h) / 8);
    std::vector<Candidate> lines;
    for (int a = 0; a < kAngles; ++a) {
        for (int r = 1; r + 1 < rhos; ++r) {
            const int v = votes[size_t(a * rhos + r)];
            if (v < least)
                continue;
            bool peak = true;
            for (int da = -3; da <= 3 && peak; ++da) {
                const int b = (a + da + kAngles) % kAngles;
                for (int dr = -4; dr <= 4 && peak; ++dr) {
                    if ((da == 0 && dr == 0) || r + dr < 0 || r + dr >= rhos)
                        continue;
                    const int o = votes[size_t(b * rhos + r + dr)];
                    peak = o < v || (o == v && (da > 0 || (da == 0 && dr > 0)));
                }
            }
            if (peak) {
                Candidate c;
                c.normal = { cosines[size_t(a)], sines[size_t(a)] };
                c.rho = float(r - diagonal);
                c.votes = v;
                lines.push_back(std::move(c));
            }
        }
    }
    // Sorted into the four sides of an outline whose inside is lighter than its outside
    // (the normals point inwards) and of one whose inside is darker.
    std::array<std::vector<Candidate>, 4> inward, outward; // left, top, right, bottom
    for (Candidate& c : lines) {
        const float angle = std::atan2(c.normal.y, c.normal.x);
        int side = int(std::lround(angle / float(CV_PI / 2)));
        side = (side + 4) % 4; // 0: +x, 1: +y, 2: -x, 3: -y
        inward[size_t(side)].push_back(c);
        outward[size_t((side + 2) % 4)].push_back(c);
    }
    const float W = float(w - 1), H = float(h - 1);
    // The border as the side of a page that runs out of the view.
    Candidate frames[4];
    frames[0].normal = { 1, 0 }, frames[0].rho = 0;
    frames[1].normal = { 0, 1 }, frames[1].rho = 0;
    frames[2].normal = { -1, 0 }, frames[2].rho = -W;
    frames[3].normal = { 0, -1 }, frames[3].rho = -H;
    for (Candidate& f : frames)
        f.frame = true;

    struct Found
    {
        PageQuad quad;
        float score;
    };
    std::vector<Found> found;
    const double frameArea = double(w) * double(h);
    for (auto* sides : { &inward, &outward }) {
        std::array<std::vector<const Candidate*>, 4> pick;
        for (size_t s = 0; s < 4; ++s) {
            std::vector<Candidate>& list = (*sides)[s];
            std::sort(list.begin(), list.end(),
                      [](const Candidate& a, const Candidate& b) { return a.votes > b.votes; });
            if (list.size() > kPerSide)
                list.resize(kPerSide);
            for (Candidate& c : list) {
                if (c.hits.empty())
                    trace(c, edges, dx, dy);
                pick[s].push_back(&c);
            }
            pick[s].push_back(&frames[s]);
        }
        for (const Candidate* l : pick[0])
            for (const Candidate* t : pick[1])
                for (const Candidate* r : pick[2])
                    for (const Candidate* b : pick[3]) {
                        const Candidate* side[4] = { t, r, b, l }; // side i runs from corner i to i + 1
                        const int onFrame = t->frame + r->frame + b->frame + l->frame;
                        if (onFrame > 2)
                            continue;
                        PageQuad q;
                        bool ok = true;
                        for (size_t i = 0; i < 4 && ok; ++i)
                            ok = meet(*side[(i + 3) % 4], *side[i], q[i]);
                        // The corners in page order (the top side above the bottom one), near
                        // the picture, then the costlier tests of shape.
                        if (!ok || q[0].x >= q[1].x || q[3].x >= q[2].x || q[0].y >= q[3].y || q[1].y >= q[2].y)
                            continue;
                        bool near = true;
                        for (const cv::Point2f& p : q)
                            near = near && p.x > -0.1f * W && p.x < 1.1f * W && p.y > -0.1f * H && p.y < 1.1f * H;
                        if (!near || quadgeometry::area(q) < 0.04 * frameArea || !quadgeometry::convex(q)
                            || quadgeometry::smallestAngle(q) < 60)
                            continue;
                        float sum = 0, low = 1;
                        for (size_t i = 0; i < 4; ++i) {
                            if (side[i]->frame)
                                continue;
                            const float s
                                = support(*side[i], position(*side[i], q[i]), position(*side[i], q[(i + 1) % 4]));
                            sum += s;
                            low = std::min(low, s);
                        }
                        const float score
                            = (0.5f * sum / float(4 - onFrame) + 0.5f * low) * std::pow(0.8f, float(onFrame));
                        if (score < 0.3f)
                            continue;
                        found.push_back({ q, score });
                    }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.score > b.score; });
    std::vector<PageQuad> out;
    for (const Found& f : found) {
        if (out.size() >= most)
            break;
        if (std::none_of(out.begin(), out.end(),
                         [&](const PageQuad& q) { return quadgeometry::cornerDistance(q, f.quad) < 4.f; }))
            out.push_back(f.quad);
    }
    return out;
}

} // namespace lensel
