#ifndef LENSEL_PAGEPROPORTION_H
#define LENSEL_PAGEPROPORTION_H

#include "pageregion.h"

#include <opencv2/core.hpp>

#include <optional>

namespace lensel {

// A rectangle's own width over its height, from its four corners seen in perspective by
// a camera whose optical axis meets the picture at `principal` (square pixels): the
// camera's focal length follows from the two vanishing points, and with it the sides'
// true lengths (Zhang and He, "Whiteboard scanning and image enhancement", 2007). None
// when the picture tells too little. Where the corners tell no focal length (a pair of
// sides parallel in the picture, a quad no rectangle makes), focalGuess (pixels) is
// taken, if one is given.
std::optional<double> rectangleProportion(const PageCorners& quad, const cv::Point2d& principal, double focalGuess = 0);

} // namespace lensel

#endif // LENSEL_PAGEPROPORTION_H
