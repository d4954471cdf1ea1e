#include "v4l2camera.h"

#include "camera/stopsignal.h"
#include "lensel.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace lensel {

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Io> io, V4l2DeviceInfo info)
    : m_io(std::move(io))
    , m_info(std::move(info))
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

int64_t V4l2Camera::access() const
{
    if (m_streaming && !m_failed)
        return CAM_ACCESS_OK; // ours: a probe now would find it busy
    const int fd = m_io->open(m_info.node);
    if (fd == -EACCES || fd == -EPERM)
        return CAM_ACCESS_DENIED;
    if (fd < 0)
        return CAM_ACCESS_BUSY; // cannot be opened now, but not for lack of permission
    // Whoever streams owns the buffer queue; asking for no buffers only tells whether
    // someone does, and changes nothing.
    v4l2_requestbuffers req {};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    const int rc = m_io->ioctl(fd, VIDIOC_REQBUFS, &req);
    m_io->close(fd);
    return rc == -EBUSY ? CAM_ACCESS_BUSY : CAM_ACCESS_OK;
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
    const int rc = m_stream.open(m_info.node, f.fourcc, size);
    if (rc == -EINVAL)
        return CAM_ERR_INPUT; // the driver settled on another format or size
    if (rc != 0)
        return CAM_ERR_IO;
    {
        std::lock_guard<std::mutex> lock(m_latestMutex);
        m_wholeFrames = 0;
        m_latest.clear();
        m_failed = false;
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
            fail();
            return CAM_ERR_IO;
        }
        if (rc == 0)
            continue;
        frame.data = filled.data;
        frame.size = filled.size;
        // A damaged frame (marked by the driver, or a JPEG that libjpeg finds corrupt) is
        // dropped; the next one may be whole.
        const bool whole = !filled.error && V4l2FrameConverter::convert(frame, rgb);
        if (whole)
            keepLatest(filled);
        if (m_stream.requeue(filled.index) != 0) {
            fail();
            return CAM_ERR_IO;
        }
        if (whole)
            return CAM_OK;
    }
    return CAM_ERR_ORDER;
}

void V4l2Camera::keepLatest(const V4l2Stream::Filled& filled)
{
    // Frame thread: a copy of the bytes under the hand-over lock, nothing more (see
    // docs/threads.md).
    std::lock_guard<std::mutex> lock(m_latestMutex);
    m_latest.assign(filled.data, filled.data + filled.size);
    m_latestShape.fourcc = m_stream.fourcc();
    m_latestShape.width = m_stream.size().width;
    m_latestShape.height = m_stream.size().height;
    m_latestShape.bytesPerLine = m_stream.bytesPerLine();
    ++m_wholeFrames;
    m_latestCond.notify_all();
}

void V4l2Camera::fail()
{
    std::lock_guard<std::mutex> lock(m_latestMutex);
    m_failed = true;
    m_latestCond.notify_all();
}

void V4l2Camera::closeStream()
{
    m_stream.close();
    m_streaming = false;
    std::lock_guard<std::mutex> lock(m_latestMutex);
    m_wholeFrames = 0;
    m_latest.clear();
}

int64_t V4l2Camera::still(cv::Mat& rgb)
{
    if (!m_streaming)
        return CAM_ERR_ORDER;
    std::vector<uint8_t> bytes;
    V4l2FrameConverter::Frame frame;
    {
        // A frame that was already there may show a page that has since been turned:
        // only one that arrives after this call will do.
        std::unique_lock<std::mutex> lock(m_latestMutex);
        const uint64_t seen = m_wholeFrames;
        const int waitMs = seen == 0 ? firstFrameWaitMs : freshFrameWaitMs;
        m_latestCond.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [&] { return m_wholeFrames > seen || m_failed; });
        if (m_failed || m_wholeFrames == seen)
            return CAM_ERR_IO; // unplugged, or stalled: nothing newer came
        bytes = m_latest;
        frame = m_latestShape;
    }
    frame.data = bytes.data();
    frame.size = bytes.size();
    return V4l2FrameConverter::convert(frame, rgb) ? CAM_OK : CAM_ERR_IO;
}

} // namespace lensel
