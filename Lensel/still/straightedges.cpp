#include "straightedges.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace lensel {

namespace {

// Pieces on one line: directions within about 3 degrees, ends within 2 pixels of it.
constexpr float kSameDirection = 0.9986f;
constexpr float kSameLine = 2.f;

float offAxis(const Line2f& line, cv::Point2f p)
{
    const cv::Point2f r = p - line.point;
    return std::abs(r.x * line.direction.y - r.y * line.direction.x);
}

float along(const Line2f& line, cv::Point2f p)
{
    return (p - line.point).dot(line.direction);
}

} // namespace

std::vector<StraightEdge> StraightEdges::find(const EdgeEvidence& evidence, size_t most)
{
    const cv::Mat& edges = evidence.edges();
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    // Print and texture make short pieces; a page's side is a good part of the picture.
    const float minPiece = 0.08f * float(std::max(edges.cols, edges.rows));
    std::vector<StraightEdge> pieces;
    std::vector<cv::Point> poly;
    for (const auto& c : contours) {
        if (float(c.size()) < minPiece)
            continue;
        cv::approxPolyDP(c, poly, 1.5, false);
        for (size_t i = 0; i + 1 < poly.size(); ++i) {
            const cv::Point2f a(poly[i]), b(poly[i + 1]);
            const float length = float(cv::norm(b - a));
            if (length < minPiece)
                continue;
            StraightEdge e;
            e.line = { a, (b - a) / length };
            e.from = 0;
            e.to = length;
            e.length = length;
            pieces.push_back(e);
        }
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const StraightEdge& x, const StraightEdge& y) { return x.length > y.length; });
    // An outline traced along an edge comes back along it: the same line twice, and a
    // side broken by a thumb or a shadow: pieces on one line.
    std::vector<StraightEdge> joined;
    for (const StraightEdge& p : pieces) {
        const cv::Point2f a = p.line.point + p.line.direction * p.from;
        const cv::Point2f b = p.line.point + p.line.direction * p.to;
        auto same = std::find_if(joined.begin(), joined.end(), [&](const StraightEdge& j) {
            return std::abs(j.line.direction.dot(p.line.direction)) >= kSameDirection && offAxis(j.line, a) <= kSameLine
                && offAxis(j.line, b) <= kSameLine;
        });
        if (same == joined.end()) {
            joined.push_back(p);
            continue;
        }
        const float fa = along(same->line, a), fb = along(same->line, b);
        const float lo = std::min(fa, fb), hi = std::max(fa, fb);
        // Overlapping pieces are one stretch traced twice; apart, they add up.
        const float overlap = std::max(0.f, std::min(hi, same->to) - std::max(lo, same->from));
        same->length += (hi - lo) - overlap;
        same->from = std::min(same->from, lo);
        same->to = std::max(same->to, hi);
    }
    std::sort(joined.begin(), joined.end(),
              [](const StraightEdge& x, const StraightEdge& y) { return x.length > y.length; });
    if (joined.size() > most)
        joined.resize(most);
    return joined;
}

} // namespace lensel
