#ifndef LENSEL_FRAMETHREAD_H
#define LENSEL_FRAMETHREAD_H

#include "cause.h"
#include "lensel.h"
#include "resolution.h"
#include "stopsignal.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace lensel {

class CameraDevice;

// The library's own thread that reads frames from one device and hands them to the
// caller's callback; while auto-crop is on, each frame shows the page outline that a
// worker of its own found on a recent frame.
// start and stop come from the caller's thread under the SDK's call lock.
class FrameThread
{
public:
    FrameThread() = default;
    ~FrameThread();
    FrameThread(const FrameThread&) = delete;
    FrameThread& operator=(const FrameThread&) = delete;

    // The device's stream must be open; the thread closes nothing itself. autoCrop: the
    // page outline is drawn; bookMode: a spread's outline and gutter are (auto-crop on or
    // off). Both read on every frame.
    void start(CameraDevice* device, int64_t deviceIndex, int format, CamFrameCallback callback,
               const std::atomic<bool>* autoCrop, const std::atomic<bool>* bookMode = nullptr);
    // Returns once the thread has ended: no callback runs any more, and none will.
    void stop();

    bool running() const { return m_thread.joinable(); }
    // The streaming device's index, or -1.
    int64_t deviceIndex() const { return running() ? m_deviceIndex : -1; }
    CameraDevice* device() const { return running() ? m_device : nullptr; }
    // The callback of the running stream, or null.
    CamFrameCallback callback() const { return running() ? m_callback : nullptr; }
    // CAM_OK while frames flow; the device's error once it failed.
    int64_t status() const { return m_status.load(std::memory_order_acquire); }
    // Why the device failed; read once status() is no longer CAM_OK.
    const FailureCause& failure() const { return m_failure; }

    // True on a frame thread (inside the callback).
    static bool onFrameThread();

private:
    void run();

    std::thread m_thread;
    StopSignal m_stop;
    CameraDevice* m_device = nullptr;
    int64_t m_deviceIndex = -1;
    int m_format = 0;
    CamFrameCallback m_callback = nullptr;
    const std::atomic<bool>* m_autoCrop = nullptr;
    const std::atomic<bool>* m_bookMode = nullptr;
    // Written by the frame thread once, before it publishes its failure in m_status
    // (release), read after m_status shows it (acquire).
    FailureCause m_failure;
    std::atomic<int64_t> m_status { CAM_OK };
};

} // namespace lensel

#endif // LENSEL_FRAMETHREAD_H
