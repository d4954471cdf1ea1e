/*
 * A pair of pixel dimensions that can be compared and sorted.
 */
#ifndef LENSEL_RESOLUTION_H
#define LENSEL_RESOLUTION_H

namespace lensel {

// A frame size in pixels.
struct Resolution
{
    int width = 0;
    int height = 0;

    bool operator==(const Resolution& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Resolution& o) const { return !(*this == o); }
    // Width decides and height only breaks ties: 1280x960 sorts before 1600x900.
    bool operator<(const Resolution& o) const { return width != o.width ? width < o.width : height < o.height; }
};

} // namespace lensel

#endif // LENSEL_RESOLUTION_H
