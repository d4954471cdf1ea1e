/*
 * Warps one page of a picture onto an upright canvas and works out which of its pixels are paper.
 * PageCanvas::make first fixes the canvas size and the matrices both ways, then warps the grey
 * picture along with a mask of where the picture has pixels. The blurred grey gives the paper's
 * brightness, and that level in turn sets the threshold for the paper mask, so these steps must
 * run in this order. toPicture takes canvas points back to full picture pixels.
 */
#include "pagecanvas.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace lensel {

namespace {

double distance(const cv::Point2f& a, const cv::Point2f& b)
{
    return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

// The paper's brightness: most of a page is paper, so a high percentile of its grey.
double paperBrightness(const cv::Mat& gray, const cv::Mat& inside, const cv::Rect& page)
{
    int histogram[256] = {};
    int count = 0;
    const cv::Rect r = page & cv::Rect(0, 0, gray.cols, gray.rows);
    for (int y = r.y; y < r.y + r.height; y += 2)
        for (int x = r.x; x < r.x + r.width; x += 2)
            if (inside.at<uchar>(y, x)) {
                ++histogram[gray.at<uchar>(y, x)];
                ++count;
            }
    // The 75th percentile: of 1000 counted pixels, the first grey at which the running sum reaches
    // 750. With nothing counted the test already holds at 0 and the result is 1, never 0.
    int seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen >= 0.75 * count)
            return std::max(v, 1);
    }
    return 255;
}

// The paper around the page's middle: light where print is taken away (a maximum
// filter wider than strokes), joined to the page's middle, without holes (pictures).
cv::Mat paperRegion(const cv::Mat& smooth, const cv::Mat& inside, const cv::Rect& page, double level)
{
    // Made odd so that the kernel has a centre pixel: a page of 600 by 900 gives 600 / 60 = 10,
    // hence 11.
    const int k = std::max(5, (std::min(page.width, page.height) / 60) | 1);
    cv::Mat background;
    cv::dilate(smooth, background, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
    // Relative to the paper's own level, so dim pictures work too: at a level of 200 the grey must
    // reach 144.
    cv::Mat light = (background >= 0.72 * level) & inside;
    // Back to the paper's own extent: the maximum filter grew it by half its size.
    cv::erode(light, light, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
    cv::Mat labels;
    const int n = cv::connectedComponents(light, labels, 4, CV_32S);
    // The component covering most of the page's middle.
    std::vector<int> votes(size_t(n), 0);
    const cv::Rect middle(page.x + page.width / 4, page.y + page.height / 4, page.width / 2, page.height / 2);
    for (int y = middle.y; y < middle.y + middle.height; y += 3)
        for (int x = middle.x; x < middle.x + middle.width; x += 3)
            ++votes[size_t(labels.at<int>(y, x))];
    // Label 0 is everything that is not light. Without its votes, best is 0 only when no light
    // component reaches the middle, and the mask is then empty.
    votes[0] = 0;
    const int best = int(std::max_element(votes.begin(), votes.end()) - votes.begin());
    cv::Mat region = labels == best;
    if (best == 0)
        return cv::Mat::zeros(smooth.size(), CV_8U);
    // Holes: what the outside cannot reach.
    cv::Mat outside = ~region;
    cv::Mat filled = region.clone();
    cv::Mat outsideLabels;
    // Label 0 is now the region itself, which the fill below skips since it is already set. Any
    // other component that never touches the canvas border is a hole.
    const int m = cv::connectedComponents(outside, outsideLabels, 4, CV_32S);
    std::vector<bool> touches(size_t(m), false);
    for (int x = 0; x < outside.cols; ++x) {
        touches[size_t(outsideLabels.at<int>(0, x))] = true;
        touches[size_t(outsideLabels.at<int>(outside.rows - 1, x))] = true;
    }
    for (int y = 0; y < outside.rows; ++y) {
        touches[size_t(outsideLabels.at<int>(y, 0))] = true;
        touches[size_t(outsideLabels.at<int>(y, outside.cols - 1))] = true;
    }
    for (int y = 0; y < outside.rows; ++y) {
        const int* l = outsideLabels.ptr<int>(y);
        uchar* f = filled.ptr<uchar>(y);
        for (int x = 0; x < outside.cols; ++x)
            if (!f[x] && !touches[size_t(l[x])])
                f[x] = 255;
    }
    return filled;
}

} // namespace

PageCanvas PageCanvas::make(const cv::Mat& reduced, double scale, const PageCorners& quad, int workSize, double room)
{
    PageCanvas c;
    PageCorners q;
    for (size_t i = 0; i < 4; ++i)
        q[i] = quad[i] * float(scale);
    double w = std::max(distance(q[0], q[1]), distance(q[3], q[2]));
    double h = std::max(distance(q[0], q[3]), distance(q[1], q[2]));
    // Never enlarges: sides of 1200 by 1800 with a workSize of 900 are halved to 600 by 900. The
    // 1.0 inside the max avoids dividing by zero for a collapsed quad.
    const double shrink = std::min(1.0, workSize / std::max({ w, h, 1.0 }));
    w = std::max(16.0, std::round(w * shrink));
    h = std::max(16.0, std::round(h * shrink));
    // Room beyond the outline for edges that bow out of it.
    const double mx = std::round(0.5 * room * w + 12);
    // For a page of 400 by 600 and room 0.16, mx is 44 and my is 108, so the canvas is 488 by 816.
    const double my = std::round(room * h + 12);
    const cv::Size size(int(w + 2 * mx), int(h + 2 * my));
    const cv::Point2f dst[4] = { { float(mx), float(my) },
                                 { float(mx + w), float(my) },
                                 { float(mx + w), float(my + h) },
                                 { float(mx), float(my + h) } };
    const cv::Point2f src[4] = { q[0], q[1], q[2], q[3] };
    const cv::Matx33d toCanvas = cv::getPerspectiveTransform(src, dst);
    // The right-hand matrix acts first: full picture pixels are scaled to reduced ones, then
    // warped.
    c.fromPicture = toCanvas * cv::Matx33d(scale, 0, 0, 0, scale, 0, 0, 0, 1);
    c.toPictureMatrix = c.fromPicture.inv();
    cv::warpPerspective(reduced, c.gray, toCanvas, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    // Nearest neighbour keeps the mask at exactly 0 or 255.
    cv::warpPerspective(cv::Mat(reduced.size(), CV_8U, cv::Scalar(255)), c.inside, toCanvas, size, cv::INTER_NEAREST,
                        cv::BORDER_CONSTANT, 0);
    cv::GaussianBlur(c.gray, c.smooth, cv::Size(0, 0), 1.2);
    c.page = cv::Rect(int(mx), int(my), int(w), int(h));
    c.paperLevel = paperBrightness(c.smooth, c.inside, c.page);
    c.paper = paperRegion(c.smooth, c.inside, c.page, c.paperLevel);
    return c;
}

cv::Point2d PageCanvas::toPicture(const cv::Point2d& p) const
{
    // The mapping is projective, so the result must be divided by its third coordinate.
    const cv::Vec3d v = toPictureMatrix * cv::Vec3d(p.x, p.y, 1);
    return { v[0] / v[2], v[1] / v[2] };
}

} // namespace lensel
