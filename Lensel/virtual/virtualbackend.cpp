#include "virtualbackend.h"

#include "cameraconfig.h"
#include "virtualcamera.h"

namespace lensel {

VirtualBackend::VirtualBackend(std::string config)
    : m_config(std::move(config))
{
}

std::vector<std::unique_ptr<CameraDevice>> VirtualBackend::enumerate()
{
    std::vector<std::unique_ptr<CameraDevice>> devices;
    for (VirtualCameraSpec& spec : CameraConfig::parse(m_config))
        devices.push_back(std::make_unique<VirtualCamera>(std::move(spec)));
    return devices;
}

} // namespace lensel
