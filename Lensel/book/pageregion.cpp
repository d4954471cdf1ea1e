/*
 * Splits a picture's outline into one page or two and marks what bounds each side. Side i runs
 * from corner i to the next one clockwise, which ties the gutter's side numbers to the corner
 * order.
 */
#include "pageregion.h"

#include <algorithm>
#include <cmath>

namespace lensel {

namespace {

// Both ends within a couple of pixels of the same border of the picture.
bool onFrame(const cv::Point2f& a, const cv::Point2f& b, cv::Size picture)
{
    // Grows with the picture: 16 pixels when the longer side is 4000.
    const float near = std::max(2.0f, 0.004f * float(std::max(picture.width, picture.height)));
    const float right = float(picture.width - 1);
    const float bottom = float(picture.height - 1);
    return (a.x <= near && b.x <= near) || (a.y <= near && b.y <= near) || (a.x >= right - near && b.x >= right - near)
        || (a.y >= bottom - near && b.y >= bottom - near);
}

PageRegion region(const PageCorners& q, cv::Size picture, int gutterSide)
{
    PageRegion r;
    r.quad = q;
    for (int side = 0; side < 4; ++side) {
        const cv::Point2f& a = q[size_t(side)];
        const cv::Point2f& b = q[size_t((side + 1) % 4)];
        // Tested before the border, so a fold lying along it stays Gutter. Sides matching neither
        // keep the default Edge.
        if (side == gutterSide)
            r.sides[size_t(side)] = SideKind::Gutter;
        else if (onFrame(a, b, picture))
            r.sides[size_t(side)] = SideKind::Frame;
    }
    return r;
}

} // namespace

std::vector<PageRegion> pageRegions(const PageCorners& outline, const std::optional<Gutter>& gutter, cv::Size picture)
{
    // -1 matches no side, so none becomes Gutter.
    if (!gutter)
        return { region(outline, picture, -1) };
    const PageCorners left = { outline[0], gutter->top, gutter->bottom, outline[3] };
    const PageCorners right = { gutter->top, outline[1], outline[2], gutter->bottom };
    return { region(left, picture, 1), region(right, picture, 3) };
}

} // namespace lensel
