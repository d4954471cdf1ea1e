#ifndef LENSEL_V4L2CAMERA_H
#define LENSEL_V4L2CAMERA_H

#include "camera/cameradevice.h"
#include "camera/cause.h"
#include "exposuresettle.h"
#include "v4l2deviceinfo.h"
#include "v4l2frameconverter.h"
#include "v4l2io.h"
#include "v4l2stream.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace lensel {

// A V4L2 capture device (a USB document camera, a webcam). Streams memory-mapped
// buffers at the fastest rate the device offers and converts each frame to R, G, B at
// the set size; exposure, focus and white balance are left as the device has them.
// The camera is found by its identity, not its node: plugged in again on another node,
// or with another camera on its old one, it is looked for among the nodes present.
class V4l2Camera : public CameraDevice
{
public:
    V4l2Camera(std::shared_ptr<V4l2Io> io, V4l2DeviceInfo info);
    ~V4l2Camera() override;

    std::string name() const override;
    int64_t access() const override;
    std::vector<std::string> formats() const override;
    std::vector<Resolution> resolutions(int format) const override;

    int64_t openStream(Resolution size, int format) override;
    int64_t readFrame(cv::Mat& rgb, const StopSignal& stop) override;
    void closeStream() override;
    int64_t still(cv::Mat& rgb) override;
    int64_t firstStill(cv::Mat& rgb) override;
    std::vector<CameraControl> controls() const override;
    int64_t setControl(CameraControl::Id id, int64_t value) override;

    std::string identity() const override { return m_info.identity(); }
    // UVC cameras with a button give it an input device beside their video node, under
    // the same USB interface.
    std::string button() const override;
    // The node it was found on last.
    std::string node() const { return m_node; }
    // Frames a second granted to the stream opened last (0: the driver does not say).
    double frameRate() const override { return m_frameRate; }

    // How long readFrame waits on the device before it looks at the stop request again.
    static constexpr int pollSliceMs = 20;
    // Error buffers in a row after which the camera looks whether it is still there
    // (uvcvideo hands back every buffer marked bad once the camera is unplugged, until
    // its node goes and the calls fail with ENODEV).
    static constexpr int errorRun = 8;

private:
    enum class Answer
    {
        Itself,
        Other,
        Unknown
    };
    // Whether the node answers as this camera (card name and bus); Unknown when it may
    // not be opened to ask (refused, held exclusively).
    Answer askNode(const std::string& node) const;
    // The node this camera is on now; false when it is not plugged in (the cause set).
    bool findItself() const;
    // The most time a still waits for a fit frame, given the time between the last two
    // whole frames (0: not known).
    int stillWaitMs(bool firstFrame, bool settled, int seenIntervalMs) const;
    void keepLatest(const V4l2Stream::Filled& filled, bool settled);
    // Frame thread: the device failed (unplugged). Ends the stream and closes the
    // device at once, so that the kernel can give the node back.
    void fail(int code, const std::string& what);

    const std::shared_ptr<V4l2Io> m_io;
    V4l2DeviceInfo m_info;
    // Which node the camera is on is found again when asked (also by the const access
    // query); on the caller's thread under the SDK's call lock, never while it streams.
    mutable std::string m_node;

    // Set up by openStream before the frame thread starts, used by it alone while it
    // runs (the frame thread closes it itself when the device fails), torn down by
    // closeStream after it has ended.
    V4l2Stream m_stream;
    std::atomic<bool> m_streaming { false };
    double m_frameRate = 0; // written by openStream before the frame thread starts
    ExposureSettle m_settle; // fed by whoever reads frames: the frame thread, or firstStill
    int m_errors = 0; // error buffers in a row

    // Hand-over of the newest whole frame from the frame thread to still(): one lock,
    // m_latestMutex, over the members below; the frame thread only copies under it.
    std::mutex m_latestMutex;
    std::condition_variable m_latestCond;
    std::vector<uint8_t> m_latest;
    bool m_latestSettled = false; // the newest frame came once exposure had settled
    uint64_t m_wholeFrames = 0; // since the stream opened; a still waits for it to grow
    // When the newest came, and the time since the one before: in dim light a camera
    // sends more slowly than the rate it granted.
    std::chrono::steady_clock::time_point m_latestAt;
    int m_seenIntervalMs = 0;
    int m_priorIntervalMs = 0; // of the stream before: what a switch for a still expects
    // The device failed (unplugged): no frame will come. Written under m_latestMutex.
    std::atomic<bool> m_failed { false };
    FailureCause m_failure;
    V4l2FrameConverter::Frame m_latestShape; // its data pointer unused
};

} // namespace lensel

#endif // LENSEL_V4L2CAMERA_H
