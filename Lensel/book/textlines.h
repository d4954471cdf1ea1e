#ifndef LENSEL_TEXTLINES_H
#define LENSEL_TEXTLINES_H

#include <opencv2/core.hpp>

#include <vector>

namespace lensel {

// The text lines of a page: the centre line of each, as Leptonica's dewarping finds
// them (the ink joined along each line, then the middle of every column of it).
class TextLines
{
public:
    // gray: CV_8U, the page about upright, text a few pixels high; inside: CV_8U, not
    // zero where the picture shows the page. Lines shorter than minLength pixels are
    // left out. Each line's points run left to right, one per column.
    static std::vector<std::vector<cv::Point2f>> find(const cv::Mat& gray, const cv::Mat& inside, int minLength);
    // The ink of the page: dark against its surroundings (CV_8U, 255 for ink).
    static cv::Mat ink(const cv::Mat& gray, const cv::Mat& inside);
};

} // namespace lensel

#endif // LENSEL_TEXTLINES_H
