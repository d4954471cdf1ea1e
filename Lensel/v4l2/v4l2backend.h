#ifndef LENSEL_V4L2BACKEND_H
#define LENSEL_V4L2BACKEND_H

#include "camera/camerabackend.h"
#include "v4l2deviceinfo.h"
#include "v4l2io.h"

#include <memory>
#include <optional>
#include <string>

namespace lensel {

// The machine's V4L2 video capture devices (/dev/video*), the one offering the largest
// picture first (a document camera before a laptop's webcam), then by their place on
// the bus. Metadata nodes, infrared cameras and devices that cannot capture are left
// out; a device refused for lack of permission is listed (last, without formats), so
// that the access query can say so.
class V4l2Backend : public CameraBackend
{
public:
    // Over the system's devices.
    V4l2Backend();
    explicit V4l2Backend(std::shared_ptr<V4l2Io> io);

    std::vector<std::unique_ptr<CameraDevice>> enumerate() override;
    // What enumerate() finds, in its order and with the names it lists them by.
    std::vector<V4l2DeviceInfo> list();

    // Sizes tried on a device that offers a range rather than a list.
    static std::vector<Resolution> commonSizes();
    // A card name of an infrared camera: a word "IR" or "Infrared".
    static bool infrared(const std::string& card);

private:
    // What one node offers, or nothing when it is no capture device.
    std::optional<V4l2DeviceInfo> probe(const std::string& node);
    std::optional<V4l2DeviceInfo> probeRefused(const std::string& node);
    std::string serial(const std::string& node);
    std::vector<V4l2Format> listFormats(int fd);
    std::vector<Resolution> listSizes(int fd, uint32_t fourcc);

    std::shared_ptr<V4l2Io> m_io;
};

} // namespace lensel

#endif // LENSEL_V4L2BACKEND_H
