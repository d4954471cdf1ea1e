#include "pagecandidates.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace lensel {

namespace {

// Smallest region taken for a page, as a share of the picture.
constexpr double kMinArea = 0.04;

void addOutlines(const cv::Mat& mask, std::vector<PageQuad>& out, int mode)
{
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, mode, cv::CHAIN_APPROX_SIMPLE);
    const double frame = double(mask.total());
    for (const auto& c : contours) {
        if (c.size() < 4 || cv::boundingRect(c).area() < kMinArea * frame)
            continue;
        std::vector<cv::Point> hull;
        cv::convexHull(c, hull);
        if (cv::contourArea(hull) < kMinArea * frame)
            continue;
        std::vector<cv::Point2f> poly(hull.begin(), hull.end());
        PageQuad quad;
        if (PageCandidates::enclosingQuad(poly, quad))
            out.push_back(quad);
        // The outline itself, simplified: a hand or a shadow joined to the page makes
        // the hull too big, but leaves the page's own straight sides in the outline.
        std::vector<cv::Point> approx;
        const double perimeter = cv::arcLength(c, true);
        for (double eps : { 0.02, 0.04 }) {
            cv::approxPolyDP(c, approx, eps * perimeter, true);
            if (approx.size() == 4 && cv::isContourConvex(approx)) {
                out.push_back(quadgeometry::ordered(std::vector<cv::Point2f>(approx.begin(), approx.end())));
                break;
            }
        }
    }
}

// Light regions of one channel at its Otsu level, with the text closed in and thin
// things (fingers, cables) opened away.
void addRegions(const cv::Mat& channel, std::vector<PageQuad>& out)
{
    const int side = std::max(channel.cols, channel.rows);
    const cv::Mat close = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side / 60 | 1, side / 60 | 1));
    const cv::Mat open = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side / 25 | 1, side / 25 | 1));
    cv::Mat bright;
    const double otsu = cv::threshold(channel, bright, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    for (double level : { otsu, otsu + (255 - otsu) * 0.35 }) {
        cv::threshold(channel, bright, level, 255, cv::THRESH_BINARY);
        cv::morphologyEx(bright, bright, cv::MORPH_CLOSE, close);
        addOutlines(bright, out, cv::RETR_EXTERNAL);
        cv::morphologyEx(bright, bright, cv::MORPH_OPEN, open);
        addOutlines(bright, out, cv::RETR_EXTERNAL);
    }
}

// How far each pixel's colour is from the colour around the picture's border, where
// the desk shows: a page on a light desk differs from it even when both are bright.
cv::Mat unlikeBorder(const cv::Mat& rgb)
{
    std::vector<cv::Vec3b> ring;
    const int w = rgb.cols, h = rgb.rows;
    for (int x = 0; x < w; x += 2) {
        ring.push_back(rgb.at<cv::Vec3b>(1, x));
        ring.push_back(rgb.at<cv::Vec3b>(h - 2, x));
    }
    for (int y = 0; y < h; y += 2) {
        ring.push_back(rgb.at<cv::Vec3b>(y, 1));
        ring.push_back(rgb.at<cv::Vec3b>(y, w - 2));
    }
    cv::Vec3b median;
    for (int c = 0; c < 3; ++c) {
        std::vector<uchar> v;
        v.reserve(ring.size());
        for (const cv::Vec3b& p : ring)
            v.push_back(p[c]);
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        median[c] = v[v.size() / 2];
    }
    cv::Mat distance(rgb.size(), CV_8U);
    for (int y = 0; y < h; ++y) {
        const auto* in = rgb.ptr<cv::Vec3b>(y);
        auto* o = distance.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            const int dr = in[x][0] - median[0], dg = in[x][1] - median[1], db = in[x][2] - median[2];
            o[x] = cv::saturate_cast<uchar>(std::sqrt(float(dr * dr + dg * dg + db * db)));
        }
    }
    return distance;
}

} // namespace

bool PageCandidates::enclosingQuad(std::vector<cv::Point2f> poly, PageQuad& quad)
{
    if (poly.size() < 4)
        return false;
    while (poly.size() > 4) {
        const size_t n = poly.size();
        double bestGrowth = -1;
        size_t bestEdge = 0;
        cv::Point2f bestPoint;
        for (size_t i = 0; i < n; ++i) {
            // Dropping edge i -> i+1: its neighbours' lines meet at a new corner.
            const cv::Point2f& p0 = poly[(i + n - 1) % n];
            const cv::Point2f& p1 = poly[i];
            const cv::Point2f& p2 = poly[(i + 1) % n];
            const cv::Point2f& p3 = poly[(i + 2) % n];
            cv::Point2f x;
            if (!quadgeometry::intersect({ p1, p1 - p0 }, { p2, p3 - p2 }, x))
                continue;
            // The new corner must lie beyond the dropped edge, on the outer side.
            const cv::Point2f e = p2 - p1;
            const double side = double(e.x) * (x.y - p1.y) - double(e.y) * (x.x - p1.x);
            const double inner = double(e.x) * (p0.y - p1.y) - double(e.y) * (p0.x - p1.x);
            if (side * inner > 0)
                continue;
            // Must also be ahead of both neighbours, not behind them.
            if ((x - p1).dot(p1 - p0) < 0 || (x - p2).dot(p2 - p3) < 0)
                continue;
            const double growth = std::abs(double(e.x) * (x.y - p1.y) - double(e.y) * (x.x - p1.x)) / 2;
            if (bestGrowth < 0 || growth < bestGrowth) {
                bestGrowth = growth;
                bestEdge = i;
                bestPoint = x;
            }
        }
        if (bestGrowth < 0)
            return false;
        poly[bestEdge] = bestPoint;
        poly.erase(poly.begin() + long((bestEdge + 1) % n));
    }
    quad = quadgeometry::ordered(poly);
    return quadgeometry::convex(quad);
}

std::vector<PageQuad> PageCandidates::find(const EdgeEvidence& evidence)
{
    // Regions are only rough outlines: found on a copy of half the size.
    std::vector<PageQuad> regions;
    cv::Mat rgb;
    cv::resize(evidence.blurred(), rgb, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    cv::Mat gray;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    addRegions(gray, regions);
    // White paper is light in every channel; a yellow folder or a wooden desk is not.
    cv::Mat channels[3];
    cv::split(rgb, channels);
    cv::Mat whiteness = cv::min(cv::min(channels[0], channels[1]), channels[2]);
    addRegions(whiteness, regions);
    addRegions(unlikeBorder(rgb), regions);
    const double up = double(evidence.size().width) / rgb.cols;
    std::vector<PageQuad> out;
    for (const PageQuad& q : regions)
        out.push_back(quadgeometry::scaled(q, up));

    // Areas closed in by edges.
    cv::Mat edges;
    cv::dilate(evidence.edges(), edges, cv::Mat());
    addOutlines(edges, out, cv::RETR_LIST);
    return out;
}

} // namespace lensel
