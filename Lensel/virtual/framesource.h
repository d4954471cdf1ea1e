#ifndef LENSEL_FRAMESOURCE_H
#define LENSEL_FRAMESOURCE_H

#include "camera/resolution.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <vector>

namespace lensel {

// What a virtual camera films, one frame at a time (on the frame thread; a still at
// another size than the stream's on the caller's, with the frame thread stopped). A
// source keeps no picture of its own beside the frame it draws into: between two frames
// of a still scene only what moves is drawn again.
class FrameSource
{
public:
    using Duration = std::chrono::steady_clock::duration;

    virtual ~FrameSource() = default;
    // Whether there is anything to film; a camera without it cannot start.
    virtual bool ready() const { return true; }
    // The sizes it has of its own, for a camera that LENSEL_CAMERAS gives none.
    virtual std::vector<Resolution> ownResolutions() const { return {}; }
    // Makes rgb the picture at a size (CV_8UC3, R, G, B) for the counter-th frame, shown
    // this long after the stream began. drawn: rgb holds, unchanged, the frame this
    // source made last, so that only what changed since needs drawing.
    virtual void picture(Resolution size, uint64_t counter, Duration shown, cv::Mat& rgb, bool drawn) = 0;
};

} // namespace lensel

#endif // LENSEL_FRAMESOURCE_H
