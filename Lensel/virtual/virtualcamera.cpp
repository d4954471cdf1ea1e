#include "virtualcamera.h"

#include "camera/cause.h"
#include "camera/stopsignal.h"
#include "jpeg/camerajpeg.h"
#include "jpeg/jpegencoder.h"
#include "lensel.h"

#include <algorithm>
#include <cerrno>

namespace lensel {

VirtualCamera::VirtualCamera(VirtualCameraSpec spec, std::unique_ptr<FrameSource> source)
    : m_spec(std::move(spec))
    , m_source(std::move(source))
    , m_resolutions(m_spec.resolutions)
{
    const std::vector<Resolution> own = m_source->ownResolutions();
    if (!m_spec.resolutionsGiven && !own.empty())
        m_resolutions = own;
}

std::string VirtualCamera::name() const
{
    return m_spec.name;
}

int64_t VirtualCamera::access() const
{
    if (m_spec.denied)
        return CAM_ACCESS_DENIED;
    if (m_spec.busy)
        return CAM_ACCESS_BUSY;
    return CAM_ACCESS_OK;
}

std::vector<std::string> VirtualCamera::formats() const
{
    return { "MJPG", "YUYV" };
}

std::vector<Resolution> VirtualCamera::resolutions(int format) const
{
    const DeviceOptions& d = m_spec.device;
    if (format == 0)
        return d.mjpgSizes.empty() ? m_resolutions : d.mjpgSizes;
    if (format == 1)
        return d.yuyvSizes.empty() ? m_resolutions : d.yuyvSizes;
    return {};
}

int64_t VirtualCamera::openStream(Resolution size, int format)
{
    if (m_gone.load()) {
        Cause::set(ENODEV, "virtual camera " + m_spec.name + ": unplugged");
        return CAM_ERR_IO;
    }
    if (access() != CAM_ACCESS_OK || !m_source->ready())
        return CAM_ERR_IO;
    const auto list = resolutions(format);
    if (std::find(list.begin(), list.end(), size) == list.end())
        return CAM_ERR_INPUT;
    m_streamSize = size;
    m_streamFormat = format;
    m_period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(1, m_spec.fps)));
    m_nextFrame = std::chrono::steady_clock::now();
    m_streamStart = m_nextFrame;
    m_made.release();
    std::lock_guard<std::mutex> lock(m_latestMutex);
    m_wholeFrames = 0;
    return CAM_OK;
}

bool VirtualCamera::stalled() const
{
    return m_spec.device.stallAfter > 0 && m_counter.load() >= uint64_t(m_spec.device.stallAfter);
}

int64_t VirtualCamera::readFrame(cv::Mat& rgb, const StopSignal& stop)
{
    while (true) {
        if (stalled()) {
            // Still connected, but silent: no frame and no error, until stopped.
            if (stop.waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(100)))
                return CAM_ERR_ORDER;
            continue;
        }
        if (stop.waitUntil(m_nextFrame))
            return CAM_ERR_ORDER;
        if (m_spec.vanishAfter > 0 && m_counter.load() >= uint64_t(m_spec.vanishAfter)) {
            // Unplugged: this stream ends, and nothing works on it again.
            Cause::set(ENODEV, "virtual camera " + m_spec.name + ": unplugged");
            std::lock_guard<std::mutex> lock(m_latestMutex);
            m_gone.store(true);
            m_latestCond.notify_all();
            return CAM_ERR_IO;
        }
        const auto now = std::chrono::steady_clock::now();
        m_nextFrame += m_period;
        if (m_nextFrame < now) // fell behind (slow callback): keep the rate from here on
            m_nextFrame = now + m_period;

        const uint64_t n = m_counter.fetch_add(1) + 1;
        if (makeFrame(n, now - m_streamStart, rgb)) {
            keepLatest(rgb);
            return CAM_OK;
        }
        // A damaged frame is dropped, as the real cameras' are; the next one may be whole.
    }
}

bool VirtualCamera::makeFrame(uint64_t n, Clock::duration shown, cv::Mat& rgb)
{
    // m_made holds a reference, so the same allocation means the same frame.
    const bool drawn = m_made.u && rgb.u == m_made.u && rgb.data == m_made.data;
    m_source->picture(m_streamSize, n, shown, rgb, drawn);
    m_made = rgb;
    if (!m_spec.device.damaged(n))
        return true;
    if (m_streamFormat != 0)
        return false; // YUYV: the driver marks such a buffer as bad
    // MJPEG as a camera sends it, with 3 KB of its data lost on the way and the end marker
    // intact; the decoder's judgement is what decides whether it is shown. Decoded over
    // the frame, which the next one makes afresh.
    m_made.release();
    std::vector<uint8_t> jpeg;
    if (!JpegEncoder::encode(rgb, jpeg, 0))
        return false;
    const size_t lost = std::min<size_t>(3072, jpeg.size() / 4);
    const auto middle = jpeg.begin() + long(jpeg.size() / 2);
    jpeg.erase(middle, middle + long(lost));
    return CameraJpeg::decode(jpeg.data(), jpeg.size(), rgb.cols, rgb.rows, rgb.data, rgb.step);
}

void VirtualCamera::keepLatest(const cv::Mat& rgb)
{
    // Frame thread: a still waiting gets this frame's pixels, copied under the hand-over
    // lock before the outline is drawn in (see docs/threads.md).
    std::lock_guard<std::mutex> lock(m_latestMutex);
    ++m_wholeFrames;
    if (m_stillTarget) {
        rgb.copyTo(*m_stillTarget);
        m_stillTarget = nullptr;
        m_stillTaken = true;
        m_latestCond.notify_all();
    }
}

void VirtualCamera::closeStream()
{
    m_made.release(); // a closed camera holds no picture
    std::lock_guard<std::mutex> lock(m_latestMutex);
    m_wholeFrames = 0;
}

int64_t VirtualCamera::still(cv::Mat& rgb)
{
    // Only a frame that arrives after this call will do: the page may have changed. The
    // frame thread copies the next one into rgb (allocated here, before the lock). One
    // still at a time: the SDK's call lock.
    rgb.create(m_streamSize.height, m_streamSize.width, CV_8UC3);
    std::unique_lock<std::mutex> lock(m_latestMutex);
    const int waitMs = m_wholeFrames == 0 ? firstFrameWaitMs : freshFrameWaitMs;
    m_stillTaken = false;
    m_stillTarget = &rgb;
    m_latestCond.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_stillTaken || m_gone.load(); });
    m_stillTarget = nullptr; // rgb is no longer written once the lock is left
    if (m_stillTaken)
        return CAM_OK;
    if (m_gone.load()) {
        Cause::set(ENODEV, "virtual camera " + m_spec.name + ": unplugged");
        return CAM_ERR_IO;
    }
    Cause::set(ETIMEDOUT, "virtual camera " + m_spec.name + ": no new frame");
    return CAM_ERR_IO; // stalled: nothing newer came
}

} // namespace lensel
