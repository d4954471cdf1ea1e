#ifndef LENSEL_PAGEQUAD_H
#define LENSEL_PAGEQUAD_H

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace lensel {

// Corners of a page: top-left, top-right, bottom-right, bottom-left, in pixels.
using PageQuad = std::array<cv::Point2f, 4>;

// A straight line through a point, along a unit direction.
struct Line2f
{
    cv::Point2f point;
    cv::Point2f direction;
};

// Plane geometry of page outlines.
namespace quadgeometry {

// The four points in page order: clockwise on screen, starting nearest the top-left.
PageQuad ordered(std::vector<cv::Point2f> points);
double area(const PageQuad& quad);
bool convex(const PageQuad& quad);
// Where two lines cross; false when they are (nearly) parallel.
bool intersect(const Line2f& a, const Line2f& b, cv::Point2f& at);
// The smallest interior angle in degrees.
double smallestAngle(const PageQuad& quad);
// Every corner multiplied by the factor (the centres of pixels kept in place).
PageQuad scaled(const PageQuad& quad, double factor);
// The line closest to the points (total least squares); false for fewer than two.
bool fitLine(const std::vector<cv::Point2f>& points, Line2f& line);
// The same, fitted again to the points within keep of the first fit: another edge close
// by (a shadow, a fold) must not pull the line off. False when fewer than minPoints stay.
bool fitLineRobust(const std::vector<cv::Point2f>& points, float keep, size_t minPoints, Line2f& line);
// Whether most of inner lies inside outer.
bool encloses(const PageQuad& outer, const PageQuad& inner);
// Largest distance between corresponding corners.
float cornerDistance(const PageQuad& a, const PageQuad& b);

} // namespace quadgeometry
} // namespace lensel

#endif // LENSEL_PAGEQUAD_H
