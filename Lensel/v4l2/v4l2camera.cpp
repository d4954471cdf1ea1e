#include "v4l2camera.h"

#include "camera/stopsignal.h"
#include "lensel.h"
#include "v4l2backend.h"
#include "v4l2controls.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace lensel {

namespace {

std::string fieldText(const uint8_t* field, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, size));
}

} // namespace

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Io> io, V4l2DeviceInfo info)
    : m_io(std::move(io))
    , m_info(std::move(info))
    , m_node(m_info.node)
    , m_stream(*m_io)
{
}

V4l2Camera::~V4l2Camera()
{
    closeStream();
}

std::string V4l2Camera::name() const
{
    return m_info.name;
}

V4l2Camera::Answer V4l2Camera::askNode(const std::string& node) const
{
    const int fd = m_io->open(node);
    if (fd == -ENOENT || fd == -ENODEV || fd == -ENXIO)
        return Answer::Other; // no node, or no device behind it any more
    if (fd < 0)
        return Answer::Unknown;
    v4l2_capability cap {};
    const int rc = m_io->ioctl(fd, VIDIOC_QUERYCAP, &cap);
    m_io->close(fd);
    if (rc != 0)
        return Answer::Other;
    // A camera listed while refused was known by its card name alone.
    const bool same = fieldText(cap.card, sizeof cap.card) == m_info.card
        && (m_info.bus.empty() || fieldText(cap.bus_info, sizeof cap.bus_info) == m_info.bus);
    return same ? Answer::Itself : Answer::Other;
}

bool V4l2Camera::findItself() const
{
    if (askNode(m_node) != Answer::Other)
        return true;
    // Gone from its node, or another camera took it: plugged in again, it is on another.
    for (const V4l2DeviceInfo& present : V4l2Backend(m_io).list()) {
        if (present.identity() == m_info.identity() || (m_info.bus.empty() && present.card == m_info.card)) {
            logLine("lensel: " + m_info.name + " is now on /dev/" + present.node + " (was /dev/" + m_node + ")");
            m_node = present.node;
            return true;
        }
    }
    Cause::set(ENODEV, m_info.name + " (" + m_info.identity() + ") is not plugged in");
    return false;
}

int64_t V4l2Camera::access() const
{
    if (m_streaming && !m_failed)
        return CAM_ACCESS_OK; // ours: a probe now would find it busy
    if (!findItself())
        return CAM_ACCESS_BUSY; // cannot be opened now, but not for lack of permission
    const int fd = m_io->open(m_node);
    if (fd == -EACCES || fd == -EPERM) {
        Cause::set(-fd, Cause::describe("open /dev/" + m_node, -fd));
        return CAM_ACCESS_DENIED;
    }
    if (fd < 0) {
        Cause::set(-fd, Cause::describe("open /dev/" + m_node, -fd));
        return CAM_ACCESS_BUSY;
    }
    // Whoever streams owns the buffer queue; asking for no buffers only tells whether
    // someone does, and changes nothing.
    v4l2_requestbuffers req {};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    const int rc = m_io->ioctl(fd, VIDIOC_REQBUFS, &req);
    m_io->close(fd);
    if (rc == -EBUSY) {
        Cause::set(EBUSY, Cause::describe("VIDIOC_REQBUFS on /dev/" + m_node + " (another program streams)", EBUSY));
        return CAM_ACCESS_BUSY;
    }
    return CAM_ACCESS_OK;
}

std::vector<std::string> V4l2Camera::formats() const
{
    std::vector<std::string> names;
    for (const V4l2Format& f : m_info.formats)
        names.push_back(f.name);
    return names;
}

std::vector<Resolution> V4l2Camera::resolutions(int format) const
{
    if (format < 0 || format >= int(m_info.formats.size()))
        return {};
    return m_info.formats[size_t(format)].sizes;
}

int64_t V4l2Camera::openStream(Resolution size, int format)
{
    closeStream();
    if (format < 0 || format >= int(m_info.formats.size()))
        return CAM_ERR_INPUT;
    const V4l2Format& f = m_info.formats[size_t(format)];
    if (std::find(f.sizes.begin(), f.sizes.end(), size) == f.sizes.end())
        return CAM_ERR_INPUT;
    if (!findItself())
        return CAM_ERR_IO;
    const int rc = m_stream.open(m_node, f.fourcc, size);
    if (rc == -EINVAL)
        return CAM_ERR_INPUT; // the driver settled on another format or size
    if (rc != 0)
        return CAM_ERR_IO;
    m_frameRate = m_stream.frameRate();
    m_settle.restart();
    m_errors = 0;
    {
        std::lock_guard<std::mutex> lock(m_latestMutex);
        if (m_seenIntervalMs > 0)
            m_priorIntervalMs = m_seenIntervalMs; // the light is what it was a moment ago
        m_wholeFrames = 0;
        m_latest.clear();
        m_latestSettled = false;
        m_seenIntervalMs = 0;
        m_failed = false;
        m_failure = FailureCause {};
    }
    m_streaming = true;
    return CAM_OK;
}

int64_t V4l2Camera::readFrame(cv::Mat& rgb, const StopSignal& stop)
{
    V4l2FrameConverter::Frame frame;
    frame.fourcc = m_stream.fourcc();
    frame.width = m_stream.size().width;
    frame.height = m_stream.size().height;
    frame.bytesPerLine = m_stream.bytesPerLine();
    while (!stop.raised()) {
        if (m_failed)
            return CAM_ERR_IO;
        V4l2Stream::Filled filled;
        const int rc = m_stream.next(pollSliceMs, filled);
        if (rc < 0) {
            fail(-rc, Cause::describe("VIDIOC_DQBUF on /dev/" + m_stream.node(), -rc));
            return CAM_ERR_IO;
        }
        if (rc == 0)
            continue;
        frame.data = filled.data;
        frame.size = filled.size;
        // A damaged frame (marked by the driver, or a JPEG that libjpeg finds corrupt) is
        // dropped; the next one may be whole.
        const bool whole = !filled.error && V4l2FrameConverter::convert(frame, rgb);
        if (whole) {
            m_settle.feed(rgb);
            keepLatest(filled, m_settle.settled());
        }
        m_errors = filled.error ? m_errors + 1 : 0;
        if (m_errors >= errorRun) {
            m_errors = 0;
            // Bad buffers only: a camera on a busy bus, or one that was unplugged and
            // whose node is about to go. Asked on a descriptor of its own, the node tells.
            if (askNode(m_stream.node()) == Answer::Other) {
                fail(ENODEV, "/dev/" + m_stream.node() + ": only bad buffers, and the node no longer answers");
                return CAM_ERR_IO;
            }
        }
        if (const int back = m_stream.requeue(filled.index)) {
            fail(-back, Cause::describe("VIDIOC_QBUF on /dev/" + m_stream.node(), -back));
            return CAM_ERR_IO;
        }
        if (whole)
            return CAM_OK;
    }
    return CAM_ERR_ORDER;
}

void V4l2Camera::keepLatest(const V4l2Stream::Filled& filled, bool settled)
{
    // Frame thread: a copy of the bytes under the hand-over lock, nothing more (see
    // docs/threads.md).
    std::lock_guard<std::mutex> lock(m_latestMutex);
    m_latest.assign(filled.data, filled.data + filled.size);
    m_latestShape.fourcc = m_stream.fourcc();
    m_latestShape.width = m_stream.size().width;
    m_latestShape.height = m_stream.size().height;
    m_latestShape.bytesPerLine = m_stream.bytesPerLine();
    m_latestSettled = settled;
    const auto now = std::chrono::steady_clock::now();
    if (m_wholeFrames > 0)
        m_seenIntervalMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_latestAt).count());
    m_latestAt = now;
    ++m_wholeFrames;
    m_latestCond.notify_all();
}

void V4l2Camera::fail(int code, const std::string& what)
{
    Cause::set(code, what); // the frame thread's own, which the frame thread hands on
    {
        std::lock_guard<std::mutex> lock(m_latestMutex);
        m_failed = true;
        m_failure = FailureCause { code, what };
        m_latestCond.notify_all();
    }
    // The descriptor and the mappings go now, not at the program's stop: while they are
    // open, the kernel gives the camera another node when it is plugged in again.
    m_stream.close();
}

void V4l2Camera::closeStream()
{
    m_stream.close();
    m_streaming = false;
    std::lock_guard<std::mutex> lock(m_latestMutex);
    m_wholeFrames = 0;
    m_latest.clear();
}

int V4l2Camera::stillWaitMs(bool firstFrame, bool settled, int seenIntervalMs) const
{
    // Three frame intervals at least, of the rate granted or the one seen, so that a
    // camera at under a frame a second in dim light still gets its next frame; and while
    // exposure settles, its cap too.
    const int granted = m_frameRate > 0 ? int(std::ceil(1000.0 / m_frameRate)) : 0;
    const int interval = std::max(granted, seenIntervalMs);
    int ms = std::max(firstFrame ? firstFrameWaitMs : freshFrameWaitMs, 3 * interval);
    if (!settled)
        ms += ExposureSettle::capMs + 3 * interval;
    return ms;
}

int64_t V4l2Camera::still(cv::Mat& rgb)
{
    if (!m_streaming)
        return CAM_ERR_ORDER;
    std::vector<uint8_t> bytes;
    V4l2FrameConverter::Frame frame;
    {
        // A frame that was already there may show a page that has since been turned:
        // only one that arrives after this call will do, and not one of the dark frames
        // of a camera still finding the light.
        // Each frame that comes while exposure settles gives the wait its time again: a
        // camera at under a frame a second takes several seconds to find the light.
        std::unique_lock<std::mutex> lock(m_latestMutex);
        for (uint64_t seen = m_wholeFrames;; seen = m_wholeFrames) {
            const int waitMs = stillWaitMs(seen == 0, m_latestSettled, m_seenIntervalMs);
            m_latestCond.wait_for(lock, std::chrono::milliseconds(waitMs),
                                  [&] { return m_wholeFrames > seen || m_failed; });
            if (m_failed) {
                Cause::set(m_failure);
                return CAM_ERR_IO; // unplugged
            }
            if (m_wholeFrames == seen) {
                Cause::set(ETIMEDOUT, "/dev/" + m_node + ": no new frame in " + std::to_string(waitMs) + " ms");
                return CAM_ERR_IO; // stalled: nothing newer came
            }
            if (m_latestSettled)
                break;
        }
        bytes = m_latest;
        frame = m_latestShape;
    }
    frame.data = bytes.data();
    frame.size = bytes.size();
    return V4l2FrameConverter::convert(frame, rgb) ? CAM_OK : CAM_ERR_IO;
}

int64_t V4l2Camera::firstStill(cv::Mat& rgb)
{
    // Just opened at the still's size, no frame thread: the first frame once exposure has
    // settled at that size.
    // As long again after each frame while exposure settles, as a still on the stream.
    int waitMs = stillWaitMs(true, false, m_priorIntervalMs);
    StopSignal deadline;
    deadline.raiseAt(StopSignal::Clock::now() + std::chrono::milliseconds(waitMs));
    for (;;) {
        const int64_t rc = readFrame(rgb, deadline);
        if (rc == CAM_ERR_ORDER) {
            Cause::set(ETIMEDOUT, "/dev/" + m_node + ": no settled frame in " + std::to_string(waitMs) + " ms");
            return CAM_ERR_IO;
        }
        if (rc != CAM_OK || m_settle.settled())
            return rc;
        int seenMs = 0;
        {
            std::lock_guard<std::mutex> lock(m_latestMutex);
            seenMs = m_seenIntervalMs;
        }
        waitMs = stillWaitMs(false, false, std::max(seenMs, m_priorIntervalMs));
        deadline.raiseAt(StopSignal::Clock::now() + std::chrono::milliseconds(waitMs));
    }
}

std::vector<CameraControl> V4l2Camera::controls() const
{
    // A descriptor of its own: the frame thread owns the stream's.
    if (!findItself())
        return {};
    const int fd = m_io->open(m_node);
    if (fd < 0)
        return {};
    std::vector<CameraControl> list = V4l2Controls(*m_io).list(fd);
    m_io->close(fd);
    return list;
}

int64_t V4l2Camera::setControl(CameraControl::Id id, int64_t value)
{
    if (!findItself())
        return CAM_ERR_IO;
    const int fd = m_io->open(m_node);
    if (fd < 0) {
        Cause::set(-fd, Cause::describe("open /dev/" + m_node, -fd));
        return CAM_ERR_IO;
    }
    const int rc = V4l2Controls(*m_io).set(fd, id, value);
    m_io->close(fd);
    if (rc == -EINVAL)
        return CAM_ERR_INPUT;
    if (rc != 0) {
        Cause::set(-rc, Cause::describe("VIDIOC_S_CTRL on /dev/" + m_node, -rc));
        return CAM_ERR_IO;
    }
    return CAM_OK;
}

std::string V4l2Camera::button() const
{
    findItself();
    for (const std::string& input : m_io->entries(m_node, "device/input")) {
        if (input.rfind("input", 0) != 0)
            continue;
        for (const std::string& entry : m_io->entries(m_node, "device/input/" + input)) {
            if (entry.rfind("event", 0) == 0)
                return m_io->devicePath("input/" + entry);
        }
    }
    return {};
}

} // namespace lensel
