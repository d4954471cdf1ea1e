#ifndef LENSEL_CAMERACONFIG_H
#define LENSEL_CAMERACONFIG_H

#include "camera/resolution.h"
#include "deviceoptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lensel {

// What one virtual camera of LENSEL_CAMERAS looks like.
struct VirtualCameraSpec
{
    std::string name;
    bool denied = false; // refused for lack of USB permission
    bool busy = false; // in use by another program
    std::vector<Resolution> resolutions;
    int fps = 15;
    int64_t vanishAfter = 0; // frames until it is unplugged; 0: never
    DeviceOptions device; // sizes per format, damaged frames, a stall
};

// Parses LENSEL_CAMERAS: "Name[:option,option...];Name..." with the options
// denied, busy, res=WxH/WxH/..., fps=N and vanish=N, and those of DeviceOptions
// (mjpg=, yuyv=, damage=, stall=). Unknown or malformed options are ignored.
class CameraConfig
{
public:
    static std::vector<VirtualCameraSpec> parse(const std::string& text);
    static std::vector<Resolution> defaultResolutions();
    static constexpr int defaultFps = 15;
    static constexpr int maxSide = 8192;
    static constexpr int minSide = 16;
    static constexpr int maxFps = 120;
};

} // namespace lensel

#endif // LENSEL_CAMERACONFIG_H
