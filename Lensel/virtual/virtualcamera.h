#ifndef LENSEL_VIRTUALCAMERA_H
#define LENSEL_VIRTUALCAMERA_H

#include "camera/cameradevice.h"
#include "cameraconfig.h"
#include "framesource.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace lensel {

// A camera made up from LENSEL_CAMERAS: it films its source (a rendered desk scene, or
// a folder of pictures) at its own pace, and can be refused, busy, unplugged, damage
// its frames or stall as real cameras do.
class VirtualCamera : public CameraDevice
{
public:
    VirtualCamera(VirtualCameraSpec spec, std::unique_ptr<FrameSource> source);

    std::string name() const override;
    double frameRate() const override { return double(m_spec.fps); }
    int64_t access() const override;
    std::vector<std::string> formats() const override;
    std::vector<Resolution> resolutions(int format) const override;

    int64_t openStream(Resolution size, int format) override;
    int64_t readFrame(cv::Mat& rgb, const StopSignal& stop) override;
    void closeStream() override;
    int64_t still(cv::Mat& rgb) override;

private:
    using Clock = std::chrono::steady_clock;

    // Frame thread: the frame with counter n, shown this long into the stream, as the
    // camera sends it; false when it arrives damaged (its JPEG corrupt, or marked bad in
    // YUYV).
    bool makeFrame(uint64_t n, Clock::duration shown, cv::Mat& rgb, std::vector<uint8_t>& jpeg);
    void keepLatest(uint64_t n, Clock::duration shown, std::vector<uint8_t> jpeg);
    bool stalled() const;

    const VirtualCameraSpec m_spec;
    const std::unique_ptr<FrameSource> m_source;
    std::vector<Resolution> m_resolutions; // res=, else the source's own sizes, else the defaults

    // Set by openStream before the frame thread starts; read by it only.
    Resolution m_streamSize;
    int m_streamFormat = 0;
    Clock::duration m_period {};
    Clock::time_point m_nextFrame {};
    Clock::time_point m_streamStart {};

    std::atomic<uint64_t> m_counter { 0 };
    // Set by the frame thread when the camera vanishes (vanish=N); for good.
    std::atomic<bool> m_gone { false };

    // Hand-over of the newest whole frame from the frame thread to still(): one lock,
    // m_latestMutex, over the members below. A frame is its counter and moment on the
    // stream's source, or, when it went through JPEG (damage=), those bytes.
    std::mutex m_latestMutex;
    std::condition_variable m_latestCond;
    uint64_t m_wholeFrames = 0; // since the stream opened; a still waits for it to grow
    uint64_t m_latestCounter = 0;
    Clock::duration m_latestShown {};
    std::vector<uint8_t> m_latestJpeg;
};

} // namespace lensel

#endif // LENSEL_VIRTUALCAMERA_H
