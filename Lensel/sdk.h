#ifndef LENSEL_SDK_H
#define LENSEL_SDK_H

#include "camera/cameracontrol.h"
#include "camera/cause.h"
#include "camera/deviceregistry.h"
#include "camera/framethread.h"
#include "camera/resolution.h"
#include "datatype.h"
#include "lensel.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lensel {

// The library's process-wide state behind the C calls. Every call takes one lock
// (m_mutex), so the calls may come from any thread; the frame thread never takes it
// (see docs/threads.md).
class Sdk
{
public:
    static Sdk& instance();
    ~Sdk();

    int64_t init();
    int64_t devCount(int64_t* count);
    int64_t devAccess(int64_t device, int64_t* access);
    int64_t devName(int64_t device, char* name);
    int64_t formatCount(int64_t device, int64_t* count);
    int64_t formatName(int64_t format, char* name);
    int64_t resolutionCount(int64_t device, int64_t format, int64_t* count);
    int64_t resolutionName(int64_t index, int64_t* width, int64_t* height);
    int64_t setResolution(int64_t device, int64_t width, int64_t height);
    int64_t setFormat(int64_t device, int64_t format);
    int64_t captureStart(int64_t device, CamFrameCallback callback);
    int64_t captureStop();
    // takenFrom: the device the still is asked of, -1 when there is none.
    int64_t captureFile(const char* path, const IMAGEPARAM& param, int64_t& takenFrom);
    int64_t captureBook(const char* leftPath, const char* rightPath, const IMAGEPARAM& param, int64_t* pages,
                        int64_t& takenFrom);
    int64_t setAutoCrop(int32_t on);
    // Frames a second granted to the running stream (0: none, or not known).
    double streamRate();

    // The optional additions of lenselextra.h (sdkextra.cpp).
    int64_t streamState(int64_t* status, FailureCause& cause);
    int64_t devIdentity(int64_t device, char* identity);
    int64_t devButton(int64_t device, char* path);
    int64_t controlCount(int64_t device, int64_t* count);
    int64_t control(int64_t index, CameraControl& control);
    int64_t setControl(int64_t device, int32_t id, int64_t value);
    int64_t setBookMode(int32_t on);

    // Test hook: stops any stream, forgets the cameras and reads the environment again.
    void reload();
    // Test hook: as reload(), with the cameras of the given backends instead.
    void reload(std::vector<std::unique_ptr<CameraBackend>> backends);

    // Size of the name buffers of Cam_GetDevName and Cam_GetCameraFormatName (and of
    // every text buffer of lenselextra.h).
    static constexpr size_t nameSize = 256;
    // Copies a name into a caller's buffer, cut on a UTF-8 character boundary.
    static void copyName(const std::string& name, char* out);
    // Larger sides than this are no camera's: Cam_SetCameraResolution refuses them.
    static constexpr int64_t maxSide = 65535;

private:
    Sdk() = default;

    // What the setters chose for a device; empty where the caller asked for something
    // that no device could have. Checked as a pair only where it is used: at a start
    // and at a still.
    struct DeviceSettings
    {
        std::optional<Resolution> resolution;
        std::optional<int> format = 0;

        bool operator==(const DeviceSettings& o) const { return resolution == o.resolution && format == o.format; }
    };

    void loadLocked();
    void loadLocked(const std::vector<std::unique_ptr<CameraBackend>>& backends);
    void stopLocked();
    CameraDevice* deviceLocked(int64_t index);
    // The checks every call that reads one camera's list entry makes, in the C interface's
    // order (frame callback, device, then the caller's buffer), then `read` under the lock.
    template<class Out, class Read> int64_t readDevice(int64_t device, Out* out, Read read)
    {
        if (FrameThread::onFrameThread())
            return CAM_ERR_ORDER;
        std::lock_guard<std::mutex> lock(m_mutex);
        CameraDevice* d = deviceLocked(device);
        if (!d)
            return CAM_ERR_DEVICE;
        if (!out)
            return CAM_ERR_INPUT;
        read(*d, out);
        return CAM_OK;
    }
    // One picture from the device the still is set up for (takenFrom: that device).
    int64_t stillLocked(cv::Mat& picture, int64_t& takenFrom);
    int64_t stillBySwitching(CameraDevice* d, int64_t device, const DeviceSettings& s, cv::Mat& picture);
    static bool offers(const CameraDevice& d, const DeviceSettings& s);

    std::mutex m_mutex;
    bool m_loaded = false;
    DeviceRegistry m_registry;
    std::vector<DeviceSettings> m_settings;
    int64_t m_formatListDevice = -1;
    int64_t m_resolutionListDevice = -1;
    int m_resolutionListFormat = 0;
    DeviceSettings m_streamSettings; // the pair the running stream was started with
    bool m_stillDeviceChosen = false;
    int64_t m_stillDevice = -1; // as the caller gave it, to report an unknown one
    std::atomic<bool> m_autoCrop { false };
    std::vector<CameraControl> m_controlList; // of the device controlCount asked of last
    std::atomic<bool> m_bookMode { false };
    // Declared last: destroyed first, so the frame thread ends before the devices go.
    FrameThread m_frames;
};

} // namespace lensel

#endif // LENSEL_SDK_H
