#ifndef LENSEL_V4L2DEVICEINFO_H
#define LENSEL_V4L2DEVICEINFO_H

#include "camera/resolution.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace lensel {

// One pixel format of a V4L2 device that the library can turn into R, G, B.
struct V4l2Format
{
    uint32_t fourcc = 0;
    std::string name; // the fourcc as text: "MJPG", "YUYV"
    std::vector<Resolution> sizes; // largest first
};

// What enumeration learnt about one V4L2 capture device.
struct V4l2DeviceInfo
{
    std::string node; // under /dev: "video0"
    std::string card; // the driver's card name
    std::string bus; // where it is plugged in ("usb-0000:00:14.0-2"); empty when refused
    std::string serial; // the USB device's serial number, where it has one
    std::string name; // as listed: the card name, with " (2)" for a second of one model
    std::vector<V4l2Format> formats; // empty when the device could not be opened

    // What the camera is, whatever node it has now: a camera plugged in again, or in
    // another order, has the same identity on another node.
    std::string identity() const { return card + "|" + bus + (serial.empty() ? "" : "|" + serial); }
    // The largest picture it offers, in pixels (0 without formats).
    int64_t largestArea() const;
};

inline int64_t V4l2DeviceInfo::largestArea() const
{
    int64_t area = 0;
    for (const V4l2Format& f : formats) {
        for (const Resolution& r : f.sizes)
            area = std::max(area, int64_t(r.width) * r.height);
    }
    return area;
}

} // namespace lensel

#endif // LENSEL_V4L2DEVICEINFO_H
