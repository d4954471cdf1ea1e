#ifndef LENSEL_DEVICEREGISTRY_H
#define LENSEL_DEVICEREGISTRY_H

#include "camerabackend.h"
#include "cameradevice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lensel {

// The cameras the C interface numbers from 0, gathered from the backends.
class DeviceRegistry
{
public:
    void load(const std::vector<std::unique_ptr<CameraBackend>>& backends);
    void clear();

    int64_t count() const { return int64_t(m_devices.size()); }
    bool valid(int64_t index) const { return index >= 0 && index < count(); }
    // Null for an index not below count().
    CameraDevice* device(int64_t index) const;

private:
    std::vector<std::unique_ptr<CameraDevice>> m_devices;
};

} // namespace lensel

#endif // LENSEL_DEVICEREGISTRY_H
