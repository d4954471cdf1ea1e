#include "sheetoutline.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lensel {

namespace {

// The grey level below which `share` of the masked pixels lie.
int level(const cv::Mat& gray, const cv::Mat& mask, double share)
{
    int histogram[256] = {};
    int count = 0;
    for (int y = 0; y < gray.rows; ++y)
        for (int x = 0; x < gray.cols; ++x)
            if (mask.at<uchar>(y, x)) {
                ++histogram[gray.at<uchar>(y, x)];
                ++count;
            }
    int seen = 0, v = 0;
    for (; v < 255; ++v) {
        seen += histogram[v];
        if (seen > share * count)
            break;
    }
    return v;
}

// Four corners in the order top-left, top-right, bottom-right, bottom-left.
PageCorners ordered(const std::vector<cv::Point>& four)
{
    cv::Point2f centre(0, 0);
    for (const cv::Point& p : four)
        centre += cv::Point2f(p) * 0.25f;
    std::vector<cv::Point2f> points(four.begin(), four.end());
    // Clockwise on the screen (y runs down), from the top-left.
    std::sort(points.begin(), points.end(), [&](const cv::Point2f& a, const cv::Point2f& b) {
        return std::atan2(a.y - centre.y, a.x - centre.x) < std::atan2(b.y - centre.y, b.x - centre.x);
    });
    const auto first = std::min_element(
        points.begin(), points.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x + a.y < b.x + b.y; });
    std::rotate(points.begin(), first, points.end());
    return { points[0], points[1], points[2], points[3] };
}

} // namespace

std::optional<PageCorners> SheetOutline::find(const cv::Mat& gray, double scale)
{
    if (gray.empty() || scale <= 0)
        return std::nullopt;
    // Smaller still: the paper's outline, not its print.
    const double s = std::min(1.0, 400.0 / std::max(gray.cols, gray.rows));
    cv::Mat small;
    if (s < 1)
        cv::resize(gray, small, cv::Size(), s, s, cv::INTER_AREA);
    else
        small = gray;
    cv::Mat paper;
    cv::threshold(small, paper, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // The print closed into its paper; thin bridges to light things beside it cut.
    const int k = std::max(3, int(0.02 * std::max(small.cols, small.rows)) | 1);
    cv::morphologyEx(paper, paper, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
    cv::morphologyEx(paper, paper, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(paper, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return std::nullopt;
    const auto largest = std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    const double area = cv::contourArea(*largest);
    const double total = double(small.total());
    if (area < minArea * total || area > maxArea * total)
        return std::nullopt;

    // Paper clearly lighter than an even desk (not one more sheet, nor the rest of a
    // page running out of the view).
    cv::Mat inside = cv::Mat::zeros(small.size(), CV_8U);
    cv::drawContours(inside, contours, int(largest - contours.begin()), cv::Scalar(255), cv::FILLED);
    cv::Mat outside;
    cv::erode(~inside, outside, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
    if (cv::countNonZero(outside) < 0.05 * total)
        return std::nullopt;
    const int paperLevel = level(small, inside, 0.5);
    const int desk = level(small, outside, 0.5);
    const int deskLight = level(small, outside, 0.95);
    if (paperLevel - desk < minContrast || deskLight - desk > (paperLevel - desk) / 2)
        return std::nullopt;

    // As solid as a page, and four corners that hold it.
    std::vector<cv::Point> hull;
    cv::convexHull(*largest, hull);
    const double hullArea = cv::contourArea(hull);
    if (hullArea <= 0 || area < 0.85 * hullArea)
        return std::nullopt;
    const double perimeter = cv::arcLength(hull, true);
    std::vector<cv::Point> corners;
    for (double e = 0.01; e < 0.2; e += 0.005) {
        cv::approxPolyDP(hull, corners, e * perimeter, true);
        if (corners.size() <= 4)
            break;
    }
    if (corners.size() != 4 || !cv::isContourConvex(corners))
        return std::nullopt;
    const double quadArea = cv::contourArea(corners);
    if (quadArea < 0.8 * area || quadArea > 1.2 * area)
        return std::nullopt;

    PageCorners result = ordered(corners);
    for (cv::Point2f& p : result)
        p *= float(1 / (s * scale));
    return result;
}

} // namespace lensel
