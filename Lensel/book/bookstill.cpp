#include "bookstill.h"

#include "fingers.h"
#include "gutterfinder.h"
#include "sheetoutline.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace lensel {

namespace {

// The paper's colour on a page: the lightest third of its middle, averaged.
cv::Scalar paperColour(const cv::Mat& reducedRgb, const cv::Mat& reducedGray, const PageCorners& quad, double scale)
{
    std::vector<cv::Point> polygon;
    for (const cv::Point2f& p : quad)
        polygon.emplace_back(int(std::lround(p.x * scale)), int(std::lround(p.y * scale)));
    cv::Mat mask = cv::Mat::zeros(reducedGray.size(), CV_8U);
    cv::fillConvexPoly(mask, polygon, cv::Scalar(255));
    int histogram[256] = {};
    int count = 0;
    for (int y = 0; y < mask.rows; y += 2)
        for (int x = 0; x < mask.cols; x += 2)
            if (mask.at<uchar>(y, x)) {
                ++histogram[reducedGray.at<uchar>(y, x)];
                ++count;
            }
    if (count == 0)
        return cv::Scalar(255, 255, 255);
    int threshold = 255;
    for (int seen = 0; threshold > 0 && seen < count / 3; --threshold)
        seen += histogram[threshold];
    cv::Mat light = mask & (reducedGray >= threshold);
    return cv::mean(reducedRgb, light);
}

} // namespace

cv::Mat BookStill::sideBySide(const std::vector<cv::Mat>& pages)
{
    if (pages.size() <= 1)
        return pages.empty() ? cv::Mat() : pages.front();
    int width = 0, height = 0;
    for (const cv::Mat& p : pages) {
        width += p.cols;
        height = std::max(height, p.rows);
    }
    cv::Mat joined(height, width, pages.front().type(), cv::Scalar::all(255));
    if (!pages.empty() && !pages.front().empty())
        joined.setTo(cv::mean(pages.front().row(pages.front().rows - 1)));
    int x = 0;
    for (const cv::Mat& p : pages) {
        p.copyTo(joined(cv::Rect(x, 0, p.cols, p.rows)));
        x += p.cols;
    }
    return joined;
}

std::vector<BookStill::Page> BookStill::pages(const cv::Mat& rgb, const BookLayout& layout, bool removeFingers)
{
    std::vector<Page> result;
    const float w = float(rgb.cols - 1), h = float(rgb.rows - 1);
    const PageCorners frame = { cv::Point2f(0, 0), cv::Point2f(w, 0), cv::Point2f(w, h), cv::Point2f(0, h) };
    auto whole = [&] {
        Page page;
        page.picture = rgb;
        page.region.quad = frame;
        page.region.sides.fill(SideKind::Frame);
        result.push_back(std::move(page));
        return result;
    };
    const double scale = std::min(1.0, double(workSize) / std::max(rgb.cols, rgb.rows));
    cv::Mat reduced, gray;
    if (scale < 1)
        cv::resize(rgb, reduced, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        reduced = rgb;
    cv::cvtColor(reduced, gray, cv::COLOR_RGB2GRAY);
    std::optional<PageCorners> outline = layout.outline;
    std::optional<Gutter> gutter;
    if (outline) {
        // The split where the print says the fold is, near where the detector saw it.
        gutter = GutterFinder::refine(gray, scale, *outline, layout.gutter);
    } else {
        // Nothing found: a book that fills the view (no desk to tell it by), wider than
        // high with a fold between print on both sides; else a page curled too much for
        // the detector's straight sides, alone on a plain desk; else the whole picture.
        if (rgb.cols >= 1.15 * rgb.rows)
            gutter = GutterFinder::refine(gray, scale, frame, std::nullopt);
        if (gutter)
            outline = frame;
        else if (!(outline = SheetOutline::find(gray, scale)))
            return whole();
    }
    for (const PageRegion& region : pageRegions(*outline, gutter, rgb.size())) {
        Page page;
        page.region = region;
        page.surface = PageSurface::fit(gray, scale, region);
        page.picture = page.surface->render(rgb, 0, paperColour(reduced, gray, region.quad, scale));
        if (removeFingers)
            Fingers::remove(page.picture, region);
        result.push_back(std::move(page));
    }
    return result;
}

} // namespace lensel
