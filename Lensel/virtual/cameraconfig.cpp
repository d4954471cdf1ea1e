#include "cameraconfig.h"

#include "optiontext.h"

namespace lensel {

using optiontext::number;
using optiontext::split;
using optiontext::trimmed;

std::vector<Resolution> CameraConfig::defaultResolutions()
{
    return {
        { 3264, 2448 }, { 2592, 1944 }, { 2048, 1536 }, { 1600, 1200 }, { 1280, 960 }, { 1024, 768 }, { 640, 480 }
    };
}

std::vector<VirtualCameraSpec> CameraConfig::parse(const std::string& text)
{
    std::vector<VirtualCameraSpec> cameras;
    for (const std::string& entry : split(text, ';')) {
        const size_t colon = entry.find(':');
        VirtualCameraSpec spec;
        spec.name = trimmed(entry.substr(0, colon));
        if (spec.name.empty())
            continue;
        if (colon != std::string::npos) {
            for (const std::string& raw : split(entry.substr(colon + 1), ',')) {
                const std::string option = trimmed(raw);
                if (option == "denied") {
                    spec.denied = true;
                } else if (option == "busy") {
                    spec.busy = true;
                } else if (option.rfind("res=", 0) == 0) {
                    std::vector<Resolution> list = optiontext::resolutions(option.substr(4));
                    if (!list.empty())
                        spec.resolutions = std::move(list);
                } else if (option.rfind("fps=", 0) == 0) {
                    const long fps = number(trimmed(option.substr(4)), 1, maxFps);
                    if (fps > 0)
                        spec.fps = int(fps);
                } else if (option.rfind("vanish=", 0) == 0) {
                    const long frames = number(trimmed(option.substr(7)), 1, 999999999);
                    if (frames > 0)
                        spec.vanishAfter = frames;
                } else {
                    parseDeviceOption(option, spec.device);
                }
            }
        }
        if (spec.resolutions.empty())
            spec.resolutions = defaultResolutions();
        cameras.push_back(std::move(spec));
    }
    return cameras;
}

} // namespace lensel
