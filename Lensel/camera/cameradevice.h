#ifndef LENSEL_CAMERADEVICE_H
#define LENSEL_CAMERADEVICE_H

#include "cameracontrol.h"
#include "lensel.h"
#include "resolution.h"
#include "stopsignal.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace lensel {

// One camera behind the C interface, whatever kind it is (virtual, V4L2, ...).
// The registry owns the devices. Every member runs on the caller's thread under the
// SDK's call lock, except readFrame, which runs on the frame thread between
// openStream and closeStream.
class CameraDevice
{
public:
    virtual ~CameraDevice() = default;

    virtual std::string name() const = 0;
    // What the camera is, whatever its place in the list (see lenselextra.h).
    virtual std::string identity() const { return name(); }
    // The input device of its own capture button, or "".
    virtual std::string button() const { return {}; }
    // Frames a second the stream opened last was granted; 0 when not known.
    virtual double frameRate() const { return 0; }
    // CAM_ACCESS_OK, CAM_ACCESS_DENIED or CAM_ACCESS_BUSY.
    virtual int64_t access() const = 0;
    virtual std::vector<std::string> formats() const = 0;
    // The sizes offered in the given format, in the order the device lists them.
    virtual std::vector<Resolution> resolutions(int format) const = 0;

    // Prepares streaming at a size from resolutions(format): CAM_OK, CAM_ERR_INPUT when
    // the device does not have that pair, or another error status.
    virtual int64_t openStream(Resolution size, int format) = 0;
    // Frame thread: waits for the next whole frame at the device's rate and leaves it in
    // rgb (CV_8UC3, R, G, B, continuous, the stream's size). Returns CAM_OK, CAM_ERR_ORDER
    // once stop is raised, or another error when the device fails (the stream then ends).
    // A device that redrawsInPlace may, given back the rgb it left last, draw only what
    // changed into it.
    virtual int64_t readFrame(cv::Mat& rgb, const StopSignal& stop) = 0;
    // Whether readFrame draws into the frame it left last (a virtual camera's still
    // scene): whoever draws over a frame then puts its pixels back before the next
    // readFrame. A real camera's frame is written whole each time.
    virtual bool redrawsInPlace() const { return false; }
    // After the frame thread has ended.
    virtual void closeStream() = 0;
    // While streaming: the picture of a whole frame that arrives after this call, at the
    // stream's size. CAM_ERR_IO when none comes in time (a stalled camera) or the device
    // failed.
    virtual int64_t still(cv::Mat& rgb) = 0;
    // Right after openStream, without the frame thread: the first frame fit for a still
    // (a real camera's exposure settles first). CAM_ERR_IO when none comes in time.
    virtual int64_t firstStill(cv::Mat& rgb)
    {
        StopSignal deadline;
        deadline.raiseAt(StopSignal::Clock::now() + std::chrono::milliseconds(firstFrameWaitMs));
        const int64_t rc = readFrame(rgb, deadline);
        return rc == CAM_ERR_ORDER ? CAM_ERR_IO : rc;
    }

    // The picture controls the camera offers (focus, exposure, white balance, mains
    // frequency), as they are set now; none by default.
    virtual std::vector<CameraControl> controls() const { return {}; }
    // Sets one, at once, also while streaming: CAM_OK, CAM_ERR_INPUT for a control the
    // camera lacks or a value out of its range, CAM_ERR_IO when the device fails.
    virtual int64_t setControl(CameraControl::Id, int64_t) { return CAM_ERR_INPUT; }

    // How long a still waits for a frame newer than its call, and for the first frame of
    // a stream that has sent none yet (a camera settles its exposure first).
    static constexpr int freshFrameWaitMs = 1200;
    static constexpr int firstFrameWaitMs = 3000;
};

} // namespace lensel

#endif // LENSEL_CAMERADEVICE_H
