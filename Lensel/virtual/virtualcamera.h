#ifndef LENSEL_VIRTUALCAMERA_H
#define LENSEL_VIRTUALCAMERA_H

#include "camera/cameradevice.h"
#include "cameraconfig.h"
#include "scenerenderer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace lensel {

// A camera made up from LENSEL_CAMERAS: it films the rendered desk scene, stamping a
// counter on every frame.
class VirtualCamera : public CameraDevice
{
public:
    explicit VirtualCamera(VirtualCameraSpec spec);

    std::string name() const override;
    int64_t access() const override;
    std::vector<std::string> formats() const override;
    std::vector<Resolution> resolutions(int format) const override;

    int64_t openStream(Resolution size, int format) override;
    int64_t readFrame(cv::Mat& rgb, const StopSignal& stop) override;
    void closeStream() override;
    int64_t still(cv::Mat& rgb) override;

private:
    std::shared_ptr<const Scene> scene(Resolution size);
    // Frame thread: the frame with counter n, as the camera sends it; false when it
    // arrives damaged (its JPEG corrupt, or marked bad in YUYV).
    bool makeFrame(uint64_t n, cv::Mat& rgb, std::vector<uint8_t>& jpeg);
    void keepLatest(uint64_t n, std::vector<uint8_t> jpeg);
    bool stalled() const;

    const VirtualCameraSpec m_spec;

    // Scenes are made once per size and shared by the frame thread and stills.
    std::mutex m_sceneMutex;
    std::map<Resolution, std::shared_ptr<const Scene>> m_scenes;
    std::vector<Resolution> m_sceneOrder; // oldest first, to keep only a few

    // Set by openStream before the frame thread starts; read by it only.
    Resolution m_streamSize;
    int m_streamFormat = 0;
    std::chrono::steady_clock::duration m_period {};
    std::chrono::steady_clock::time_point m_nextFrame {};
    std::shared_ptr<const Scene> m_streamScene;

    std::atomic<uint64_t> m_counter { 0 };
    // Set by the frame thread when the camera vanishes (vanish=N); for good.
    std::atomic<bool> m_gone { false };

    // Hand-over of the newest whole frame from the frame thread to still(): one lock,
    // m_latestMutex, over the members below. A frame is its counter on the stream's
    // scene, or, when it went through JPEG (damage=), those bytes.
    std::mutex m_latestMutex;
    std::condition_variable m_latestCond;
    uint64_t m_wholeFrames = 0; // since the stream opened; a still waits for it to grow
    uint64_t m_latestCounter = 0;
    std::vector<uint8_t> m_latestJpeg;
};

} // namespace lensel

#endif // LENSEL_VIRTUALCAMERA_H
