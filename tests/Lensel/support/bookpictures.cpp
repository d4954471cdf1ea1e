/*
 * Makes test photographs of an open book in two stages. flatPage draws a page as print would lie
 * flat, and spread or single then warp one or two such pages onto a grainy desk. The warp is
 * written twice, forwards in seenX and seenY for the corner and fold points a test compares with,
 * and backwards in drawPage for the pixels, so the two must agree. dotCentres works at the far
 * end: it finds the blue dots again on a flattened page, where an even height along a row means
 * the curve was undone.
 */
#include "bookpictures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace booktest {

namespace {

const cv::Scalar kPaper(236, 231, 220);
const cv::Scalar kInk(34, 32, 38);
const cv::Scalar kDot(30, 60, 210); // blue: print never is

// How the open book bends: 0 at the gutter, 1 at the outer edge.
constexpr double kDip = 0.08; // the page is this much shorter at the gutter
// Scaled by 4u(1-u), which is 0 at both the gutter and the outer edge and 1 at u = 0.5, so the bow
// leaves the corners where they are.
constexpr double kBow = 0.035; // the middle of its rows lifted by this share of its height
// At u = 0.5 the seen share is 0.5^1.35, about 0.39: the half of the page next to the gutter gets
// 39% of the seen width.
constexpr double kSqueeze = 1.35; // seen width grows as u to this power

struct Placement
{
    // The fold lies at x0 when gutterLeft is set, otherwise at x0 + width.
    double x0, width; // the page's seen columns
    double cy, height; // its middle row and seen height at the outer edge
    bool gutterLeft;
};

// Page to picture: u runs from gutter to outer edge, v from top to bottom. With cy 500 and height
// 800 the top edge (v = 0) lies at 132 at the gutter, 80 at u = 0.5 and 100 at the outer edge.
double seenY(const Placement& p, double u, double v)
{
    const double squeeze = 1 - kDip * (1 - u) * (1 - u);
    return p.cy + (v - 0.5) * p.height * squeeze - kBow * p.height * 4 * u * (1 - u);
}

double seenX(const Placement& p, double u)
{
    const double a = std::pow(u, kSqueeze);
    return p.gutterLeft ? p.x0 + a * p.width : p.x0 + p.width - a * p.width;
}

// Draws a page into the picture where the placement puts it (picture to page, pixel by
// pixel), the page's column 0 at its left edge.
void drawPage(cv::Mat& rgb, const cv::Mat& page, const Placement& p)
{
    // Going from picture pixels back to the page gives each covered pixel one colour; going the
    // other way would leave holes where the page is stretched.
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = int(p.x0); x < int(std::ceil(p.x0 + p.width)) && x < rgb.cols; ++x) {
            if (x < 0)
                continue;
            // Share of the seen width at the pixel's centre, turned round for a left page so that
            // it counts from the gutter.
            double a = (x + 0.5 - p.x0) / p.width;
            if (!p.gutterLeft)
                a = 1 - a;
            if (a < 0 || a > 1)
                continue;
            // Undoes the power in seenX, and the line for v below solves seenY for v. A change to
            // either forward formula has to be made here too, or the outline no longer fits the
            // drawn page.
            const double u = std::pow(a, 1 / kSqueeze);
            const double squeeze = 1 - kDip * (1 - u) * (1 - u);
            const double v = (y + 0.5 - p.cy + kBow * p.height * 4 * u * (1 - u)) / (p.height * squeeze) + 0.5;
            if (v < 0 || v >= 1)
                continue;
            // u counts from the gutter but columns from the left edge, so a left page is flipped
            // back here and its print is not mirrored.
            const double column = p.gutterLeft ? u : 1 - u;
            const int px = std::clamp(int(column * page.cols), 0, page.cols - 1);
            const int py = std::clamp(int(v * page.rows), 0, page.rows - 1);
            // Darker into the fold.
            const double shade = 1 - 0.25 * std::exp(-u / 0.05);
            const cv::Vec3b& t = page.at<cv::Vec3b>(py, px);
            rgb.at<cv::Vec3b>(y, x)
                = cv::Vec3b(cv::saturate_cast<uchar>(t[0] * shade), cv::saturate_cast<uchar>(t[1] * shade),
                            cv::saturate_cast<uchar>(t[2] * shade));
        }
}

cv::Mat desk(cv::Size size)
{
    cv::Mat rgb(size, CV_8UC3, cv::Scalar(70, 52, 40));
    cv::Mat grain(size, CV_8UC3);
    // The noise is stored unsigned, so its negative half becomes 0 and the grain only brightens.
    // It comes from OpenCV's own generator, which flatPage's seed does not set.
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(6));
    rgb += grain;
    return rgb;
}

} // namespace

FlatPage flatPage(cv::Size size, uint32_t seed, const cv::Scalar& mark, bool print)
{
    FlatPage page;
    page.rgb = cv::Mat(size, CV_8UC3, kPaper);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> word(int(size.width * 0.04), int(size.width * 0.12));
    const int margin = size.width / 10;
    const int lineHeight = std::max(6, size.height / 70);
    const int pitch = int(lineHeight * 2.2);
    int row = 0;
    for (int y = size.height / 8; y + lineHeight < size.height * 7 / 8; y += pitch, ++row) {
        // Rows 3, 9, 15 and so on hold dots, also when print is false: such a page has dots and
        // nothing else but the mark.
        if (row % 6 == 3) {
            // A row of dots, far apart.
            const int r = std::max(3, lineHeight / 2);
            for (int x = margin; x < size.width - margin; x += size.width / 12)
                cv::circle(page.rgb, cv::Point(x, y + lineHeight / 2), r, kDot, cv::FILLED, cv::LINE_AA);
            // Kept as a share of the height so that it still holds for a flattened page of another
            // size. On a 1400 high page row 3 starts at 307 and gives 317.5 / 1400, about 0.227.
            page.dotRows.push_back((y + lineHeight / 2 + 0.5) / size.height);
            continue;
        }
        if (!print)
            continue;
        // Words of thin strokes, as type is.
        const double fontScale = lineHeight / 22.0;
        const int stroke = std::max(1, lineHeight / 8);
        int baseline = 0;
        const int letter = cv::getTextSize("n", cv::FONT_HERSHEY_SIMPLEX, fontScale, stroke, &baseline).width;
        for (int x = margin; x < size.width - margin;) {
            // The word's width is cut to what is left before the margin, then turned into letters;
            // at least one letter is set, so x moves on and the loop ends.
            const int letters = std::max(1, std::min(word(random), size.width - margin - x) / std::max(1, letter));
            std::string text;
            for (int i = 0; i < letters; ++i)
                text += char('a' + random() % 26);
            cv::putText(page.rgb, text, cv::Point(x, y + lineHeight), cv::FONT_HERSHEY_SIMPLEX, fontScale, kInk, stroke,
                        cv::LINE_AA);
            x += cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, fontScale, stroke, &baseline).width + lineHeight;
        }
    }
    // A mark of all zeros means no block. The block ends at 7.5% of the height, above the first
    // row at 12.5%.
    if (mark != cv::Scalar())
        cv::rectangle(page.rgb, cv::Rect(margin, size.height / 40, size.width / 5, size.height / 20), mark, cv::FILLED);
    return page;
}

BookPicture spread(const cv::Mat& left, const cv::Mat& right, cv::Size picture)
{
    BookPicture b;
    b.rgb = desk(picture);
    const double height = picture.height * 0.8;
    // The left page's proportions set the width of both. Where the 46% limit bites, the height
    // stays and the pages are seen narrower.
    const double width = std::min(height * left.cols / left.rows, picture.width * 0.46);
    const double cx = picture.width * 0.5, cy = picture.height * 0.5;
    const Placement l { cx - width, width, cy, height, false };
    const Placement r { cx, width, cy, height, true };
    drawPage(b.rgb, left, l);
    drawPage(b.rgb, right, r);
    b.outline = { cv::Point2f(float(cx - width), float(seenY(l, 1, 0))),
                  cv::Point2f(float(cx + width), float(seenY(r, 1, 0))),
                  cv::Point2f(float(cx + width), float(seenY(r, 1, 1))),
                  cv::Point2f(float(cx - width), float(seenY(l, 1, 1))) };
    // Both placements share cy and height, so at u = 0 either page gives the same fold.
    b.gutter = { cv::Point2f(float(cx), float(seenY(r, 0, 0))), cv::Point2f(float(cx), float(seenY(r, 0, 1))) };
    return b;
}

BookPicture single(const cv::Mat& page, cv::Size picture)
{
    BookPicture b;
    b.rgb = desk(picture);
    const double height = picture.height * 0.8;
    const double width = std::min(height * page.cols / page.rows, picture.width * 0.8);
    const Placement p { (picture.width - width) / 2, width, picture.height * 0.5, height, true };
    drawPage(b.rgb, page, p);
    // The two left corners lie on the gutter, so the left side is 8% shorter than the right.
    b.outline = { cv::Point2f(float(seenX(p, 0)), float(seenY(p, 0, 0))),
                  cv::Point2f(float(seenX(p, 1)), float(seenY(p, 1, 0))),
                  cv::Point2f(float(seenX(p, 1)), float(seenY(p, 1, 1))),
                  cv::Point2f(float(seenX(p, 0)), float(seenY(p, 0, 1))) };
    b.gutter = { b.outline[0], b.outline[3] };
    return b;
}

void finger(cv::Mat& rgb, cv::Point2f from, cv::Point2f to, float width)
{
    const cv::Scalar skin(222, 168, 140);
    cv::line(rgb, from, to, skin, std::max(2, int(width)), cv::LINE_AA);
    // The round tip is centred on `to` and so reaches half a width beyond it.
    cv::circle(rgb, to, std::max(1, int(width / 2)), skin, cv::FILLED, cv::LINE_AA);
}

std::vector<std::vector<double>> dotCentres(const cv::Mat& rgb, const std::vector<double>& dotRows)
{
    std::vector<cv::Mat> ch;
    cv::split(rgb, ch);
    // Blue must stand well above both red and green. The dots (30, 60, 210) pass; paper and ink,
    // nearly grey, do not.
    const cv::Mat dark = (ch[2] > ch[0] + 80) & (ch[2] > ch[1] + 60);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8);
    std::vector<std::vector<double>> rows(dotRows.size());
    // The other rows of dots lie further away.
    const double band = rgb.rows * 0.08;
    // Label 0 is the background. On a 1400 high page the band is 112 pixels either way and dot
    // rows are 264 apart, so a dot near its place counts for one row.
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        // Specks one pixel wide or high are noise, not dots.
        if (w < 2 || h < 2)
            continue;
        const double cy = centroids.at<double>(i, 1);
        for (size_t k = 0; k < dotRows.size(); ++k)
            if (std::abs(cy - dotRows[k] * rgb.rows) < band)
                rows[k].push_back(cy);
    }
    // One list per entry of dotRows, in the same order; a row whose dots were not found stays
    // empty.
    return rows;
}

} // namespace booktest
