/*
 * Translates between a device's raw V4L2 controls and CameraControl, in both directions over one
 * table of ids. Listing queries each mapped control on the caller's descriptor, leaves out what
 * cannot be read or adjusted, and turns raw values into switches, choices or ranges. Setting maps
 * the value back to a raw one, with -1 standing for no such value, and one range check refuses
 * that before anything is written. No answer is kept between calls, so the device is asked afresh
 * each time.
 */
#include "v4l2controls.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace lensel {

namespace {

struct Mapping
{
    CameraControl::Id id;
    uint32_t cid;
};

// The order here is the order of the list. An id belongs in one row only, since mappingOf stops at
// the first match.
constexpr Mapping kMappings[] = {
    { CameraControl::AutoFocus, V4L2_CID_FOCUS_AUTO },
    { CameraControl::Focus, V4L2_CID_FOCUS_ABSOLUTE },
    { CameraControl::AutoExposure, V4L2_CID_EXPOSURE_AUTO },
    { CameraControl::Exposure, V4L2_CID_EXPOSURE_ABSOLUTE },
    { CameraControl::AutoWhiteBalance, V4L2_CID_AUTO_WHITE_BALANCE },
    { CameraControl::WhiteBalance, V4L2_CID_WHITE_BALANCE_TEMPERATURE },
    { CameraControl::PowerLine, V4L2_CID_POWER_LINE_FREQUENCY },
};

// The mains frequency's menu (0 disabled, 1 50 Hz, 2 60 Hz, 3 auto) in hertz, auto as -1.
int64_t hertz(int64_t item)
{
    // The last branch takes the disabled item and also an item outside the four, so both read as
    // 0.
    return item == V4L2_CID_POWER_LINE_FREQUENCY_50HZ ? 50
        : item == V4L2_CID_POWER_LINE_FREQUENCY_60HZ  ? 60
        : item == V4L2_CID_POWER_LINE_FREQUENCY_AUTO  ? -1
                                                      : 0;
}

int64_t itemOfHertz(int64_t hz)
{
    // The argument -1 asks for auto, while the result -1 means that no item fits: 60 gives item 2,
    // 55 gives -1.
    return hz == 50 ? V4L2_CID_POWER_LINE_FREQUENCY_50HZ
        : hz == 60  ? V4L2_CID_POWER_LINE_FREQUENCY_60HZ
        : hz == -1  ? V4L2_CID_POWER_LINE_FREQUENCY_AUTO
        : hz == 0   ? V4L2_CID_POWER_LINE_FREQUENCY_DISABLED
                    : -1;
}

// The menu's items the device has (a menu may skip some of its range).
std::vector<int64_t> menuItems(V4l2Io& io, int fd, const v4l2_queryctrl& q)
{
    std::vector<int64_t> items;
    // Starts at 0 because the index is sent unsigned; the cap of 64 bounds the number of calls
    // whatever maximum the driver reports.
    for (int64_t i = std::max<int64_t>(0, q.minimum); i <= q.maximum && i < 64; ++i) {
        v4l2_querymenu m {};
        m.id = q.id;
        m.index = uint32_t(i);
        if (io.ioctl(fd, VIDIOC_QUERYMENU, &m) == 0)
            items.push_back(i);
    }
    return items;
}

bool has(const std::vector<int64_t>& items, int64_t item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The automatic exposure mode a switch turns on: the camera's default if that is one,
// else the one uvcvideo cameras offer most (aperture priority: exposure time by light).
int64_t autoMode(const v4l2_queryctrl& q, const std::vector<int64_t>& items)
{
    // With items 1 (manual) and 3 (aperture priority), a default of 3 is taken at once; a default
    // of 1 falls through to the loop, which finds 3 as well.
    if (q.default_value != V4L2_EXPOSURE_MANUAL && has(items, q.default_value))
        return q.default_value;
    for (int64_t mode : { V4L2_EXPOSURE_APERTURE_PRIORITY, V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_SHUTTER_PRIORITY }) {
        if (has(items, mode))
            return mode;
    }
    return -1;
}

const Mapping* mappingOf(CameraControl::Id id)
{
    const auto it
        = std::find_if(std::begin(kMappings), std::end(kMappings), [&](const Mapping& m) { return m.id == id; });
    return it == std::end(kMappings) ? nullptr : it;
}

} // namespace

V4l2Controls::V4l2Controls(V4l2Io& io)
    : m_io(io)
{
}

std::vector<CameraControl> V4l2Controls::list(int fd) const
{
    std::vector<CameraControl> out;
    for (const Mapping& m : kMappings) {
        v4l2_queryctrl q {};
        q.id = m.cid;
        if (m_io.ioctl(fd, VIDIOC_QUERYCTRL, &q) != 0
            || (q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)))
            continue;
        v4l2_control now {};
        now.id = m.cid;
        if (m_io.ioctl(fd, VIDIOC_G_CTRL, &now) != 0)
            continue;
        CameraControl c;
        c.id = m.id;
        // An inactive control stays in the list, marked: a manual value is commonly inactive while
        // its automatic mode is on.
        c.inactive = (q.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
        if (m.id == CameraControl::AutoExposure) {
            if (q.type != V4L2_CTRL_TYPE_MENU)
                continue;
            const auto items = menuItems(m_io, fd, q);
            if (!has(items, V4L2_EXPOSURE_MANUAL) || autoMode(q, items) < 0)
                continue; // nothing to switch between
            c.kind = CameraControl::Kind::Switch;
            c.maximum = 1;
            // Any mode but manual counts as on, so modes 0, 2 and 3 all become 1.
            c.defaultValue = q.default_value != V4L2_EXPOSURE_MANUAL;
            c.value = now.value != V4L2_EXPOSURE_MANUAL;
        } else if (m.id == CameraControl::PowerLine) {
            if (q.type != V4L2_CTRL_TYPE_MENU)
                continue;
            for (int64_t item : menuItems(m_io, fd, q))
                c.choices.push_back(hertz(item));
            if (c.choices.size() < 2)
                continue;
            c.kind = CameraControl::Kind::Choice;
            // The bounds only frame the choices: with 0, 50, 60 and -1 they are -1 and 60, yet 55
            // is no choice.
            c.minimum = *std::min_element(c.choices.begin(), c.choices.end());
            c.maximum = *std::max_element(c.choices.begin(), c.choices.end());
            c.defaultValue = hertz(q.default_value);
            c.value = hertz(now.value);
        } else if (m.id == CameraControl::AutoFocus || m.id == CameraControl::AutoWhiteBalance) {
            // A boolean, or an integer from 0 to 1.
            if (q.minimum > 0 || q.maximum < 1)
                continue;
            c.kind = CameraControl::Kind::Switch;
            c.maximum = 1;
            c.defaultValue = q.default_value != 0;
            c.value = now.value != 0;
        } else {
            if (q.type != V4L2_CTRL_TYPE_INTEGER || q.maximum <= q.minimum)
                continue;
            c.kind = CameraControl::Kind::Range;
            c.minimum = q.minimum;
            c.maximum = q.maximum;
            c.step = std::max(1, q.step);
            c.defaultValue = q.default_value;
            c.value = now.value;
        }
        out.push_back(std::move(c));
    }
    return out;
}

int V4l2Controls::set(int fd, CameraControl::Id id, int64_t value) const
{
    const Mapping* m = mappingOf(id);
    if (!m)
        return -EINVAL;
    v4l2_queryctrl q {};
    q.id = m->cid;
    if (const int rc = m_io.ioctl(fd, VIDIOC_QUERYCTRL, &q))
        return rc;
    int64_t raw = value;
    if (id == CameraControl::AutoExposure) {
        const auto items = menuItems(m_io, fd, q);
        raw = value ? autoMode(q, items) : int64_t(V4L2_EXPOSURE_MANUAL);
        // Without this, a value such as 2 would count as on and pick an automatic mode.
        if (value != 0 && value != 1)
            raw = -1;
    } else if (id == CameraControl::PowerLine) {
        raw = itemOfHertz(value);
        // A menu may have gaps inside its range, which the range check below would let through.
        if (raw >= 0 && !has(menuItems(m_io, fd, q), raw))
            raw = -1;
    } else if (id == CameraControl::AutoFocus || id == CameraControl::AutoWhiteBalance) {
        if (value != 0 && value != 1)
            raw = -1;
    }
    // Menus and switches start at 0, so the -1 from the branches above fails here. The bounds are
    // 32-bit, so a value that passes also fits the cast to int32_t.
    if (raw < q.minimum || raw > q.maximum)
        return -EINVAL;
    v4l2_control c {};
    c.id = m->cid;
    c.value = int32_t(raw);
    return m_io.ioctl(fd, VIDIOC_S_CTRL, &c);
}

} // namespace lensel
