/*
 * Paints an open book pixel by pixel, testing each against four borders shifted by sine waves,
 * then writes a column of text on each page. Nearly all measures are shares of the picture's size,
 * so the scene keeps its look at other resolutions.
 */
#include "pagepictures.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace pagetest {

WavyBook wavyBook(cv::Size size)
{
    const double W = size.width, H = size.height;
    const double left = 0.14 * W, right = 0.86 * W, top = 0.13 * H, bottom = 0.87 * H, middle = 0.5 * W;
    // At 1600 wide the edges swing 48 pixels either way, once every 150.
    const double wave = 0.03 * W, period = 0.094 * W;
    WavyBook book { cv::Mat(size, CV_8UC3, cv::Scalar(40, 34, 30)),
                    { cv::Point2f(float(middle), float(top)), cv::Point2f(float(middle), float(bottom)) } };
    for (int y = 0; y < size.height; ++y) {
        auto* row = book.rgb.ptr<cv::Vec3b>(y);
        for (int x = 0; x < size.width; ++x) {
            const double along = wave * std::sin(y * 2 * CV_PI / period);
            const double across = wave * std::sin(x * 2 * CV_PI / period + 0.4);
            // Left and right shift together, so the width stays; top and bottom shift against each
            // other, so the height varies.
            if (x < left + along || x > right + along || y < top + across || y > bottom - across)
                continue;
            const double u = std::abs(x - middle) / (right - middle);
            // At the fold the shade is 1 - 0.45 - 0.12 = 0.43, turning 228 into 98.
            const double shade = 1 - 0.45 * std::exp(-u / 0.04) - 0.12 * std::exp(-u / 0.2);
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(228 * shade), cv::saturate_cast<uchar>(224 * shade),
                               cv::saturate_cast<uchar>(214 * shade));
        }
    }
    const double text = W / 1600;
    for (double y = 0.2 * H; y < 0.82 * H; y += 0.028 * H) {
        cv::putText(book.rgb, "the quick brown fox jumps", cv::Point(int(0.19 * W), int(y)), cv::FONT_HERSHEY_SIMPLEX,
                    0.9 * text, cv::Scalar(50, 50, 50), std::max(1, int(2 * text)), cv::LINE_AA);
        cv::putText(book.rgb, "over the lazy dog again", cv::Point(int(0.55 * W), int(y)), cv::FONT_HERSHEY_SIMPLEX,
                    0.9 * text, cv::Scalar(50, 50, 50), std::max(1, int(2 * text)), cv::LINE_AA);
    }
    return book;
}

} // namespace pagetest
