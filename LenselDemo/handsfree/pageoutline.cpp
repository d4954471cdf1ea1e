/*
 * Reads the green page line back out of a packed RGB frame by scanning evenly spaced rows and
 * columns, and compares two such readings. trace() stores the crossings rows first, then columns,
 * and judges from their spread whether a page is there; sameAs() relies on that order to pick the
 * horizontal or the vertical tolerance.
 */
#include "pageoutline.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The SDK's outline colour is a saturated green; neither paper nor desk comes near it.
inline bool onOutline(const uint8_t* p)
{
    const int r = p[0], g = p[1], b = p[2];
    // White paper (255, 255, 255) fails because green leads by 0, while (40, 200, 60) passes with
    // a lead of 140.
    return g >= 150 && g - std::max(r, b) >= 90;
}

// First and last index along a line of `count` pixels `step` bytes apart, or -1, -1.
void findCrossings(const uint8_t* start, int count, size_t step, int16_t& first, int16_t& last)
{
    first = -1;
    last = -1;
    for (int i = 0; i < count; ++i) {
        if (onOutline(start + size_t(i) * step)) {
            if (first < 0)
                first = int16_t(i);
            last = int16_t(i);
        }
    }
}

} // namespace

PageOutline PageOutline::trace(const uint8_t* rgb, int width, int height)
{
    PageOutline outline;
    outline.width = width;
    outline.height = height;
    outline.crossings.fill(-1);
    // A larger frame would give indices that do not fit int16_t. Such a frame, like a null or
    // empty one, returns with every crossing -1 and found false.
    if (!rgb || width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX)
        return outline;
    const size_t row = size_t(width) * 3;
    int rowsCrossed = 0;
    int columnsCrossed = 0;
    for (int i = 0; i < kLines; ++i) {
        // Takes the middle of each band: a height of 480 gives rows 20, 60 and so on up to 460.
        const int y = int((i + 0.5) * height / kLines);
        int16_t& first = outline.crossings[size_t(2 * i)];
        int16_t& last = outline.crossings[size_t(2 * i + 1)];
        findCrossings(rgb + size_t(y) * row, width, 3, first, last);
        // A line met once has first equal to last, so a single edge or speck does not count as a
        // crossed page.
        if (first >= 0 && last - first > width / 10)
            ++rowsCrossed;
    }
    for (int i = 0; i < kLines; ++i) {
        const int x = int((i + 0.5) * width / kLines);
        int16_t& first = outline.crossings[size_t(2 * kLines + 2 * i)];
        int16_t& last = outline.crossings[size_t(2 * kLines + 2 * i + 1)];
        findCrossings(rgb + size_t(x) * 3, height, row, first, last);
        if (first >= 0 && last - first > height / 10)
            ++columnsCrossed;
    }
    // A page crosses at least two rows and two columns from one side to the other.
    outline.found = rowsCrossed >= 2 && columnsCrossed >= 2;
    return outline;
}

bool PageOutline::sameAs(const PageOutline& other, double tolerance) const
{
    if (found != other.found)
        return false;
    if (!found)
        return true;
    if (width != other.width || height != other.height)
        return false;
    // At 640 x 480 a tolerance of 0.015 allows 9 pixels across and 7 down; tiny frames still get
    // 1.
    const int dx = std::max(1, int(tolerance * width));
    const int dy = std::max(1, int(tolerance * height));
    for (size_t i = 0; i < crossings.size(); ++i) {
        const int a = crossings[i];
        const int b = other.crossings[i];
        if ((a < 0) != (b < 0))
            return false;
        if (std::abs(a - b) > (i < size_t(2 * kLines) ? dx : dy))
            return false;
    }
    return true;
}
