#ifndef SCENESAMPLE_H
#define SCENESAMPLE_H

#include "pageoutline.h"

#include <cstdint>
#include <vector>

// What hands-free capture keeps of one preview frame: a small grey copy and the page
// outline. Cheap enough to make on the frame thread for every frame.
struct SceneSample
{
    static constexpr int kWidth = 160;

    int width = 0; // of the grey copy
    int height = 0;
    std::vector<uint8_t> grey; // width x height, rows packed
    PageOutline outline;

    // From a frame as the SDK delivers it: packed R, G, B rows.
    static SceneSample fromRgb(const uint8_t* rgb, int width, int height);

    // The share of grey pixels that differ by more than `step` levels; 1 when the two
    // cannot be compared (different sizes).
    double changedShare(const SceneSample& other, int step) const;
};

#endif // SCENESAMPLE_H
