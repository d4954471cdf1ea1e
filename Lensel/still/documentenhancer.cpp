#include "documentenhancer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>

namespace lensel {

void DocumentEnhancer::apply(cv::Mat& rgb)
{
    if (rgb.empty() || rgb.type() != CV_8UC3)
        return;

    // The paper's brightness everywhere: the text removed by a maximum filter on a
    // reduced grey copy, smoothed and brought back to full size.
    const double scale = std::min(1.0, 400.0 / std::max(rgb.cols, rgb.rows));
    cv::Mat gray, small;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_AREA);
    const int k = std::max(3, int(std::max(small.cols, small.rows) / 50) | 1);
    cv::dilate(small, small, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
    cv::GaussianBlur(small, small, cv::Size(0, 0), k);
    cv::Mat background;
    cv::resize(small, background, rgb.size(), 0, 0, cv::INTER_LINEAR);

    // Each pixel over its background, then levels: a little below the paper's tone
    // becomes white, dark ink becomes black.
    constexpr float kWhite = 0.88f;
    constexpr float kBlack = 0.30f;
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            uchar* px = rgb.ptr<uchar>(y);
            const uchar* bg = background.ptr<uchar>(y);
            for (int x = 0; x < rgb.cols; ++x) {
                const float inv = 1.f / float(std::max<uchar>(bg[x], 16));
                for (int c = 0; c < 3; ++c) {
                    const float v = px[3 * x + c] * inv;
                    px[3 * x + c] = cv::saturate_cast<uchar>((v - kBlack) * (255.f / (kWhite - kBlack)));
                }
            }
        }
    });

    // Unsharp mask for crisp strokes.
    cv::Mat blurred;
    cv::GaussianBlur(rgb, blurred, cv::Size(0, 0), 1.2);
    cv::addWeighted(rgb, 1.6, blurred, -0.6, 0, rgb);
}

} // namespace lensel
