#ifndef MIMAGE_H
#define MIMAGE_H

#include <cstdint>

// A point of the image library: two 32-bit integers, as the SDK's records lay them out.
struct MPoint
{
    int32_t x;
    int32_t y;

    MPoint()
        : x(0)
        , y(0)
    {
    }
    MPoint(int32_t px, int32_t py)
        : x(px)
        , y(py)
    {
    }
};

static_assert(sizeof(MPoint) == 8, "MPoint must be two 32-bit integers");

#endif // MIMAGE_H
