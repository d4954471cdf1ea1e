#include "v4l2stream.h"

#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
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
    const int fd = m_io.open(node);
    if (fd < 0)
        return fd;
    m_fd = fd;
    int rc = setFormat(fourcc, size);
    if (rc == 0)
        rc = mapBuffers();
    if (rc == 0) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        rc = m_io.ioctl(m_fd, VIDIOC_STREAMON, &type);
        m_streaming = rc == 0;
    }
    if (rc != 0)
        close();
    return rc;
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
        return rc;
    // A driver answers a pair it lacks with the nearest it has: frames of another format
    // or size than asked would be scaled or refused, so the stream is not started.
    if (fmt.fmt.pix.pixelformat != fourcc || fmt.fmt.pix.width != uint32_t(size.width)
        || fmt.fmt.pix.height != uint32_t(size.height))
        return -EINVAL;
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
        return rc;
    if (req.count == 0)
        return -ENOMEM;
    m_buffers.resize(req.count);
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer buf {};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (const int rc = m_io.ioctl(m_fd, VIDIOC_QUERYBUF, &buf))
            return rc;
        void* addr = m_io.mmap(m_fd, buf.length, int64_t(buf.m.offset));
        if (!addr)
            return -ENOMEM;
        m_buffers[i] = Mapping { addr, buf.length };
        if (const int rc = m_io.ioctl(m_fd, VIDIOC_QBUF, &buf))
            return rc;
    }
    return 0;
}

void V4l2Stream::close()
{
    if (m_fd < 0)
        return;
    // On an unplugged device these fail; the descriptor and mappings go all the same.
    if (m_streaming) {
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
    if (rc == -EAGAIN)
        return (events & (POLLERR | POLLHUP | POLLNVAL)) ? -EIO : 0;
    if (rc < 0)
        return rc;
    if (buf.index >= m_buffers.size())
        return -EIO;
    const Mapping& m = m_buffers[buf.index];
    filled.index = buf.index;
    filled.data = static_cast<const uint8_t*>(m.addr);
    filled.size = std::min<size_t>(buf.bytesused, m.length);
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
