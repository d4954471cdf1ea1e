#ifndef PAGEOUTLINE_H
#define PAGEOUTLINE_H

#include <array>
#include <cstdint>

// Where the SDK's page outline lies in a preview frame. While auto-crop is on the SDK
// draws the page it found as a green line into every frame; this reads that line back
// where it crosses a few rows and columns, so that the program can tell whether a page
// was found and whether the finding holds still. It is the one place that knows how the
// outline looks.
struct PageOutline
{
    static constexpr int kLines = 12; // rows scanned, and as many columns

    bool found = false;
    int width = 0;
    int height = 0;
    // Per scanned row the first and last x on the outline, then per scanned column the
    // first and last y; -1 where the line does not cross.
    std::array<int16_t, 4 * kLines> crossings {};

    static PageOutline trace(const uint8_t* rgb, int width, int height);
    // Both without an outline, or both with one whose crossings lie within `tolerance`
    // of the frame's size (0.015: 1.5%).
    bool sameAs(const PageOutline& other, double tolerance) const;
};

#endif // PAGEOUTLINE_H
