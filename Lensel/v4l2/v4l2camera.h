#ifndef LENSEL_V4L2CAMERA_H
#define LENSEL_V4L2CAMERA_H

#include "camera/cameradevice.h"
#include "v4l2deviceinfo.h"
#include "v4l2frameconverter.h"
#include "v4l2io.h"
#include "v4l2stream.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace lensel {

// A V4L2 capture device (a USB document camera, a webcam). Streams memory-mapped
// buffers and converts each frame to R, G, B at the set size; the device's controls
// (exposure, focus, rate) are left as the device has them.
class V4l2Camera : public CameraDevice
{
public:
    V4l2Camera(std::shared_ptr<V4l2Io> io, V4l2DeviceInfo info);
    ~V4l2Camera() override;

    std::string name() const override;
    std::string identity() const { return m_info.identity(); }
    int64_t access() const override;
    std::vector<std::string> formats() const override;
    std::vector<Resolution> resolutions(int format) const override;

    int64_t openStream(Resolution size, int format) override;
    int64_t readFrame(cv::Mat& rgb, const StopSignal& stop) override;
    void closeStream() override;
    int64_t still(cv::Mat& rgb) override;

    // How long readFrame waits on the device before it looks at the stop request again.
    static constexpr int pollSliceMs = 20;

private:
    void keepLatest(const V4l2Stream::Filled& filled);
    void fail();

    const std::shared_ptr<V4l2Io> m_io;
    const V4l2DeviceInfo m_info;

    // Set up by openStream before the frame thread starts, used by it alone while it
    // runs, torn down by closeStream after it has ended.
    V4l2Stream m_stream;
    std::atomic<bool> m_streaming { false };

    // Hand-over of the newest whole frame from the frame thread to still(): one lock,
    // m_latestMutex, over the members below; the frame thread only copies under it.
    std::mutex m_latestMutex;
    std::condition_variable m_latestCond;
    std::vector<uint8_t> m_latest;
    uint64_t m_wholeFrames = 0; // since the stream opened; a still waits for it to grow
    // The device failed (unplugged): no frame will come. Written under m_latestMutex.
    std::atomic<bool> m_failed { false };
    V4l2FrameConverter::Frame m_latestShape; // its data pointer unused
};

} // namespace lensel

#endif // LENSEL_V4L2CAMERA_H
