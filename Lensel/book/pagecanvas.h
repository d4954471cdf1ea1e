#ifndef LENSEL_PAGECANVAS_H
#define LENSEL_PAGECANVAS_H

#include "pageregion.h"

#include <opencv2/core.hpp>

namespace lensel {

// A page of a picture mapped upright for analysis: its outline's corners on the corners
// of a rectangle (page), with room around it for edges that bow out of the outline.
struct PageCanvas
{
    cv::Mat gray; // CV_8U
    cv::Mat smooth; // gray, a little blurred
    cv::Mat inside; // CV_8U, 255 where the picture shows anything
    cv::Mat paper; // CV_8U, 255 on the page's paper (print inside it included)
    cv::Rect page; // where the outline's corners lie
    double paperLevel = 255; // the paper's brightness
    cv::Matx33d fromPicture; // full picture pixels to canvas pixels
    cv::Matx33d toPictureMatrix; // and back

    // reduced: the picture scaled by `scale`, CV_8U. quad: in full picture pixels. The
    // page rectangle has at most workSize pixels on its longer side, and room around
    // it of `room` times its height above and below (half that on either side).
    static PageCanvas make(const cv::Mat& reduced, double scale, const PageCorners& quad, int workSize, double room);

    cv::Point2d toPicture(const cv::Point2d& canvasPoint) const;
};

} // namespace lensel

#endif // LENSEL_PAGECANVAS_H
