#include "v4l2backend.h"

#include "v4l2camera.h"
#include "v4l2frameconverter.h"
#include "v4l2sysio.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lensel {

namespace {

// "video12" -> 12; nodes come from V4l2Io::nodes(), so the suffix is digits.
long nodeNumber(const std::string& node)
{
    return std::strtol(node.c_str() + std::min<size_t>(5, node.size()), nullptr, 10);
}

bool largerFirst(const Resolution& a, const Resolution& b)
{
    const int64_t areaA = int64_t(a.width) * a.height;
    const int64_t areaB = int64_t(b.width) * b.height;
    if (areaA != areaB)
        return areaA > areaB;
    return a.width > b.width;
}

// A fixed-size text field of a V4L2 structure, which need not hold a NUL.
std::string fieldText(const uint8_t* field, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, size));
}

} // namespace

V4l2Backend::V4l2Backend()
    : V4l2Backend(std::make_shared<V4l2SysIo>())
{
}

V4l2Backend::V4l2Backend(std::shared_ptr<V4l2Io> io)
    : m_io(std::move(io))
{
}

std::vector<Resolution> V4l2Backend::commonSizes()
{
    return { { 3264, 2448 }, { 2592, 1944 }, { 2048, 1536 }, { 1920, 1080 }, { 1600, 1200 }, { 1280, 960 },
             { 1280, 720 },  { 1024, 768 },  { 800, 600 },   { 640, 480 },   { 320, 240 } };
}

std::vector<std::unique_ptr<CameraDevice>> V4l2Backend::enumerate()
{
    std::vector<V4l2DeviceInfo> found = list();
    std::vector<std::unique_ptr<CameraDevice>> devices;
    for (V4l2DeviceInfo& info : found)
        devices.push_back(std::make_unique<V4l2Camera>(m_io, std::move(info)));
    return devices;
}

std::vector<V4l2DeviceInfo> V4l2Backend::list()
{
    std::vector<std::string> nodes = m_io->nodes();
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        const long na = nodeNumber(a), nb = nodeNumber(b);
        return na != nb ? na < nb : a < b;
    });
    std::vector<V4l2DeviceInfo> found;
    for (const std::string& node : nodes) {
        if (auto info = probe(node); info && !infrared(info->card))
            found.push_back(std::move(*info));
    }
    // A document camera offers 5 to 16 MP, a laptop's webcam 1 or 2: the one offering
    // the largest picture comes first, so that a first start (camera 0) takes it. Node
    // numbers change with the order of plugging in; the place on the bus does not.
    std::stable_sort(found.begin(), found.end(), [](const V4l2DeviceInfo& a, const V4l2DeviceInfo& b) {
        const int64_t areaA = a.largestArea(), areaB = b.largestArea();
        return areaA != areaB ? areaA > areaB : a.bus < b.bus;
    });
    // Two cameras of one model: the second and later carry their number.
    for (size_t i = 0; i < found.size(); ++i) {
        const auto same = std::count_if(found.begin(), found.begin() + long(i),
                                        [&](const V4l2DeviceInfo& o) { return o.card == found[i].card; });
        found[i].name = same ? found[i].card + " (" + std::to_string(same + 1) + ")" : found[i].card;
    }
    return found;
}

bool V4l2Backend::infrared(const std::string& card)
{
    // A laptop's face-recognition camera ("Integrated IR Camera", "HP IR Camera",
    // "USB2.0 Infrared Camera") films in infrared only: nothing for a page.
    std::string word;
    for (size_t i = 0; i <= card.size(); ++i) {
        const char c = i < card.size() ? card[i] : ' ';
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
            continue;
        }
        std::string lower = word;
        for (char& l : lower)
            l = char(std::tolower(static_cast<unsigned char>(l)));
        if (word == "IR" || lower == "infrared")
            return true;
        word.clear();
    }
    return false;
}

std::optional<V4l2DeviceInfo> V4l2Backend::probe(const std::string& node)
{
    const int fd = m_io->open(node);
    if (fd == -EACCES || fd == -EPERM || fd == -EBUSY)
        return probeRefused(node);
    if (fd < 0)
        return std::nullopt; // gone since it was listed, or no device behind the node

    std::optional<V4l2DeviceInfo> result;
    v4l2_capability cap {};
    if (m_io->ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        // The node's own capabilities: a UVC camera's metadata node shares the card's.
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
            V4l2DeviceInfo info;
            info.node = node;
            info.card = fieldText(cap.card, sizeof cap.card);
            if (info.card.empty())
                info.card = node;
            info.bus = fieldText(cap.bus_info, sizeof cap.bus_info);
            info.serial = serial(node);
            info.formats = listFormats(fd);
            if (!info.formats.empty())
                result = std::move(info); // nothing we could show otherwise
        }
    }
    m_io->close(fd);
    return result;
}

std::optional<V4l2DeviceInfo> V4l2Backend::probeRefused(const std::string& node)
{
    // Without opening it, sysfs still tells the name and which of a camera's nodes this
    // is: a UVC camera's picture node comes first (index 0), its metadata node after.
    const std::string index = m_io->attribute(node, "index");
    if (!index.empty() && index != "0")
        return std::nullopt;
    V4l2DeviceInfo info;
    info.node = node;
    info.card = m_io->attribute(node, "name");
    if (info.card.empty())
        info.card = node;
    info.serial = serial(node);
    return info;
}

std::string V4l2Backend::serial(const std::string& node)
{
    // The node's device is the camera's USB interface; the serial is the USB device's.
    return m_io->attribute(node, "device/../serial");
}

std::vector<V4l2Format> V4l2Backend::listFormats(int fd)
{
    std::vector<V4l2Format> formats;
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_fmtdesc desc {};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_io->ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0)
            break;
        const uint32_t fourcc = desc.pixelformat;
        if (!V4l2FrameConverter::supported(fourcc))
            continue;
        if (std::any_of(formats.begin(), formats.end(), [&](const V4l2Format& f) { return f.fourcc == fourcc; }))
            continue;
        V4l2Format f;
        f.fourcc = fourcc;
        f.name = V4l2FrameConverter::fourccName(fourcc);
        f.sizes = listSizes(fd, fourcc);
        if (!f.sizes.empty())
            formats.push_back(std::move(f));
    }
    // Only the formats we can show, the ones that reach large sizes at full rate first.
    std::stable_sort(formats.begin(), formats.end(), [](const V4l2Format& a, const V4l2Format& b) {
        return V4l2FrameConverter::preference(a.fourcc) < V4l2FrameConverter::preference(b.fourcc);
    });
    return formats;
}

std::vector<Resolution> V4l2Backend::listSizes(int fd, uint32_t fourcc)
{
    std::vector<Resolution> sizes;
    for (uint32_t i = 0; i < 256; ++i) {
        v4l2_frmsizeenum fs {};
        fs.index = i;
        fs.pixel_format = fourcc;
        if (m_io->ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) != 0)
            break;
        if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.push_back({ int(fs.discrete.width), int(fs.discrete.height) });
            continue;
        }
        // A range: the sizes of the usual list that fall on its grid, and its largest.
        const v4l2_frmsize_stepwise& s = fs.stepwise;
        const uint32_t stepW = std::max<uint32_t>(1, s.step_width);
        const uint32_t stepH = std::max<uint32_t>(1, s.step_height);
        for (const Resolution& r : commonSizes()) {
            const auto w = uint32_t(r.width), h = uint32_t(r.height);
            if (w >= s.min_width && w <= s.max_width && h >= s.min_height && h <= s.max_height
                && (w - s.min_width) % stepW == 0 && (h - s.min_height) % stepH == 0)
                sizes.push_back(r);
        }
        sizes.push_back({ int(s.max_width), int(s.max_height) });
        break;
    }
    if (sizes.empty()) {
        // No list at all: the size the device is set to, when it is in this format.
        v4l2_format fmt {};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_io->ioctl(fd, VIDIOC_G_FMT, &fmt) == 0 && fmt.fmt.pix.pixelformat == fourcc)
            sizes.push_back({ int(fmt.fmt.pix.width), int(fmt.fmt.pix.height) });
    }
    // YUYV carries two pixels in four bytes: an odd width cannot be sent.
    const bool pairs = fourcc == V4L2_PIX_FMT_YUYV;
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(),
                               [&](const Resolution& r) {
                                   return r.width <= 0 || r.height <= 0 || r.width > 16384 || r.height > 16384
                                       || (pairs && r.width % 2 != 0);
                               }),
                sizes.end());
    std::sort(sizes.begin(), sizes.end(), largerFirst);
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

} // namespace lensel
