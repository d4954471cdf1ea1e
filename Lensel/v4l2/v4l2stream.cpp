/*
 * Runs one capture session on a video node with memory-mapped buffers. Opening sets the format,
 * asks for a rate, maps and queues the buffers and starts the stream; after that the caller
 * alternates between next, which takes a filled buffer from the driver, and requeue, which gives
 * it back. Pixels are not copied, so what next hands out points into the mapping and must be used
 * before the buffer is requeued or the stream closed. Steps that fail while opening record a
 * cause; next and requeue only return -errno.
 */
#include "v4l2stream.h"

#include "camera/cause.h"
#include "v4l2frameconverter.h"

#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lensel {

V4l2Stream::V4l2Stream(V4l2Io& io)
    : m_io(io)
{
}

V4l2Stream::~V4l2Stream()
{
    close();
}

int V4l2Stream::open(const std::string& node, uint32_t fourcc, Resolution size)
{
    close();
    m_node = node;
    const int fd = m_io.open(node);
    if (fd < 0)
        return failed("open", fd);
    m_fd = fd;
    // The format comes first because the rate is looked up for the format and size it stores, and
    // a driver may refuse a new format once buffers are allocated.
    int rc = setFormat(fourcc, size);
    if (rc == 0) {
        askFastestRate();
        rc = mapBuffers();
    }
    if (rc == 0) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        rc = m_io.ioctl(m_fd, VIDIOC_STREAMON, &type);
        m_streaming = rc == 0;
        if (rc != 0)
            failed("VIDIOC_STREAMON", rc);
    }
    // m_fd is already set, so close releases whatever the steps before the failure had acquired;
    // rc still holds the first error.
    if (rc != 0)
        close();
    return rc;
}

int V4l2Stream::failed(const char* step, int rc) const
{
    // The cause takes the positive errno, while rc goes back unchanged so that a caller can return
    // this call's result directly.
    Cause::set(-rc, Cause::describe(std::string(step) + " on /dev/" + m_node, -rc));
    return rc;
}

namespace {

// a/b shorter than c/d, for frame intervals (seconds per frame).
bool shorter(const v4l2_fract& a, const v4l2_fract& b)
{
    // Multiplying crosswise avoids division, and 64 bits hold the products: 1/30 against 1/15
    // compares 1 * 15 with 1 * 30, so 1/30 is shorter.
    return uint64_t(a.numerator) * b.denominator < uint64_t(b.numerator) * a.denominator;
}

bool valid(const v4l2_fract& f)
{
    return f.numerator > 0 && f.denominator > 0;
}

} // namespace

void V4l2Stream::askFastestRate()
{
    // uvcvideo sets a size's default interval on every S_FMT, which for many document
    // cameras is far slower than the fastest they offer at it (5 fps at 8 MP where 15
    // are offered). Whatever goes wrong here, the stream runs at the device's own rate.
    v4l2_fract fastest {};
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_frmivalenum iv {};
        iv.index = i;
        iv.pixel_format = m_fourcc;
        iv.width = uint32_t(m_size.width);
        iv.height = uint32_t(m_size.height);
        if (m_io.ioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) != 0)
            break;
        // A range lists itself once: its shortest end.
        const v4l2_fract candidate = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
        if (valid(candidate) && (!valid(fastest) || shorter(candidate, fastest)))
            fastest = candidate;
        if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE)
            break;
    }
    v4l2_streamparm parm {};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_io.ioctl(m_fd, VIDIOC_G_PARM, &parm) != 0)
        return; // the driver tells nothing of its rate
    if (valid(fastest) && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
        v4l2_streamparm ask {};
        ask.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        ask.parm.capture.timeperframe = fastest;
        // The driver answers with the interval it granted.
        if (m_io.ioctl(m_fd, VIDIOC_S_PARM, &ask) == 0)
            parm = ask;
    }
    const v4l2_fract granted = parm.parm.capture.timeperframe;
    // The rate is the interval turned over: 1/30 s gives 30. The check also keeps a zero numerator
    // out of the division.
    if (valid(granted))
        m_frameRate = double(granted.denominator) / granted.numerator;
    char line[200];
    std::snprintf(line, sizeof line, "lensel: /dev/%s: %s %dx%d at %.4g fps (the fastest offered: %.4g)",
                  m_node.c_str(), V4l2FrameConverter::fourccName(m_fourcc).c_str(), m_size.width, m_size.height,
                  m_frameRate, valid(fastest) ? double(fastest.denominator) / fastest.numerator : 0.0);
    logLine(line);
}

int V4l2Stream::setFormat(uint32_t fourcc, Resolution size)
{
    v4l2_format fmt {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(size.width);
    fmt.fmt.pix.height = uint32_t(size.height);
    fmt.fmt.pix.pixelformat = fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (const int rc = m_io.ioctl(m_fd, VIDIOC_S_FMT, &fmt))
        return failed("VIDIOC_S_FMT", rc);
    // A driver answers a pair it lacks with the nearest it has: frames of another format
    // or size than asked would be scaled or refused, so the stream is not started.
    if (fmt.fmt.pix.pixelformat != fourcc || fmt.fmt.pix.width != uint32_t(size.width)
        || fmt.fmt.pix.height != uint32_t(size.height)) {
        char what[160];
        std::snprintf(what, sizeof what, "VIDIOC_S_FMT on /dev/%s: the driver set %s %ux%u for %s %dx%d",
                      m_node.c_str(), V4l2FrameConverter::fourccName(fmt.fmt.pix.pixelformat).c_str(),
                      fmt.fmt.pix.width, fmt.fmt.pix.height, V4l2FrameConverter::fourccName(fourcc).c_str(), size.width,
                      size.height);
        Cause::set(EINVAL, what);
        return -EINVAL;
    }
    // Stored only once the driver has agreed to the pair; the row length is the driver's own and
    // may include padding.
    m_fourcc = fmt.fmt.pix.pixelformat;
    m_size = Resolution { int(fmt.fmt.pix.width), int(fmt.fmt.pix.height) };
    m_bytesPerLine = int(fmt.fmt.pix.bytesperline);
    return 0;
}

int V4l2Stream::mapBuffers()
{
    v4l2_requestbuffers req {};
    req.count = bufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (const int rc = m_io.ioctl(m_fd, VIDIOC_REQBUFS, &req))
        return failed("VIDIOC_REQBUFS", rc);
    if (req.count == 0)
        return failed("VIDIOC_REQBUFS (no buffers)", -ENOMEM);
    // The driver may grant another number than asked for, so the table follows its count.
    m_buffers.resize(req.count);
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer buf {};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (const int rc = m_io.ioctl(m_fd, VIDIOC_QUERYBUF, &buf))
            return failed("VIDIOC_QUERYBUF", rc);
        void* addr = m_io.mmap(m_fd, buf.length, int64_t(buf.m.offset));
        if (!addr)
            return failed("mmap", -ENOMEM);
        // Recorded before the buffer is queued, so that close unmaps it even if queueing fails.
        m_buffers[i] = Mapping { addr, buf.length };
        if (const int rc = m_io.ioctl(m_fd, VIDIOC_QBUF, &buf))
            return failed("VIDIOC_QBUF", rc);
    }
    return 0;
}

void V4l2Stream::close()
{
    if (m_fd < 0)
        return;
    // On an unplugged device these fail; the descriptor and mappings go all the same.
    if (m_streaming) {
        // Streaming stops before the mappings go, so the driver no longer fills them; the buffers
        // are freed after unmapping, as a driver may refuse to free mapped ones.
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_io.ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    for (const Mapping& m : m_buffers)
        m_io.munmap(m.addr, m.length);
    if (!m_buffers.empty()) {
        v4l2_requestbuffers req {};
        req.count = 0;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        m_io.ioctl(m_fd, VIDIOC_REQBUFS, &req);
        m_buffers.clear();
    }
    m_io.close(m_fd);
    m_fd = -1;
    m_frameRate = 0;
}

int V4l2Stream::next(int timeoutMs, Filled& filled)
{
    if (!m_streaming)
        return -EINVAL;
    const int events = m_io.poll(m_fd, timeoutMs);
    if (events < 0)
        return events;
    if (events == 0)
        return 0;
    // POLLERR as well as POLLIN: the dequeue tells what happened (ENODEV on unplug).
    v4l2_buffer buf {};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    const int rc = m_io.ioctl(m_fd, VIDIOC_DQBUF, &buf);
    // The descriptor is non-blocking, so a wake-up without a buffer just means no frame yet. With
    // an error event it becomes -EIO, since poll would otherwise keep returning at once and the
    // caller would see only timeouts.
    if (rc == -EAGAIN)
        return (events & (POLLERR | POLLHUP | POLLNVAL)) ? -EIO : 0;
    if (rc < 0)
        return rc;
    if (buf.index >= m_buffers.size())
        return -EIO;
    const Mapping& m = m_buffers[buf.index];
    // From here the buffer is out of the driver's queue until requeue gets this index; if buffers
    // are not given back, the driver runs out of ones to fill.
    filled.index = buf.index;
    filled.data = static_cast<const uint8_t*>(m.addr);
    // Limits the reported size to the mapping: 700000 bytes used in a mapping of 614400 gives
    // 614400, so a reader stays inside it.
    filled.size = std::min<size_t>(buf.bytesused, m.length);
    // A buffer marked bad still returns 1, because it too has to be requeued.
    filled.error = (buf.flags & V4L2_BUF_FLAG_ERROR) != 0;
    return 1;
}

int V4l2Stream::requeue(unsigned index)
{
    if (!m_streaming || index >= m_buffers.size())
        return -EINVAL;
    v4l2_buffer buf {};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = index;
    return m_io.ioctl(m_fd, VIDIOC_QBUF, &buf);
}

} // namespace lensel
