#ifndef LENSEL_VIRTUALBACKEND_H
#define LENSEL_VIRTUALBACKEND_H

#include "camera/camerabackend.h"

#include <string>

namespace lensel {

// The virtual cameras described by a LENSEL_CAMERAS value.
class VirtualBackend : public CameraBackend
{
public:
    explicit VirtualBackend(std::string config);
    std::vector<std::unique_ptr<CameraDevice>> enumerate() override;

private:
    std::string m_config;
};

} // namespace lensel

#endif // LENSEL_VIRTUALBACKEND_H
