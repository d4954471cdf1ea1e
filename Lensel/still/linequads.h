#ifndef LENSEL_LINEQUADS_H
#define LENSEL_LINEQUADS_H

#include "edgeevidence.h"
#include "pagequad.h"

#include <vector>

namespace lensel {

// Rough outlines made of four long lines of the reduced picture, faint ones included
// (white paper on a white desk, a receipt's side against a light cloth), with the
// picture's border standing in for the sides of a page that runs out of the view. Where
// regions and closed edges find no outline, the page's sides are still long straight
// runs of edge; the likeliest combinations are returned for the detector to judge.
class LineQuads
{
public:
    static std::vector<PageQuad> find(const EdgeEvidence& evidence, size_t most);
};

} // namespace lensel

#endif // LENSEL_LINEQUADS_H
