#include "pagedetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {

PageQuad ordered(std::vector<cv::Point2f> pts)
{
    // Clockwise on screen around the centre (y grows downwards), starting at the corner
    // nearest the top-left.
    cv::Point2f c(0.f, 0.f);
    for (const cv::Point2f& p : pts)
        c += p * 0.25f;
    std::sort(pts.begin(), pts.end(), [c](const cv::Point2f& a, const cv::Point2f& b) {
        return std::atan2(a.y - c.y, a.x - c.x) < std::atan2(b.y - c.y, b.x - c.x);
    });
    const auto first = std::min_element(
        pts.begin(), pts.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x + a.y < b.x + b.y; });
    std::rotate(pts.begin(), first, pts.end());
    return { pts[0], pts[1], pts[2], pts[3] };
}

} // namespace

std::optional<PageQuad> PageDetector::detect(const cv::Mat& rgb)
{
    if (rgb.empty() || rgb.type() != CV_8UC3 || rgb.cols < 16 || rgb.rows < 16)
        return std::nullopt;

    const double scale = std::min(1.0, double(workSize) / std::max(rgb.cols, rgb.rows));
    // Every n-th pixel, then a blur: a fraction of the cost of averaging the whole
    // picture down, and the page's edges do not need more.
    cv::Mat small;
    if (scale < 1.0)
        cv::resize(rgb, small, cv::Size(), scale, scale, cv::INTER_NEAREST);
    else
        small = rgb;
    cv::Mat gray;
    cv::cvtColor(small, gray, cv::COLOR_RGB2GRAY);
    cv::GaussianBlur(gray, gray, cv::Size(5, 5), 0);

    cv::Scalar mean, dev;
    cv::meanStdDev(gray, mean, dev);
    if (dev[0] < 12.0) // a flat picture has no page on it
        return std::nullopt;

    cv::Mat bright;
    cv::threshold(gray, bright, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // Close the gaps the text lines leave in the page.
    const int k = std::max(3, int(std::max(small.cols, small.rows) / 60) | 1);
    cv::morphologyEx(bright, bright, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bright, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const double frameArea = double(small.cols) * small.rows;
    double bestArea = 0;
    const std::vector<cv::Point>* best = nullptr;
    for (const auto& c : contours) {
        const double a = cv::contourArea(c);
        if (a > bestArea) {
            bestArea = a;
            best = &c;
        }
    }
    // Too small to be a page, or the whole picture (no desk around it).
    if (!best || bestArea < 0.08 * frameArea || bestArea > 0.97 * frameArea)
        return std::nullopt;

    std::vector<cv::Point> hull;
    cv::convexHull(*best, hull);
    std::vector<cv::Point> poly;
    cv::approxPolyDP(hull, poly, 0.02 * cv::arcLength(hull, true), true);
    std::vector<cv::Point2f> corners;
    if (poly.size() == 4) {
        for (const cv::Point& p : poly)
            corners.emplace_back(float(p.x), float(p.y));
    } else {
        cv::Point2f box[4];
        cv::minAreaRect(hull).points(box);
        corners.assign(box, box + 4);
    }

    PageQuad quad = ordered(corners);
    const float back = float(1.0 / scale);
    for (cv::Point2f& p : quad) {
        // Pixel centres of the reduced copy back to the full picture.
        p.x = std::clamp((p.x + 0.5f) * back - 0.5f, 0.f, float(rgb.cols - 1));
        p.y = std::clamp((p.y + 0.5f) * back - 0.5f, 0.f, float(rgb.rows - 1));
    }
    return quad;
}

} // namespace lensel
