#ifndef PAGEPICTURES_H
#define PAGEPICTURES_H

// Pictures for the page detector's tests that the virtual scenes do not show.

#include <opencv2/core.hpp>

#include <array>

namespace pagetest {

// An open book on a dark desk whose pages' outer edges wave too much for any straight
// outline (torn or cockled paper), the pages ending inside the picture, the paper
// darkening into the fold in the middle.
struct WavyBook
{
    cv::Mat rgb; // CV_8UC3, R, G, B
    std::array<cv::Point2f, 2> gutter; // the fold's top and bottom end
};
WavyBook wavyBook(cv::Size size);

} // namespace pagetest

#endif // PAGEPICTURES_H
