#include "deviceregistry.h"

#include "v4l2/v4l2backend.h"
#include "virtual/virtualbackend.h"

#include <cstdlib>

namespace lensel {

std::vector<std::unique_ptr<CameraBackend>> DeviceRegistry::backendsFromEnvironment()
{
    std::vector<std::unique_ptr<CameraBackend>> backends;
    const char* virtualCameras = std::getenv("LENSEL_CAMERAS");
    if (!virtualCameras)
        backends.push_back(std::make_unique<V4l2Backend>());
    else if (*virtualCameras)
        backends.push_back(std::make_unique<VirtualBackend>(virtualCameras));
    return backends;
}

void DeviceRegistry::load(const std::vector<std::unique_ptr<CameraBackend>>& backends)
{
    m_devices.clear();
    for (const auto& backend : backends) {
        for (auto& device : backend->enumerate())
            m_devices.push_back(std::move(device));
    }
}

void DeviceRegistry::clear()
{
    m_devices.clear();
}

CameraDevice* DeviceRegistry::device(int64_t index) const
{
    return valid(index) ? m_devices[size_t(index)].get() : nullptr;
}

} // namespace lensel
