#ifndef LENSEL_V4L2CONTROLS_H
#define LENSEL_V4L2CONTROLS_H

#include "camera/cameracontrol.h"
#include "v4l2io.h"

#include <vector>

namespace lensel {

// The picture controls of a V4L2 camera (VIDIOC_QUERYCTRL, G_CTRL, S_CTRL) in the terms
// of CameraControl: auto-exposure as a switch over uvcvideo's menu of modes, the mains
// frequency in hertz over its menu. Only the controls the device offers, enabled and
// writable, are listed. On a descriptor of the caller's: controls need no streaming
// privileges, so they change while another handle streams.
class V4l2Controls
{
public:
    explicit V4l2Controls(V4l2Io& io);

    std::vector<CameraControl> list(int fd) const;
    // 0, or -errno (-EINVAL: a value out of range, or a control the device lacks).
    int set(int fd, CameraControl::Id id, int64_t value) const;

private:
    V4l2Io& m_io;
};

} // namespace lensel

#endif // LENSEL_V4L2CONTROLS_H
