#ifndef LENSEL_CAMERABACKEND_H
#define LENSEL_CAMERABACKEND_H

#include "cameradevice.h"

#include <memory>
#include <vector>

namespace lensel {

// A source of cameras: the virtual ones of LENSEL_CAMERAS, or a platform's real devices.
class CameraBackend
{
public:
    virtual ~CameraBackend() = default;
    // The cameras this backend finds now, in a stable order.
    virtual std::vector<std::unique_ptr<CameraDevice>> enumerate() = 0;
};

} // namespace lensel

#endif // LENSEL_CAMERABACKEND_H
