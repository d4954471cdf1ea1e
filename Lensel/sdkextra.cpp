// The Sdk's side of the optional additions (lenselextra.h): the stream's state, a
// camera's identity and button, its picture controls.
#include "sdk.h"

namespace lensel {

// As every call: refused from inside the frame callback, under the one call lock.
#define LENSEL_LOCK()                                                                                                  \
    if (FrameThread::onFrameThread())                                                                                  \
        return CAM_ERR_ORDER;                                                                                          \
    std::lock_guard<std::mutex> lock(m_mutex)

// The return code says only whether there is a stream to ask about; the stream's own failure comes
// back in *status, so a CAM_OK return can still report a failed stream.
int64_t Sdk::streamState(int64_t* status, FailureCause& cause)
{
    LENSEL_LOCK();
    if (!status)
        return CAM_ERR_INPUT;
    if (!m_frames.running())
        return CAM_ERR_ORDER;
    *status = m_frames.status();
    // While the stream is well, cause keeps whatever the caller had in it.
    if (*status != CAM_OK)
        cause = m_frames.failure();
    return CAM_OK;
}

// The buffer must hold nameSize bytes: copyName writes up to 255 and the ending zero.
int64_t Sdk::devIdentity(int64_t device, char* identity)
{
    return readDevice(device, identity, [](CameraDevice& d, char* out) { copyName(d.identity(), out); });
}

int64_t Sdk::devButton(int64_t device, char* path)
{
    return readDevice(device, path, [](CameraDevice& d, char* out) { copyName(d.button(), out); });
}

int64_t Sdk::controlCount(int64_t device, int64_t* count)
{
    return readDevice(device, count, [this](CameraDevice& d, int64_t* out) {
        // Kept so that control() can index the same list that was counted. A call refused by
        // readDevice's checks leaves the previous list in place.
        m_controlList = d.controls();
        *out = int64_t(m_controlList.size());
    });
}

int64_t Sdk::control(int64_t index, CameraControl& control)
{
    LENSEL_LOCK();
    // Before the first successful controlCount, and after a reload, the list is empty and every
    // index is refused.
    if (index < 0 || index >= int64_t(m_controlList.size()))
        return CAM_ERR_INPUT;
    control = m_controlList[size_t(index)];
    return CAM_OK;
}

int64_t Sdk::setControl(int64_t device, int32_t id, int64_t value)
{
    LENSEL_LOCK();
    CameraDevice* d = deviceLocked(device);
    if (!d)
        return CAM_ERR_DEVICE;
    // Checked before the cast, so that only ids in the enum's range reach the device; the value is
    // passed on as given.
    if (id < CameraControl::AutoFocus || id > CameraControl::PowerLine)
        return CAM_ERR_INPUT;
    return d->setControl(CameraControl::Id(id), value);
}

#undef LENSEL_LOCK

} // namespace lensel
