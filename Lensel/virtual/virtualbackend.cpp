/*
 * Turns the configuration text into camera devices, each joined to the source that supplies its
 * frames; the text is parsed anew on every call, so a second call makes a new set of devices.
 */
#include "virtualbackend.h"

#include "cameraconfig.h"
#include "picturefolder.h"
#include "scenesource.h"
#include "virtualcamera.h"

namespace lensel {

VirtualBackend::VirtualBackend(std::string config)
    : m_config(std::move(config))
{
}

std::vector<std::unique_ptr<CameraDevice>> VirtualBackend::enumerate()
{
    std::vector<std::unique_ptr<CameraDevice>> devices;
    for (VirtualCameraSpec& spec : CameraConfig::parse(m_config)) {
        std::unique_ptr<FrameSource> source;
        if (spec.images.empty())
            source = std::make_unique<SceneSource>(spec.scene, spec.sceneScript);
        else
            source = std::make_unique<PictureFolder>(spec.images);
        // The spec is moved only here, because both branches above still read it.
        devices.push_back(std::make_unique<VirtualCamera>(std::move(spec), std::move(source)));
    }
    return devices;
}

} // namespace lensel
