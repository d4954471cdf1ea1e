#include "framethread.h"

#include "cameradevice.h"
#include "liveoutline.h"
#include "savedpixels.h"

#include <memory>
#include <pthread.h>

namespace lensel {

namespace {
thread_local bool t_onFrameThread = false;
} // namespace

FrameThread::~FrameThread()
{
    stop();
}

bool FrameThread::onFrameThread()
{
    return t_onFrameThread;
}

void FrameThread::start(CameraDevice* device, int64_t deviceIndex, int format, CamFrameCallback callback,
                        const std::atomic<bool>* autoCrop, const std::atomic<bool>* bookMode)
{
    stop();
    m_device = device;
    m_deviceIndex = deviceIndex;
    m_format = format;
    m_callback = callback;
    m_autoCrop = autoCrop;
    m_bookMode = bookMode;
    m_status = CAM_OK;
    m_failure = FailureCause {};
    m_stop.clear();
    // Everything above is written before the thread exists and only read by it.
    m_thread = std::thread(&FrameThread::run, this);
}

void FrameThread::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.raise();
    // The join is the hand-over back: once it returns the callback has finished for good
    // (docs/threads.md, 1).
    m_thread.join();
}

void FrameThread::run()
{
    pthread_setname_np(pthread_self(), "frame");
    t_onFrameThread = true;
    // Made when auto-crop is first on, ended with the stream.
    std::unique_ptr<LiveOutline> outline;
    bool wasCropping = false;
    cv::Mat frame;
    // A device that draws only what changed into its last frame gets it back as it left it.
    SavedPixels under;
    SavedPixels* const keepUnder = m_device->redrawsInPlace() ? &under : nullptr;
    while (!m_stop.raised()) {
        const int64_t rc = m_device->readFrame(frame, m_stop);
        if (rc != CAM_OK) {
            if (!m_stop.raised()) {
                m_failure = Cause::current(); // what the device said on this thread
                m_status.store(rc, std::memory_order_release);
            }
            break;
        }
        if (frame.empty() || frame.type() != CV_8UC3 || !frame.isContinuous())
            continue;
        const bool book = m_bookMode && m_bookMode->load(std::memory_order_relaxed);
        const bool cropping = book || (m_autoCrop && m_autoCrop->load(std::memory_order_relaxed));
        if (cropping) {
            if (!outline)
                outline = std::make_unique<LiveOutline>();
            else if (!wasCropping)
                outline->forget(); // the page may have moved while auto-crop was off
            outline->offer(frame);
            if (const auto found = outline->latest(frame.size()))
                LiveOutline::draw(frame, found->quad, book && found->gutter ? &*found->gutter : nullptr, keepUnder);
        }
        wasCropping = cropping;
        m_callback(frame.data, int32_t(frame.total() * 3), frame.cols, frame.rows, m_format);
        if (!under.empty())
            under.restore(frame);
    }
}

} // namespace lensel
