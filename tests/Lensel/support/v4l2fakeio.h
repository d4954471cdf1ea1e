#ifndef LENSEL_V4L2FAKEIO_H
#define LENSEL_V4L2FAKEIO_H

#include "resolution.h"
#include "v4l2io.h"

#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lensel {

// Scripted V4L2 devices for tests: each behaves like a UVC camera's node, with its
// formats and sizes, refusals, another program holding it, frames that the test feeds
// in, and an unplug. Thread-safe: the test feeds while the frame thread reads.
class V4l2FakeIo : public V4l2Io
{
public:
    struct Format
    {
        uint32_t fourcc = 0;
        std::vector<Resolution> sizes; // discrete, in the device's order
        // Instead of sizes, a range: minimum, maximum, step.
        std::optional<Resolution> rangeMin, rangeMax, rangeStep;
        // Frames a second offered at every size, fastest first, and the one S_FMT sets
        // (uvcvideo applies a size's default interval, often not its fastest).
        std::vector<uint32_t> rates = { 30 };
        size_t defaultRate = 0;
    };

    // A control as the driver answers for it; a menu lists the items it has.
    struct Control
    {
        v4l2_queryctrl query {};
        std::vector<uint32_t> menu;
        int32_t value = 0;
    };

    struct Device
    {
        std::string node; // "video0"
        std::string card;
        std::string bus; // QUERYCAP's bus_info
        std::string serial; // the USB device's serial (sysfs), if any
        std::string button; // its button's input device ("event5"), if any
        uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING; // the node's own
        std::string sysIndex = "0"; // sysfs "index"
        int openError = 0; // errno that open fails with (EACCES, ...)
        bool busy = false; // another program streams from it
        int streamOnError = 0; // errno that STREAMON fails with
        std::vector<Format> formats;
        int rowPadding = 0; // bytes after each YUYV row
        // Sizes it lists but will not be set to: S_FMT settles on the nearest other.
        std::vector<Resolution> unsettable;
        // How it answers for its frame rate: intervals listed as a range rather than one
        // by one; no G_PARM/S_PARM at all; S_PARM granting at most this many (0: any).
        bool rateRange = false;
        bool noParm = false;
        uint32_t rateCap = 0;
        // Picture controls: focus, exposure and white balance are inactive while their
        // automatic is on, as uvcvideo marks them.
        std::vector<Control> controls;
    };

    // The value a control of the device is set to (0 when it has none).
    int32_t control(const std::string& node, uint32_t id) const;

    void addDevice(Device device);

    // The next frame the device fills a buffer with; error marks it damaged.
    void pushFrame(const std::string& node, std::vector<uint8_t> bytes, bool error = false);
    // The device films a picture: while it streams in that format and size, it fills a
    // buffer with these bytes every periodMs (frames from pushFrame come first). Returns
    // how many frames it had handed out before this picture.
    int live(const std::string& node, uint32_t fourcc, Resolution size, std::vector<uint8_t> bytes, int periodMs = 10);
    // It stops sending the pictures of live(), while staying connected (a stall). Returns
    // how many frames it had handed out.
    int stall(const std::string& node);
    // The device goes away: as uvcvideo, it first hands back `errorBuffers` buffers
    // marked bad (each queued buffer at once), then its descriptors fail with ENODEV.
    // Below 0: bad buffers without end on open descriptors, its node already gone.
    void unplug(const std::string& node, int errorBuffers = 0);
    // Plugged in again, on another node (its old one may be another camera's by now).
    void replug(const std::string& node, const std::string& newNode);
    // Waits until the device has handed out count frames in all; false on timeout.
    bool waitFramesTaken(const std::string& node, int count, int timeoutMs);

    int framesTaken(const std::string& node) const;
    bool streaming(const std::string& node) const;
    // The format and size the device is set to.
    uint32_t fourcc(const std::string& node) const;
    Resolution size(const std::string& node) const;
    // The frames a second it is set to.
    double rate(const std::string& node) const;
    int openDescriptors() const;
    int mappings() const;
    int badUnmaps() const;
    // Every ioctl request seen, in order.
    std::vector<unsigned long> requests() const;

    std::vector<std::string> nodes() override;
    std::string attribute(const std::string& node, const std::string& name) override;
    std::vector<std::string> entries(const std::string& node, const std::string& folder) override;
    std::string devicePath(const std::string& name) const override;
    int open(const std::string& node) override;
    void close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(int fd, size_t length, int64_t offset) override;
    void munmap(void* addr, size_t length) override;
    int poll(int fd, int timeoutMs) override;

private:
    using Buffer = std::shared_ptr<std::vector<uint8_t>>;
    struct Pending
    {
        std::vector<uint8_t> bytes;
        bool error = false;
    };
    struct State
    {
        Device spec;
        bool unplugged = false;
        int errorBuffers = 0; // bad buffers still to hand back before ENODEV (< 0: no end)
        uint32_t fourcc = 0;
        Resolution size;
        v4l2_fract interval { 1, 30 };
        int owner = -1; // the descriptor that holds the buffers
        std::vector<Buffer> buffers;
        std::deque<unsigned> queued;
        bool streaming = false;
        std::deque<Pending> pending;
        std::map<std::pair<uint32_t, Resolution>, std::vector<uint8_t>> live;
        std::chrono::milliseconds livePeriod { 10 };
        std::chrono::steady_clock::time_point nextLive {};
        int taken = 0;
    };

    State* stateOf(const std::string& node);
    const State* stateOf(const std::string& node) const;
    State* stateOfFd(int fd);
    int handle(State& s, int fd, unsigned long request, void* arg);
    int setFormat(State& s, int fd, void* arg);
    int frameIntervals(const State& s, void* arg) const;
    int controlRequest(State& s, unsigned long request, void* arg);
    int streamParm(State& s, bool set, void* arg);
    const Format* currentFormat(const State& s) const;
    void fillFormat(const State& s, void* arg) const;
    int requestBuffers(State& s, int fd, void* arg);
    void release(State& s);
    // The live picture due now in the device's format and size, or null.
    static const std::vector<uint8_t>* liveDue(const State& s);

    static constexpr int64_t kOffsetStep = 0x10000;

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::unique_ptr<State>> m_devices;
    std::map<int, State*> m_fds; // a descriptor stays with its device, whatever its node becomes
    std::map<void*, Buffer> m_maps;
    int m_nextFd = 100;
    int m_badUnmaps = 0;
    std::vector<unsigned long> m_requests;
};

} // namespace lensel

#endif // LENSEL_V4L2FAKEIO_H
