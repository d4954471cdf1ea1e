#ifndef LENSEL_DEVICEOPTIONS_H
#define LENSEL_DEVICEOPTIONS_H

#include "camera/resolution.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lensel {

// What makes a virtual camera behave as real ones do: sizes that depend on the format,
// damaged MJPEG frames, and a camera that stops sending while still connected.
struct DeviceOptions
{
    std::vector<Resolution> mjpgSizes; // mjpg=WxH/...: MJPG's own sizes (else those of res=)
    std::vector<Resolution> yuyvSizes; // yuyv=WxH/...: YUYV's own sizes
    int damagePercent = 0; // damage=P: P of every 100 frames arrive damaged, evenly spread
    int64_t stallAfter = 0; // stall=N: after N frames no more come, and nothing fails; 0: never

    // Whether frame number n (from 1) of the camera's life arrives damaged.
    bool damaged(uint64_t n) const;
};

// Reads one option of a LENSEL_CAMERAS entry; false when it is none of these (or
// malformed, which is ignored like any unknown option).
bool parseDeviceOption(const std::string& option, DeviceOptions& options);

} // namespace lensel

#endif // LENSEL_DEVICEOPTIONS_H
