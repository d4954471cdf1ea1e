#ifndef LENSEL_PAGECANDIDATES_H
#define LENSEL_PAGECANDIDATES_H

#include "edgeevidence.h"
#include "pagequad.h"

#include <vector>

namespace lensel {

// Rough outlines that may be the page, in the reduced picture's pixels: regions of
// like brightness or colour, and areas closed in by edges. Many are wrong; the
// detector judges them.
class PageCandidates
{
public:
    static std::vector<PageQuad> find(const EdgeEvidence& evidence);
    // The smallest-growth four-sided outline around a convex polygon: the sides it
    // drops are those whose removal adds the least area. False for fewer than 4 points.
    static bool enclosingQuad(std::vector<cv::Point2f> convexPolygon, PageQuad& quad);
};

} // namespace lensel

#endif // LENSEL_PAGECANDIDATES_H
