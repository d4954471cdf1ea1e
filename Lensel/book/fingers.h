#ifndef LENSEL_FINGERS_H
#define LENSEL_FINGERS_H

#include "pageregion.h"

#include <opencv2/core.hpp>

namespace lensel {

// Fingers that hold a book open reach over the pages' margins. On a flat page they are
// skin-coloured regions that come in over the page's border (not over the gutter);
// each is filled with the paper's own colour and grain from beside it, and nothing
// else is touched.
class Fingers
{
public:
    // page: CV_8UC3, R, G, B, flat; region: the sides it came from (a finger never comes
    // in over a gutter). Returns how many regions were filled.
    static int remove(cv::Mat& page, const PageRegion& region);
};

} // namespace lensel

#endif // LENSEL_FINGERS_H
