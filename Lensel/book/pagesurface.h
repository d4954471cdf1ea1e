#ifndef LENSEL_PAGESURFACE_H
#define LENSEL_PAGESURFACE_H

#include "disparityfield.h"
#include "pageregion.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace lensel {

// Where each point of a flat page is seen in the picture. The page's outline maps it
// in perspective onto the picture; disparity fields bend that map so that the page's
// text lines and edges, straight on paper, come out straight: one fitted to the rows
// (text lines, the top and bottom edges), one to the columns (the side edges, the
// gutter), then the rows twice more on the page so flattened, for the lines that were
// too bent to be found at first and for what is left of their bend. Last, the page is spread across so that its print
// is set evenly: where it turned away from the camera it was seen squeezed. A page without text lines is bent by its
// edges alone.
class PageSurface
{
public:
    struct Fitted
    {
        int lines = 0; // text lines the rows follow
        std::array<bool, 4> edges {}; // sides bounded by an edge seen in the picture
        bool spread = false; // spread across by its print
    };

    // gray: the picture reduced by `scale` (0 < scale <= 1), CV_8U.
    static PageSurface fit(const cv::Mat& gray, double scale, const PageRegion& region);

    // The flat page point (s across, t down, 0..1) in the picture's pixels.
    cv::Point2d source(double s, double t) const;
    // The flat page's size in pixels.
    cv::Size size() const { return m_size; }
    const Fitted& fitted() const { return m_fitted; }
    // The flat page's border as seen in the picture, `perSide` points a side, clockwise
    // from the top-left.
    std::vector<cv::Point2f> outline(int perSide) const;
    // The flat page from the full picture, turned clockwise by quarterTurns; what lies
    // beyond the picture becomes `fill`.
    cv::Mat render(const cv::Mat& rgb, int quarterTurns, const cv::Scalar& fill) const;

    // Longest side of the page in the canvas the model is fitted on.
    static constexpr int workSize = 1400;
    // How far inside a found edge the flat page ends, in the canvas's pixels.
    static constexpr double edgeInset = 1.5;

private:
    // Flat page to the first flattening's page (s, t).
    cv::Point2d firstFlat(double s, double t) const;
    cv::Point2d canvasPoint(double s, double t) const;

    cv::Matx33d m_toPicture; // canvas to full picture
    cv::Rect2d m_page; // the outline's rectangle in the canvas
    DisparityField m_rows; // of t, along s
    DisparityField m_columns; // of s, along t
    DisparityField m_rowsAgain; // on the page flattened by the two above
    DisparityField m_rowsLast; // on the page flattened by all three
    std::vector<double> m_across; // flat s to the s above; none: the same
    cv::Size m_size;
    Fitted m_fitted;
};

} // namespace lensel

#endif // LENSEL_PAGESURFACE_H
