#ifndef LENSEL_CAMERACONFIG_H
#define LENSEL_CAMERACONFIG_H

#include "camera/resolution.h"
#include "deviceoptions.h"
#include "scenekind.h"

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
    bool resolutionsGiven = false; // res= was there (else the defaults, or a folder's own size)
    SceneKind scene = SceneKind::Desk;
    std::string sceneScript; // file naming what lies under the camera (script=FILE); empty: none
    std::string images; // a folder of pictures to play instead of a scene; empty: none
    DeviceOptions device; // sizes per format, damaged frames, a stall
};

// Parses LENSEL_CAMERAS: "Name[:option,option...];Name..." with the options denied,
// busy, res=WxH/WxH/..., fps=N, vanish=N, scene=desk|light|hand|full|empty,
// script=FILE and images=FOLDER, and those of DeviceOptions (mjpg=, yuyv=, damage=,
// stall=). Unknown or malformed options are ignored.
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
