#ifndef LENSEL_PAGEREGION_H
#define LENSEL_PAGEREGION_H

#include <opencv2/core.hpp>

#include <array>
#include <optional>
#include <vector>

namespace lensel {

// A page's corners: top-left, top-right, bottom-right, bottom-left, in picture pixels
// (the same as the page detector's PageQuad).
using PageCorners = std::array<cv::Point2f, 4>;

// What bounds a page on each side.
enum class SideKind
{
    Edge, // the paper's own edge, to be found (it may be curved)
    Gutter, // the fold of a spread: straight, the page ends there
    Frame, // the picture's border: the page runs on beyond it
};

// One page of a picture: its outline's corners (top-left, top-right, bottom-right,
// bottom-left, picture pixels) and what each side is (top, right, bottom, left).
struct PageRegion
{
    PageCorners quad;
    std::array<SideKind, 4> sides { SideKind::Edge, SideKind::Edge, SideKind::Edge, SideKind::Edge };
};

// Where a spread folds: the gutter's ends on the spread's top and bottom edges.
struct Gutter
{
    cv::Point2f top;
    cv::Point2f bottom;
};

// The pages of a picture in reading order: a spread's left page then its right page,
// cut at the gutter; else the one page of the outline. Sides that lie along the
// picture's border are Frame.
std::vector<PageRegion> pageRegions(const PageCorners& outline, const std::optional<Gutter>& gutter, cv::Size picture);

} // namespace lensel

#endif // LENSEL_PAGEREGION_H
