#ifndef LENSEL_STRAIGHTEDGES_H
#define LENSEL_STRAIGHTEDGES_H

#include "edgeevidence.h"
#include "pagequad.h"

#include <vector>

namespace lensel {

// A long straight edge of the reduced picture: its line and how far it runs along it.
struct StraightEdge
{
    Line2f line;
    float from = 0, to = 0; // its extent, as positions along line.direction from line.point
    float length = 0; // edge pixels found along it
};

// The long straight edges of a reduced picture, longest first: the pieces of its edge
// map's outlines that run straight, with pieces on one line joined.
class StraightEdges
{
public:
    static std::vector<StraightEdge> find(const EdgeEvidence& evidence, size_t most);
};

} // namespace lensel

#endif // LENSEL_STRAIGHTEDGES_H
