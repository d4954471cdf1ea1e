#ifndef LENSEL_FRAMESOURCE_H
#define LENSEL_FRAMESOURCE_H

#include "camera/resolution.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <vector>

namespace lensel {

// What a virtual camera films. Frames are asked for on the frame thread and stills on
// the caller's thread, at the same time: every source is safe for both.
class FrameSource
{
public:
    using Duration = std::chrono::steady_clock::duration;

    virtual ~FrameSource() = default;
    // Whether there is anything to film; a camera without it cannot start.
    virtual bool ready() const { return true; }
    // The sizes it has of its own, for a camera that LENSEL_CAMERAS gives none.
    virtual std::vector<Resolution> ownResolutions() const { return {}; }
    // The picture at a size (CV_8UC3, R, G, B) for the counter-th frame, shown this long
    // after the stream began.
    virtual void picture(Resolution size, uint64_t counter, Duration shown, cv::Mat& rgb) = 0;
};

} // namespace lensel

#endif // LENSEL_FRAMESOURCE_H
