#ifndef BOOKPICTURES_H
#define BOOKPICTURES_H

// Book pictures for the tests, made here: flat pages of print, and how a camera sees
// them lying open, curved down into the gutter.

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace booktest {

// A flat page: rows of words in thin dark strokes, and between them rows of blue dots that no text line
// finder takes for print (they stand far apart), whose centres tell how flat the page
// comes out. mark: a coloured block in the top outer corner, to tell the pages apart.
struct FlatPage
{
    cv::Mat rgb; // CV_8UC3, R, G, B
    std::vector<double> dotRows; // their height on the page, 0..1
};
FlatPage flatPage(cv::Size size, uint32_t seed, const cv::Scalar& mark, bool print = true);

// A picture of pages lying open on a dark desk: each bends down into the gutter, so
// that it is seen shorter and squeezed there and its rows bow.
struct BookPicture
{
    cv::Mat rgb;
    std::array<cv::Point2f, 4> outline; // the pages' outer corners: TL, TR, BR, BL
    std::array<cv::Point2f, 2> gutter; // the fold's top and bottom end
};
// Left and right page side by side.
BookPicture spread(const cv::Mat& left, const cv::Mat& right, cv::Size picture);
// One page, its gutter on the left.
BookPicture single(const cv::Mat& page, cv::Size picture);

// A finger over a picture's page, coming in at `from` (picture pixels) towards `to`.
void finger(cv::Mat& rgb, cv::Point2f from, cv::Point2f to, float width);

// Where the dot rows come out on a flat page: for each row near its expected height,
// the rows of the dots' centres across the page (in pixels).
std::vector<std::vector<double>> dotCentres(const cv::Mat& rgb, const std::vector<double>& dotRows);

} // namespace booktest

#endif // BOOKPICTURES_H
