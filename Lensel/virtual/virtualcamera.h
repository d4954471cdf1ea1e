#ifndef LENSEL_VIRTUALCAMERA_H
#define LENSEL_VIRTUALCAMERA_H

#include "camera/cameradevice.h"
#include "cameraconfig.h"
#include "framesource.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace lensel {

// A camera made up from LENSEL_CAMERAS: it films its source (a rendered desk scene, or
// a folder of pictures) at its own pace, and can be refused, busy or unplugged.
class VirtualCamera : public CameraDevice
{
public:
    VirtualCamera(VirtualCameraSpec spec, std::unique_ptr<FrameSource> source);

    std::string name() const override;
    int64_t access() const override;
    std::vector<std::string> formats() const override;
    std::vector<Resolution> resolutions(int format) const override;

    int64_t openStream(Resolution size, int format) override;
    int64_t readFrame(cv::Mat& rgb, const StopSignal& stop) override;
    void closeStream() override;
    int64_t still(Resolution size, cv::Mat& rgb) override;

private:
    std::chrono::steady_clock::time_point streamStart() const;

    const VirtualCameraSpec m_spec;
    const std::unique_ptr<FrameSource> m_source;
    std::vector<Resolution> m_resolutions;

    // Set by openStream before the frame thread starts; read by it only.
    Resolution m_streamSize;
    std::chrono::steady_clock::duration m_period {};
    std::chrono::steady_clock::time_point m_nextFrame {};
    // When the stream began: what a still shows, too (written before the thread starts).
    std::atomic<std::chrono::steady_clock::time_point::rep> m_streamStart { 0 };

    std::atomic<uint64_t> m_counter { 0 };
    // Set by the frame thread when the camera vanishes (vanish=N); for good.
    std::atomic<bool> m_gone { false };
};

} // namespace lensel

#endif // LENSEL_VIRTUALCAMERA_H
