/*
 * Numbers the devices in backend order and owns them, so a pointer from device() dies at the next
 * load() or clear().
 */
#include "deviceregistry.h"

namespace lensel {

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
