#ifndef LENSEL_OUTLINEJUDGE_H
#define LENSEL_OUTLINEJUDGE_H

#include "edgeevidence.h"
#include "pagequad.h"
#include "straightedges.h"

#include <vector>

namespace lensel {

// An outline with how likely it is to be the page.
struct Judged
{
    PageQuad quad;
    float score = 0; // 0..1
    int onFrame = 0; // sides along the picture's border
    bool lines = false; // made of four long lines, not found as a region
};

// Judges outlines on the edge evidence of one reduced picture: the edges along their
// sides, the contrast across them, and whether they have a page's shape.
class OutlineJudge
{
public:
    explicit OutlineJudge(const EdgeEvidence& evidence)
        : m_evidence(evidence)
    {
    }

    Judged judge(const PageQuad& quad) const;
    // The outline with each side moved onto the straight edge nearest it.
    PageQuad snapped(const PageQuad& rough) const;
    // The outline with sides moved onto other straight edges wherever that makes it a
    // likelier page: a side pulled onto a desk's seam, a shadow or a poster goes back to
    // the page's own edge.
    Judged improved(Judged outline, const std::vector<StraightEdge>& edges) const;

private:
    const EdgeEvidence& m_evidence;
};

} // namespace lensel

#endif // LENSEL_OUTLINEJUDGE_H
