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
    bool redrawsInPlace() const override { return true; }

private:
    using Clock = std::chrono::steady_clock;

    // Frame thread: the frame with counter n, shown this long into the stream, as the
    // camera sends it; false when it arrives damaged (its JPEG corrupt, or marked bad in
    // YUYV).
    bool makeFrame(uint64_t n, Clock::duration shown, cv::Mat& rgb);
    void keepLatest(const cv::Mat& rgb);
    bool stalled() const;

    const VirtualCameraSpec m_spec;
    const std::unique_ptr<FrameSource> m_source;
    std::vector<Resolution> m_resolutions; // res=, else the source's own sizes, else the defaults

    // Set by openStream before the frame thread starts; read by it only.
    Resolution m_streamSize;
    // The frame made last, a second reference to the caller's picture: when the same
    // one comes back (the frame thread's), the source draws only what changed into it.
    // Frame thread; released as the stream opens and closes.
    cv::Mat m_made;
    int m_streamFormat = 0;
    Clock::duration m_period {};
    Clock::time_point m_nextFrame {};
    Clock::time_point m_streamStart {};

    std::atomic<uint64_t> m_counter { 0 };
    // Set by the frame thread when the camera vanishes (vanish=N); for good.
    std::atomic<bool> m_gone { false };

    // Hand-over of a whole frame from the frame thread to still(): one lock,
    // m_latestMutex, over the members below. A still waiting names its picture; the
    // frame thread copies the next whole frame into it, before anything is drawn over it.
    std::mutex m_latestMutex;
    std::condition_variable m_latestCond;
    uint64_t m_wholeFrames = 0; // since the stream opened
    cv::Mat* m_stillTarget = nullptr;
    bool m_stillTaken = false;
};

} // namespace lensel

#endif // LENSEL_VIRTUALCAMERA_H
