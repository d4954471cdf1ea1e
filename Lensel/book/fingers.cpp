#include "fingers.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace lensel {

namespace {

constexpr int kWorkSize = 480;

// Skin in YCrCb, and far enough from the paper's own tint: old paper is yellowish and
// falls in the same range.
cv::Mat skinMask(const cv::Mat& ycc, const cv::Vec2d& paperChroma)
{
    cv::Mat skin;
    cv::inRange(ycc, cv::Scalar(40, 133, 77), cv::Scalar(250, 173, 127), skin);
    std::vector<cv::Mat> ch;
    cv::split(ycc, ch);
    cv::Mat cr, cb;
    cv::absdiff(ch[1], cv::Scalar(paperChroma[0]), cr);
    cv::absdiff(ch[2], cv::Scalar(paperChroma[1]), cb);
    cv::Mat apart;
    cv::add(cr, cb, apart);
    skin &= apart >= 14;
    cv::morphologyEx(skin, skin, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    return skin;
}

// The paper's chroma: that of the lightest part of the page.
cv::Vec2d paperChroma(const cv::Mat& ycc)
{
    std::vector<cv::Mat> ch;
    cv::split(ycc, ch);
    int histogram[256] = {};
    for (int y = 0; y < ch[0].rows; ++y)
        for (int x = 0; x < ch[0].cols; ++x)
            ++histogram[ch[0].at<uchar>(y, x)];
    int threshold = 255;
    for (int seen = 0; threshold > 0 && seen < int(ch[0].total() / 3); --threshold)
        seen += histogram[threshold];
    const cv::Mat light = ch[0] >= threshold;
    return { cv::mean(ch[1], light)[0], cv::mean(ch[2], light)[0] };
}

// What lies around a masked area, carried into it: the colours beside it averaged with
// weights that fall off with distance (wider where the area is too wide for that).
cv::Mat carriedIn(const cv::Mat& rgb, const cv::Mat& mask)
{
    cv::Mat weight;
    cv::Mat(mask == 0).convertTo(weight, CV_32F, 1.0 / 255);
    cv::Mat colour;
    rgb.convertTo(colour, CV_32FC3);
    cv::Mat result = colour.clone();
    cv::Mat todo = mask.clone();
    for (double sigma = 6; sigma < 4 * std::max(rgb.cols, rgb.rows) && cv::countNonZero(todo); sigma *= 2) {
        cv::Mat w, c;
        cv::GaussianBlur(weight, w, cv::Size(0, 0), sigma);
        std::vector<cv::Mat> ch;
        cv::split(colour, ch);
        for (cv::Mat& one : ch) {
            cv::Mat weighted = one.mul(weight);
            cv::GaussianBlur(weighted, weighted, cv::Size(0, 0), sigma);
            one = weighted;
        }
        cv::merge(ch, c);
        for (int y = 0; y < rgb.rows; ++y)
            for (int x = 0; x < rgb.cols; ++x)
                if (todo.at<uchar>(y, x) && w.at<float>(y, x) > 0.05f) {
                    result.at<cv::Vec3f>(y, x) = c.at<cv::Vec3f>(y, x) / w.at<float>(y, x);
                    todo.at<uchar>(y, x) = 0;
                }
    }
    cv::Mat out;
    result.convertTo(out, CV_8UC3);
    return out;
}

// Which sides of the page a finger may come in over: not the gutter's.
std::array<bool, 4> openSides(const PageRegion& region)
{
    std::array<bool, 4> open {};
    for (size_t i = 0; i < 4; ++i)
        open[i] = region.sides[i] != SideKind::Gutter;
    return open;
}

} // namespace

int Fingers::remove(cv::Mat& page, const PageRegion& region)
{
    if (page.empty() || page.type() != CV_8UC3)
        return 0;
    const double scale = std::min(1.0, double(kWorkSize) / std::max(page.cols, page.rows));
    cv::Mat small, ycc;
    cv::resize(page, small, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::cvtColor(small, ycc, cv::COLOR_RGB2YCrCb);
    const cv::Mat skin = skinMask(ycc, paperChroma(ycc));

    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(skin, labels, stats, centroids, 8);
    const std::array<bool, 4> open = openSides(region);
    const double pageArea = double(small.total());
    cv::Mat fingers = cv::Mat::zeros(small.size(), CV_8U);
    int found = 0;
    for (int i = 1; i < n; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        // A finger comes in over the page's border, and is no large part of the page (a
        // coloured picture or a pasted-in slip is).
        const bool touches = (open[0] && y <= 1) || (open[1] && x + w >= small.cols - 1)
            || (open[2] && y + h >= small.rows - 1) || (open[3] && x <= 1);
        if (!touches || area < 0.0005 * pageArea || area > 0.12 * pageArea)
            continue;
        fingers |= labels == i;
        ++found;
    }
    if (!found)
        return 0;

    // The paper under the fingers: what lies around them, carried in (at the reduced
    // size, where it is quick), with the paper's own grain on it at full size.
    cv::Mat grown;
    cv::dilate(fingers, grown, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    const cv::Mat paper = carriedIn(small, grown);
    cv::Mat paperFull, maskFull;
    cv::resize(paper, paperFull, page.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(grown, maskFull, page.size(), 0, 0, cv::INTER_LINEAR);

    // Grain: how far the paper's pixels stray from their smoothed neighbourhood, away
    // from ink, the fingers and the page's border.
    cv::Mat gray, blurred;
    cv::cvtColor(page, gray, cv::COLOR_RGB2GRAY);
    cv::GaussianBlur(gray, blurred, cv::Size(0, 0), 2.0);
    cv::Mat diff;
    cv::absdiff(gray, blurred, diff);
    cv::Mat calm = (diff < 12) & (maskFull == 0);
    cv::Scalar mean, deviation;
    cv::meanStdDev(gray - blurred + 128, mean, deviation, calm);
    const double grain = std::min(6.0, deviation[0]);

    std::mt19937 random(12345u);
    std::normal_distribution<float> noise(0.f, float(grain));
    for (int y = 0; y < page.rows; ++y) {
        const uchar* m = maskFull.ptr<uchar>(y);
        const cv::Vec3b* p = paperFull.ptr<cv::Vec3b>(y);
        cv::Vec3b* out = page.ptr<cv::Vec3b>(y);
        for (int x = 0; x < page.cols; ++x) {
            if (!m[x])
                continue;
            // Soft at the rim, so that no seam shows.
            const float a = m[x] / 255.f;
            const float g = noise(random);
            for (int c = 0; c < 3; ++c)
                out[x][c] = cv::saturate_cast<uchar>(out[x][c] * (1 - a) + (p[x][c] + g) * a);
        }
    }
    return found;
}

} // namespace lensel
