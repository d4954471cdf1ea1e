/*
 * Plays V4L2 cameras in memory behind the calls a capture program makes: open, ioctl, mmap, poll
 * and close, with failures returned as negative errno values. A test adds devices and feeds them
 * with single frames or a repeating live picture; VIDIOC_DQBUF copies the next one into the buffer
 * queued longest. The descriptor that requests buffers owns the stream until it frees them or
 * closes, and others are refused meanwhile. One mutex guards all state, and one condition variable
 * wakes poll and waitFramesTaken when frames, buffers or plugging change.
 */
#include "v4l2fakeio.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lensel {

namespace {

bool isYuyv(uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_YUYV;
}

} // namespace

// The device starts in its first format, at that format's first size or, for a range, the largest.
// Each state has its own allocation, so the pointers kept per descriptor stay valid when more
// devices are added.
void V4l2FakeIo::addDevice(Device device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto s = std::make_unique<State>();
    if (!device.formats.empty()) {
        const Format& f = device.formats.front();
        s->fourcc = f.fourcc;
        if (!f.sizes.empty())
            s->size = f.sizes.front();
        else if (f.rangeMax)
            s->size = *f.rangeMax;
    }
    // Comes last because f above refers into device.
    s->spec = std::move(device);
    m_devices.push_back(std::move(s));
}

// The caller holds m_mutex; null when no device has the node.
V4l2FakeIo::State* V4l2FakeIo::stateOf(const std::string& node)
{
    // An unplugged device keeps its old node's name until it is plugged in again, while
    // another may have taken that node: the one plugged in wins.
    State* found = nullptr;
    for (auto& s : m_devices) {
        if (s->spec.node == node && (!found || found->unplugged))
            found = s.get();
    }
    return found;
}

const V4l2FakeIo::State* V4l2FakeIo::stateOf(const std::string& node) const
{
    return const_cast<V4l2FakeIo*>(this)->stateOf(node);
}

// A descriptor is bound to the device, not to its node name, so it still leads to the same state
// after a replug under another name.
V4l2FakeIo::State* V4l2FakeIo::stateOfFd(int fd)
{
    const auto it = m_fds.find(fd);
    return it == m_fds.end() ? nullptr : it->second;
}

// Frames wait in order until they are dequeued. They may be pushed before streaming starts, and
// neither stream-off nor a replug drops them; for an unknown node the bytes are discarded.
void V4l2FakeIo::pushFrame(const std::string& node, std::vector<uint8_t> bytes, bool error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (State* s = stateOf(node))
            s->pending.push_back(Pending { std::move(bytes), error });
    }
    m_cond.notify_all();
}

// The picture is given out only while the device is set to this fourcc and size, so a test can
// register one for each mode. Returns the frames taken so far: if that is 7, waiting for 8 with
// waitFramesTaken shows that a further one was taken.
int V4l2FakeIo::live(const std::string& node, uint32_t fourcc, Resolution size, std::vector<uint8_t> bytes,
                     int periodMs)
{
    int taken = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (State* s = stateOf(node)) {
            s->live[{ fourcc, size }] = std::move(bytes);
            s->livePeriod = std::chrono::milliseconds(std::max(1, periodMs));
            taken = s->taken;
        }
    }
    m_cond.notify_all();
    return taken;
}

// Drops the live pictures but leaves the stream on, so once pushed frames are used up the camera
// falls silent without an error. Returns the count taken so far, 0 for an unknown node.
int V4l2FakeIo::stall(const std::string& node)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = stateOf(node);
    if (!s)
        return 0;
    s->live.clear();
    return s->taken;
}

// The live picture for the format in force, or null when there is none or its time has not come.
// The pointer is into the state's map, so it holds only while the lock is held.
const std::vector<uint8_t>* V4l2FakeIo::liveDue(const State& s)
{
    const auto it = s.live.find({ s.fourcc, s.size });
    if (it == s.live.end() || std::chrono::steady_clock::now() < s.nextLive)
        return nullptr;
    return &it->second;
}

// With 0 the device is gone at once. A positive count first lets that many queued buffers come
// back bad. A negative one returns bad buffers without end, while nodes() and open() already treat
// the device as gone.
void V4l2FakeIo::unplug(const std::string& node, int errorBuffers)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (State* s = stateOf(node)) {
            s->errorBuffers = errorBuffers;
            s->unplugged = errorBuffers == 0;
            if (s->unplugged)
                s->streaming = false;
        }
    }
    m_cond.notify_all();
}

void V4l2FakeIo::replug(const std::string& node, const std::string& newNode)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& s : m_devices) {
            // Not stateOf(), which would prefer a plugged-in device that has since taken the same
            // node.
            if (s->spec.node == node && (s->unplugged || s->errorBuffers != 0)) {
                s->spec.node = newNode;
                s->unplugged = false;
                s->errorBuffers = 0;
                s->streaming = false;
                s->buffers.clear();
                s->queued.clear();
                // Descriptors from before the unplugging still reach this device but own nothing,
                // so dequeuing on them fails until buffers are requested again.
                s->owner = -1;
                break;
            }
        }
    }
    m_cond.notify_all();
}

// The count is the total since the device was added, bad buffers included; restarting the stream
// does not reset it. False on timeout.
bool V4l2FakeIo::waitFramesTaken(const std::string& node, int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const State* s = stateOf(node);
        return s && s->taken >= count;
    });
}

int V4l2FakeIo::framesTaken(const std::string& node) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const State* s = stateOf(node);
    return s ? s->taken : 0;
}

bool V4l2FakeIo::streaming(const std::string& node) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const State* s = stateOf(node);
    return s && s->streaming;
}

uint32_t V4l2FakeIo::fourcc(const std::string& node) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const State* s = stateOf(node);
    return s ? s->fourcc : 0;
}

double V4l2FakeIo::rate(const std::string& node) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const State* s = stateOf(node);
    // A rate is the inverse of the interval: 1/30 s gives 30. Without a set interval it is 0.
    return s && s->interval.numerator ? double(s->interval.denominator) / s->interval.numerator : 0;
}

Resolution V4l2FakeIo::size(const std::string& node) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const State* s = stateOf(node);
    return s ? s->size : Resolution {};
}

int V4l2FakeIo::openDescriptors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_fds.size());
}

int V4l2FakeIo::mappings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_maps.size());
}

int V4l2FakeIo::badUnmaps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badUnmaps;
}

// In the order they came, including those that were refused.
std::vector<unsigned long> V4l2FakeIo::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<std::string> V4l2FakeIo::nodes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> list;
    for (const auto& s : m_devices) {
        // A device that is still handing back a positive count of bad buffers stays listed until
        // the last one.
        if (!s->unplugged && s->errorBuffers >= 0)
            list.push_back(s->spec.node);
    }
    return list;
}

std::string V4l2FakeIo::attribute(const std::string& node, const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const State* s = stateOf(node);
    if (!s || s->unplugged)
        return {};
    if (name == "name")
        return s->spec.card;
    if (name == "index")
        return s->spec.sysIndex;
    if (name == "device/../serial")
        return s->spec.serial;
    return {};
}

// The button's name loses its first five letters: event7 gives the folder input7. It must have at
// least five, or substr throws.
std::vector<std::string> V4l2FakeIo::entries(const std::string& node, const std::string& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const State* s = stateOf(node);
    if (!s || s->unplugged || s->spec.button.empty())
        return {};
    // As uvcvideo lays it out: the button's input device under the camera's interface.
    const std::string input = "input" + s->spec.button.substr(5);
    if (folder == "device/input")
        return { input };
    if (folder == "device/input/" + input)
        return { "capabilities", s->spec.button, "name" };
    return {};
}

std::string V4l2FakeIo::devicePath(const std::string& name) const
{
    return "/fake/dev/" + name;
}

int V4l2FakeIo::open(const std::string& node)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const State* s = stateOf(node);
    if (!s || s->unplugged || s->errorBuffers < 0)
        return -ENOENT;
    if (s->spec.openError)
        return -s->spec.openError;
    // Opening takes no ownership, so several descriptors may share a device. Numbers count up and
    // a closed one is not given out again.
    const int fd = m_nextFd++;
    m_fds[fd] = const_cast<State*>(s);
    return fd;
}

void V4l2FakeIo::close(int fd)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        State* s = stateOfFd(fd);
        // Closing a descriptor that does not own the buffers leaves another's stream running.
        if (s && s->owner == fd)
            release(*s);
        m_fds.erase(fd);
    }
    // A poll still waiting on this descriptor wakes and reports POLLNVAL.
    m_cond.notify_all();
}

// The format, the interval and frames not yet taken are kept for the next owner.
void V4l2FakeIo::release(State& s)
{
    // Mappings keep their storage alive, as the kernel does.
    s.streaming = false;
    s.buffers.clear();
    s.queued.clear();
    s.owner = -1;
}

int V4l2FakeIo::ioctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before any check, so requests() also shows calls on bad descriptors and unplugged
    // devices.
    m_requests.push_back(request);
    State* s = stateOfFd(fd);
    if (!s)
        return -EBADF;
    if (s->unplugged)
        return -ENODEV;
    if (!arg)
        return -EFAULT;
    return handle(*s, fd, request, arg);
}

int V4l2FakeIo::handle(State& s, int fd, unsigned long request, void* arg)
{
    // An owner of -1 means nobody holds the buffers. spec.busy stands for another program holding
    // the device throughout.
    const bool othersHold = s.spec.busy || (s.owner >= 0 && s.owner != fd);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        std::memset(cap, 0, sizeof *cap);
        std::strncpy(reinterpret_cast<char*>(cap->driver), "fake", sizeof cap->driver);
        // The zeros from memset end a shorter name; one that fills the field has no end mark, so
        // readers must respect the field's size.
        std::memcpy(cap->card, s.spec.card.data(), std::min(s.spec.card.size(), sizeof cap->card));
        std::memcpy(cap->bus_info, s.spec.bus.data(), std::min(s.spec.bus.size(), sizeof cap->bus_info));
        // device_caps describes this node alone, while capabilities covers the whole device and
        // includes video capture regardless. A caller telling a capture node from a metadata node
        // has to read device_caps.
        cap->device_caps = s.spec.caps;
        cap->capabilities
            = s.spec.caps | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* desc = static_cast<v4l2_fmtdesc*>(arg);
        // The error past the last index is what ends a caller's enumeration.
        if (desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc->index >= s.spec.formats.size())
            return -EINVAL;
        desc->pixelformat = s.spec.formats[desc->index].fourcc;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* fs = static_cast<v4l2_frmsizeenum*>(arg);
        const auto f = std::find_if(s.spec.formats.begin(), s.spec.formats.end(),
                                    [&](const Format& x) { return x.fourcc == fs->pixel_format; });
        if (f == s.spec.formats.end())
            return -EINVAL;
        // A range is a single entry at index 0. A format with rangeMax needs rangeMin and
        // rangeStep as well, since both are read here.
        if (f->rangeMax) {
            if (fs->index != 0)
                return -EINVAL;
            fs->type = V4L2_FRMSIZE_TYPE_STEPWISE;
            fs->stepwise.min_width = uint32_t(f->rangeMin->width);
            fs->stepwise.min_height = uint32_t(f->rangeMin->height);
            fs->stepwise.max_width = uint32_t(f->rangeMax->width);
            fs->stepwise.max_height = uint32_t(f->rangeMax->height);
            fs->stepwise.step_width = uint32_t(f->rangeStep->width);
            fs->stepwise.step_height = uint32_t(f->rangeStep->height);
            return 0;
        }
        if (fs->index >= f->sizes.size())
            return -EINVAL;
        fs->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        fs->discrete.width = uint32_t(f->sizes[fs->index].width);
        fs->discrete.height = uint32_t(f->sizes[fs->index].height);
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto* fmt = static_cast<v4l2_format*>(arg);
        if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        fillFormat(s, arg);
        return 0;
    }
    case VIDIOC_S_FMT:
        return othersHold || s.streaming ? -EBUSY : setFormat(s, fd, arg);
    case VIDIOC_ENUM_FRAMEINTERVALS:
        return frameIntervals(s, arg);
    case VIDIOC_QUERYCTRL:
    case VIDIOC_QUERYMENU:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
        return controlRequest(s, request, arg);
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM:
        if (s.spec.noParm)
            return -ENOTTY;
        // Reading the rate is allowed at any time; setting it is not while streaming or while
        // another holds the device.
        if (request == VIDIOC_S_PARM && (othersHold || s.streaming))
            return -EBUSY;
        return streamParm(s, request == VIDIOC_S_PARM, arg);
    case VIDIOC_REQBUFS:
        return othersHold ? -EBUSY : requestBuffers(s, fd, arg);
    case VIDIOC_QUERYBUF: {
        auto* buf = static_cast<v4l2_buffer*>(arg);
        if (s.owner != fd || buf->index >= s.buffers.size())
            return -EINVAL;
        buf->length = uint32_t(s.buffers[buf->index]->size());
        // mmap divides this offset by the same step to get the index back, so the offsets are
        // tokens and not positions in memory.
        buf->m.offset = uint32_t(int64_t(buf->index) * kOffsetStep);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* buf = static_cast<v4l2_buffer*>(arg);
        if (othersHold)
            return -EBUSY;
        // A buffer already in the queue is refused, since it would otherwise be filled twice.
        // Queuing before VIDIOC_STREAMON is allowed.
        if (s.owner != fd || buf->index >= s.buffers.size()
            || std::find(s.queued.begin(), s.queued.end(), buf->index) != s.queued.end())
            return -EINVAL;
        s.queued.push_back(buf->index);
        m_cond.notify_all();
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* buf = static_cast<v4l2_buffer*>(arg);
        if (s.owner != fd || !s.streaming)
            return -EINVAL;
        // Tested before any frames, so pictures still pending are not delivered once unplugging
        // has begun.
        if (s.errorBuffers != 0) {
            // Unplugged: each queued buffer comes back bad, then the node is gone.
            if (s.queued.empty())
                return -EAGAIN;
            buf->index = s.queued.front();
            s.queued.pop_front();
            buf->bytesused = 0;
            buf->length = uint32_t(s.buffers[buf->index]->size());
            buf->flags = V4L2_BUF_FLAG_ERROR;
            // With a count of 2 the first bad buffer leaves 1 and the second 0, which unplugs the
            // device. A negative count is not touched.
            if (s.errorBuffers > 0 && --s.errorBuffers == 0) {
                s.unplugged = true;
                s.streaming = false;
            }
            ++s.taken;
            m_cond.notify_all();
            return 0;
        }
        // Pushed frames go ahead of the live picture, which is looked at only when none are
        // pending.
        const std::vector<uint8_t>* picture = s.pending.empty() ? liveDue(s) : nullptr;
        // Does not wait, as on a descriptor opened non-blocking; waiting is poll's part.
        if ((s.pending.empty() && !picture) || s.queued.empty())
            return -EAGAIN;
        const unsigned index = s.queued.front();
        s.queued.pop_front();
        Pending frame;
        if (picture) {
            // Copied, because the live picture is needed again for the next frame.
            frame.bytes = *picture;
            // Counted from this taking and not from the last due time, so a slow reader does not
            // get a burst of late frames.
            s.nextLive = std::chrono::steady_clock::now() + s.livePeriod;
        } else {
            frame = std::move(s.pending.front());
            s.pending.pop_front();
        }
        std::vector<uint8_t>& storage = *s.buffers[index];
        // A frame larger than the buffer is cut. A shorter one leaves older bytes behind it, so
        // readers must go by bytesused.
        const size_t n = std::min(frame.bytes.size(), storage.size());
        std::copy(frame.bytes.begin(), frame.bytes.begin() + long(n), storage.begin());
        buf->index = index;
        buf->bytesused = uint32_t(n);
        buf->length = uint32_t(storage.size());
        buf->flags = frame.error ? V4L2_BUF_FLAG_ERROR : 0;
        ++s.taken;
        m_cond.notify_all();
        return 0;
    }
    case VIDIOC_STREAMON:
        if (othersHold)
            return -EBUSY;
        if (s.owner != fd || s.buffers.empty())
            return -EINVAL;
        if (s.spec.streamOnError)
            return -s.spec.streamOnError;
        s.streaming = true;
        // The first live frame is due at once.
        s.nextLive = std::chrono::steady_clock::now();
        return 0;
    case VIDIOC_STREAMOFF:
        if (s.owner != fd)
            return -EINVAL;
        s.streaming = false;
        // The buffers stay allocated and owned but must all be queued again before the next start.
        s.queued.clear();
        return 0;
    default:
        return -ENOTTY;
    }
}

const V4l2FakeIo::Format* V4l2FakeIo::currentFormat(const State& s) const
{
    for (const Format& f : s.spec.formats) {
        if (f.fourcc == s.fourcc)
            return &f;
    }
    return nullptr;
}

// The rates belong to the format; the frame size in the request plays no part.
int V4l2FakeIo::frameIntervals(const State& s, void* arg) const
{
    auto* iv = static_cast<v4l2_frmivalenum*>(arg);
    const auto f = std::find_if(s.spec.formats.begin(), s.spec.formats.end(),
                                [&](const Format& x) { return x.fourcc == iv->pixel_format; });
    if (f == s.spec.formats.end() || f->rates.empty())
        return -EINVAL;
    if (s.spec.rateRange) {
        if (iv->index != 0)
            return -EINVAL;
        iv->type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
        // Intervals are inverse to rates, so the highest rate gives the shortest: rates 5 and 30
        // become a minimum of 1/30 and a maximum of 1/5.
        iv->stepwise.min = { 1, *std::max_element(f->rates.begin(), f->rates.end()) };
        iv->stepwise.max = { 1, *std::min_element(f->rates.begin(), f->rates.end()) };
        iv->stepwise.step = { 1, 1 };
        return 0;
    }
    if (iv->index >= f->rates.size())
        return -EINVAL;
    iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
    iv->discrete = { 1, f->rates[iv->index] };
    return 0;
}

// The stored value; 0 also stands for an unknown node or control.
int32_t V4l2FakeIo::control(const std::string& node, uint32_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const State* s = stateOf(node);
    if (!s)
        return 0;
    for (const Control& c : s->spec.controls) {
        if (c.query.id == id)
            return c.value;
    }
    return 0;
}

int V4l2FakeIo::controlRequest(State& s, unsigned long request, void* arg)
{
    const auto find = [&](uint32_t id) -> Control* {
        for (Control& c : s.spec.controls) {
            if (c.query.id == id)
                return &c;
        }
        return nullptr;
    };
    // The automatic a manual control waits for while it is on.
    const auto automatic = [&](uint32_t id) -> bool {
        const Control* a = id == V4L2_CID_FOCUS_ABSOLUTE ? find(V4L2_CID_FOCUS_AUTO)
            : id == V4L2_CID_WHITE_BALANCE_TEMPERATURE   ? find(V4L2_CID_AUTO_WHITE_BALANCE)
            : id == V4L2_CID_EXPOSURE_ABSOLUTE           ? find(V4L2_CID_EXPOSURE_AUTO)
                                                         : nullptr;
        // A manual control whose automatic the camera lacks is active throughout.
        if (!a)
            return false;
        // Exposure's automatic is a menu with a value of its own for manual; the other two are
        // plain switches.
        return id == V4L2_CID_EXPOSURE_ABSOLUTE ? a->value != V4L2_EXPOSURE_MANUAL : a->value != 0;
    };
    switch (request) {
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        const Control* c = find(q->id);
        if (!c)
            return -EINVAL;
        *q = c->query;
        // Worked out at each query and set on the caller's copy, so switching the automatic shows
        // at once.
        if (automatic(q->id))
            q->flags |= V4L2_CTRL_FLAG_INACTIVE;
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto* m = static_cast<v4l2_querymenu*>(arg);
        const Control* c = find(m->id);
        // Menus may have gaps: an index missing from the list is refused, and the caller has to go
        // on to the next rather than stop.
        if (!c || std::find(c->menu.begin(), c->menu.end(), m->index) == c->menu.end())
            return -EINVAL;
        std::snprintf(reinterpret_cast<char*>(m->name), sizeof m->name, "item %u", m->index);
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto* v = static_cast<v4l2_control*>(arg);
        const Control* c = find(v->id);
        if (!c)
            return -EINVAL;
        v->value = c->value;
        return 0;
    }
    // Only VIDIOC_S_CTRL gets here, as handle() passes on just these four requests. A value out of
    // range or not in the menu is refused, not clamped, and the old one stays.
    default: {
        auto* v = static_cast<v4l2_control*>(arg);
        Control* c = find(v->id);
        if (!c || v->value < c->query.minimum || v->value > c->query.maximum
            || (c->query.type == V4L2_CTRL_TYPE_MENU
                && std::find(c->menu.begin(), c->menu.end(), uint32_t(v->value)) == c->menu.end()))
            return -EINVAL;
        c->value = v->value;
        return 0;
    }
    }
}

int V4l2FakeIo::streamParm(State& s, bool set, void* arg)
{
    auto* p = static_cast<v4l2_streamparm*>(arg);
    if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return -EINVAL;
    if (set) {
        // Copied before the memset below clears the request.
        const v4l2_fract want = p->parm.capture.timeperframe;
        const Format* f = currentFormat(s);
        // A zero numerator would divide by zero below; it leaves the interval as it was.
        if (f && !f->rates.empty() && want.numerator > 0) {
            // The offered rate nearest to the one asked, as uvcvideo chooses.
            const double asked = double(want.denominator) / want.numerator;
            uint32_t best = f->rates.front();
            for (uint32_t r : f->rates) {
                // Asked for 24 with 30 and 15 on offer, the distances are 6 and 9, so 30 is taken.
                // On a tie the earlier in the list stays.
                if (std::abs(double(r) - asked) < std::abs(double(best) - asked))
                    best = r;
            }
            // The cap may give a rate that is not in the list, as a camera that cannot keep up
            // with what it offers.
            if (s.spec.rateCap)
                best = std::min(best, s.spec.rateCap);
            s.interval = { 1, best };
        }
    }
    std::memset(&p->parm, 0, sizeof p->parm);
    p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    // Get and set both answer with the interval in force, so the caller must read back what it was
    // given.
    p->parm.capture.timeperframe = s.interval;
    return 0;
}

void V4l2FakeIo::fillFormat(const State& s, void* arg) const
{
    v4l2_pix_format& pix = static_cast<v4l2_format*>(arg)->fmt.pix;
    pix.width = uint32_t(s.size.width);
    pix.height = uint32_t(s.size.height);
    pix.pixelformat = s.fourcc;
    pix.field = V4L2_FIELD_NONE;
    if (isYuyv(s.fourcc)) {
        // YUYV takes two bytes a pixel: 640 x 480 without padding gives 1280 a row and 614400 in
        // all. With padding, readers must step by bytesperline, not by the width.
        pix.bytesperline = uint32_t(s.size.width * 2 + s.spec.rowPadding);
        pix.sizeimage = pix.bytesperline * pix.height;
    } else {
        pix.bytesperline = 0;
        // Other formats count as compressed: no row length, and an upper bound for the size,
        // 618496 bytes at 640 x 480.
        pix.sizeimage = uint32_t(s.size.width * s.size.height * 2 + 4096);
    }
}

int V4l2FakeIo::setFormat(State& s, int, void* arg)
{
    auto* fmt = static_cast<v4l2_format*>(arg);
    // The buffers were sized for the old format, so they must be freed first, even with the stream
    // off.
    if (!s.buffers.empty())
        return -EBUSY;
    if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || s.spec.formats.empty())
        return -EINVAL;
    // Like a driver: an unknown format becomes the first, an unknown size the nearest.
    auto f = std::find_if(s.spec.formats.begin(), s.spec.formats.end(),
                          [&](const Format& x) { return x.fourcc == fmt->fmt.pix.pixelformat; });
    if (f == s.spec.formats.end())
        f = s.spec.formats.begin();
    const Resolution asked { int(fmt->fmt.pix.width), int(fmt->fmt.pix.height) };
    Resolution chosen = asked;
    if (f->rangeMax) {
        chosen.width = std::clamp(asked.width, f->rangeMin->width, f->rangeMax->width);
        chosen.height = std::clamp(asked.height, f->rangeMin->height, f->rangeMax->height);
    } else if (!f->sizes.empty()) {
        // Stands if every listed size is unsettable.
        chosen = f->sizes.front();
        int64_t best = -1;
        for (const Resolution& r : f->sizes) {
            // Such a size is still listed by VIDIOC_ENUM_FRAMESIZES, so the caller learns only
            // from the answer that it got another.
            if (std::find(s.spec.unsettable.begin(), s.spec.unsettable.end(), r) != s.spec.unsettable.end())
                continue;
            // Asked for 1920 x 1080, 1280 x 720 is 640 + 360 = 1000 away and 2592 x 1944 is 672 +
            // 864 = 1536, so the first is chosen.
            const int64_t d = std::abs(int64_t(r.width) - asked.width) + std::abs(int64_t(r.height) - asked.height);
            if (best < 0 || d < best) {
                best = d;
                chosen = r;
            }
        }
    }
    s.fourcc = f->fourcc;
    s.size = chosen;
    // Setting a format puts the rate back to the format's default, so a caller has to set its rate
    // after the format.
    if (!f->rates.empty())
        s.interval = { 1, f->rates[std::min(f->defaultRate, f->rates.size() - 1)] };
    fillFormat(s, arg);
    return 0;
}

int V4l2FakeIo::requestBuffers(State& s, int fd, void* arg)
{
    auto* req = static_cast<v4l2_requestbuffers*>(arg);
    if (req->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req->memory != V4L2_MEMORY_MMAP)
        return -EINVAL;
    if (s.streaming)
        return -EBUSY;
    // A count of 0 frees the buffers and gives up ownership; handle() has already turned away
    // anyone but the owner.
    if (req->count == 0) {
        release(s);
        return 0;
    }
    if (!s.buffers.empty())
        return -EBUSY;
    v4l2_format fmt {};
    fillFormat(s, &fmt);
    // At most 8 are made, and the number is written back, so the caller must use the count it
    // gets.
    const unsigned count = std::min(req->count, 8u);
    for (unsigned i = 0; i < count; ++i)
        s.buffers.push_back(std::make_shared<std::vector<uint8_t>>(fmt.fmt.pix.sizeimage));
    s.owner = fd;
    req->count = count;
    return 0;
}

// Null on failure, not MAP_FAILED. Only the owner may map, and the length must be exactly the one
// VIDIOC_QUERYBUF gave.
void* V4l2FakeIo::mmap(int fd, size_t length, int64_t offset)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = stateOfFd(fd);
    if (!s || s->unplugged || s->owner != fd || offset % kOffsetStep != 0)
        return nullptr;
    const size_t index = size_t(offset / kOffsetStep);
    if (index >= s->buffers.size() || length != s->buffers[index]->size())
        return nullptr;
    const Buffer& b = s->buffers[index];
    // This shared reference keeps the bytes valid after the buffers are freed, until munmap.
    m_maps[b->data()] = b;
    return b->data();
}

void V4l2FakeIo::munmap(void* addr, size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_maps.find(addr);
    // A wrong address, a wrong length or a second unmapping is counted for badUnmaps() and changes
    // nothing else.
    if (it == m_maps.end() || it->second->size() != length) {
        ++m_badUnmaps;
        return;
    }
    m_maps.erase(it);
}

// Returns the event bits, or 0 on timeout. The state is checked once even with a timeout of 0, and
// a negative timeout counts as 0 instead of waiting without end.
int V4l2FakeIo::poll(int fd, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ready = [&]() -> int {
        State* s = stateOfFd(fd);
        if (!s)
            return POLLNVAL;
        if (s->unplugged)
            return POLLERR | POLLHUP;
        if (!s->streaming)
            return POLLERR;
        // A bad buffer is reported as readable too, since the caller must dequeue it to move the
        // unplugging on.
        if (s->errorBuffers != 0)
            return s->queued.empty() ? 0 : POLLIN | POLLERR;
        // A frame alone is not enough: without a queued buffer VIDIOC_DQBUF would give EAGAIN.
        return (!s->queued.empty() && (!s->pending.empty() || liveDue(*s))) ? POLLIN : 0;
    };
    // Woken by the test's frames, and by the clock for the live picture's next frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    int events = 0;
    while ((events = ready()) == 0 && std::chrono::steady_clock::now() < deadline) {
        auto until = deadline;
        // Looked up anew each round, as the descriptor may be closed during the wait. At least 1
        // ms is waited, because a live picture can be overdue with no buffer queued, and the loop
        // would otherwise spin.
        if (const State* s = stateOfFd(fd); s && !s->live.empty())
            until = std::min(until,
                             std::max(s->nextLive, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
        m_cond.wait_until(lock, until);
    }
    return events;
}

} // namespace lensel
