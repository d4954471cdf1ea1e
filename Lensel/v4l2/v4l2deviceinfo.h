#ifndef LENSEL_V4L2DEVICEINFO_H
#define LENSEL_V4L2DEVICEINFO_H

#include "camera/resolution.h"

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
    std::string name; // the driver's card name
    std::vector<V4l2Format> formats; // empty when the device could not be opened
};

} // namespace lensel

#endif // LENSEL_V4L2DEVICEINFO_H
