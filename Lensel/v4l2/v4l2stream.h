#ifndef LENSEL_V4L2STREAM_H
#define LENSEL_V4L2STREAM_H

#include "camera/resolution.h"
#include "v4l2io.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lensel {

// One open V4L2 capture stream with memory-mapped buffers: set up by open on the
// caller's thread, read by the frame thread, torn down by close once that has ended.
class V4l2Stream
{
public:
    // A buffer the driver has filled, lent out until requeue(index).
    struct Filled
    {
        unsigned index = 0;
        const uint8_t* data = nullptr;
        size_t size = 0; // bytes used
        bool error = false; // the driver marked the data as damaged
    };

    explicit V4l2Stream(V4l2Io& io);
    ~V4l2Stream();
    V4l2Stream(const V4l2Stream&) = delete;
    V4l2Stream& operator=(const V4l2Stream&) = delete;

    // Opens the node, sets the format and size, asks for the fastest frame interval the
    // device offers at them, maps the buffers, queues them all and starts streaming. 0 or
    // -errno (-EBUSY: another program holds the device, -EINVAL: the driver would not
    // take that format and size, -ENOSPC: not enough USB bandwidth), with the cause set;
    // on failure nothing is left open.
    int open(const std::string& node, uint32_t fourcc, Resolution size);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The node opened last.
    const std::string& node() const { return m_node; }

    // What the driver settled on: what open asked for.
    uint32_t fourcc() const { return m_fourcc; }
    Resolution size() const { return m_size; }
    int bytesPerLine() const { return m_bytesPerLine; }
    // Frames a second that the driver granted; 0 when it does not say.
    double frameRate() const { return m_frameRate; }

    // Waits up to timeoutMs for a filled buffer: 1 with one in filled, 0 with none yet,
    // or -errno when the device failed (-ENODEV once it is unplugged).
    int next(int timeoutMs, Filled& filled);
    // Gives a buffer from next() back to the driver. 0 or -errno.
    int requeue(unsigned index);

    static constexpr unsigned bufferCount = 4;

private:
    struct Mapping
    {
        void* addr = nullptr;
        size_t length = 0;
    };

    int setFormat(uint32_t fourcc, Resolution size);
    void askFastestRate();
    int mapBuffers();
    // Sets the cause of a failed step and gives its status back.
    int failed(const char* step, int rc) const;

    V4l2Io& m_io;
    std::string m_node;
    int m_fd = -1;
    bool m_streaming = false;
    std::vector<Mapping> m_buffers;
    uint32_t m_fourcc = 0;
    Resolution m_size;
    int m_bytesPerLine = 0;
    double m_frameRate = 0;
};

} // namespace lensel

#endif // LENSEL_V4L2STREAM_H
