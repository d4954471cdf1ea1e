#include "sdk.h"

#include "book/bookstill.h"
#include "still/imagewriter.h"
#include "still/stillprocessor.h"
#include "v4l2/v4l2backend.h"
#include "virtual/virtualbackend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lensel {

namespace {

// Cameras from the process environment: the machine's V4L2 cameras when LENSEL_CAMERAS
// is unset, its virtual cameras when it is set, none when it is set but empty.
std::vector<std::unique_ptr<CameraBackend>> backendsFromEnvironment()
{
    std::vector<std::unique_ptr<CameraBackend>> backends;
    const char* virtualCameras = std::getenv("LENSEL_CAMERAS");
    if (!virtualCameras)
        backends.push_back(std::make_unique<V4l2Backend>());
    else if (*virtualCameras)
        backends.push_back(std::make_unique<VirtualBackend>(virtualCameras));
    return backends;
}

} // namespace

void Sdk::copyName(const std::string& name, char* out)
{
    size_t n = std::min(name.size(), nameSize - 1);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

Sdk& Sdk::instance()
{
    static Sdk sdk;
    return sdk;
}

Sdk::~Sdk()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    stopLocked();
}

void Sdk::loadLocked()
{
    if (!m_loaded)
        loadLocked(backendsFromEnvironment());
}

void Sdk::loadLocked(const std::vector<std::unique_ptr<CameraBackend>>& backends)
{
    m_registry.load(backends);
    m_settings.clear();
    for (int64_t i = 0; i < m_registry.count(); ++i) {
        DeviceSettings s;
        const auto list = m_registry.device(i)->resolutions(0);
        if (!list.empty())
            s.resolution = list.front();
        else
            s.resolution.reset();
        m_settings.push_back(s);
    }
    m_loaded = true;
}

void Sdk::stopLocked()
{
    if (CameraDevice* device = m_frames.device()) {
        m_frames.stop();
        device->closeStream();
    }
}

CameraDevice* Sdk::deviceLocked(int64_t index)
{
    loadLocked();
    return m_registry.device(index);
}

void Sdk::reload()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    stopLocked();
    m_controlList.clear();
    m_registry.clear();
    m_settings.clear();
    m_loaded = false;
    m_formatListDevice = m_resolutionListDevice = -1;
    m_resolutionListFormat = 0;
    m_streamSettings = DeviceSettings {};
    m_stillDeviceChosen = false;
    m_stillDevice = -1;
    m_autoCrop = false;
}

void Sdk::reload(std::vector<std::unique_ptr<CameraBackend>> backends)
{
    reload();
    std::lock_guard<std::mutex> lock(m_mutex);
    loadLocked(backends);
}

// Calls from inside the frame callback are refused: the caller's thread may be holding
// the lock while it waits for that very callback to end.
#define LENSEL_LOCK()                                                                                                  \
    if (FrameThread::onFrameThread())                                                                                  \
        return CAM_ERR_ORDER;                                                                                          \
    std::lock_guard<std::mutex> lock(m_mutex)

int64_t Sdk::init()
{
    LENSEL_LOCK();
    loadLocked(); // later calls find the cameras already listed and change nothing
    return CAM_OK;
}

int64_t Sdk::devCount(int64_t* count)
{
    LENSEL_LOCK();
    loadLocked();
    if (!count)
        return CAM_ERR_INPUT;
    *count = m_registry.count();
    return CAM_OK;
}

int64_t Sdk::devAccess(int64_t device, int64_t* access)
{
    return readDevice(device, access, [](CameraDevice& d, int64_t* out) { *out = d.access(); });
}

int64_t Sdk::devName(int64_t device, char* name)
{
    return readDevice(device, name, [](CameraDevice& d, char* out) { copyName(d.name(), out); });
}

int64_t Sdk::formatCount(int64_t device, int64_t* count)
{
    return readDevice(device, count, [this, device](CameraDevice& d, int64_t* out) {
        m_formatListDevice = device;
        *out = int64_t(d.formats().size());
    });
}

int64_t Sdk::formatName(int64_t format, char* name)
{
    LENSEL_LOCK();
    CameraDevice* d = deviceLocked(m_formatListDevice);
    if (!d)
        return CAM_ERR_ORDER; // no format list chosen yet
    const auto list = d->formats();
    if (format < 0 || format >= int64_t(list.size()) || !name)
        return CAM_ERR_INPUT;
    copyName(list[size_t(format)], name);
    return CAM_OK;
}

int64_t Sdk::resolutionCount(int64_t device, int64_t format, int64_t* count)
{
    LENSEL_LOCK();
    CameraDevice* d = deviceLocked(device);
    if (!d)
        return CAM_ERR_DEVICE;
    if (!count || format < 0 || format >= int64_t(d->formats().size()))
        return CAM_ERR_INPUT;
    m_resolutionListDevice = device;
    m_resolutionListFormat = int(format);
    *count = int64_t(d->resolutions(int(format)).size());
    return CAM_OK;
}

int64_t Sdk::resolutionName(int64_t index, int64_t* width, int64_t* height)
{
    LENSEL_LOCK();
    CameraDevice* d = deviceLocked(m_resolutionListDevice);
    if (!d)
        return CAM_ERR_ORDER; // no resolution list chosen yet
    const auto list = d->resolutions(m_resolutionListFormat);
    if (index < 0 || index >= int64_t(list.size()) || !width || !height)
        return CAM_ERR_INPUT;
    *width = list[size_t(index)].width;
    *height = list[size_t(index)].height;
    return CAM_OK;
}

bool Sdk::offers(const CameraDevice& d, const DeviceSettings& s)
{
    if (!s.resolution || !s.format)
        return false;
    const auto list = d.resolutions(*s.format);
    return std::find(list.begin(), list.end(), *s.resolution) != list.end();
}

int64_t Sdk::setResolution(int64_t device, int64_t width, int64_t height)
{
    LENSEL_LOCK();
    loadLocked();
    m_stillDeviceChosen = true;
    m_stillDevice = device;
    CameraDevice* d = m_registry.device(device);
    if (!d)
        return CAM_ERR_DEVICE;
    DeviceSettings& s = m_settings[size_t(device)];
    // Kept even when no format offers it: the next start fails then too, rather than run
    // at an older size the caller no longer asked for. Whether it suits the format is
    // only known at the start, whichever setter comes first.
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide) {
        s.resolution.reset();
        return CAM_ERR_INPUT;
    }
    s.resolution = Resolution { int(width), int(height) };
    const auto formats = d->formats();
    for (size_t f = 0; f < formats.size(); ++f) {
        const auto list = d->resolutions(int(f));
        if (std::find(list.begin(), list.end(), *s.resolution) != list.end())
            return CAM_OK;
    }
    return CAM_ERR_INPUT;
}

int64_t Sdk::setFormat(int64_t device, int64_t format)
{
    LENSEL_LOCK();
    loadLocked();
    m_stillDeviceChosen = true;
    m_stillDevice = device;
    CameraDevice* d = m_registry.device(device);
    if (!d)
        return CAM_ERR_DEVICE;
    DeviceSettings& s = m_settings[size_t(device)];
    if (format < 0 || format >= int64_t(d->formats().size())) {
        s.format.reset(); // as for a size: the next start fails rather than use another format
        return CAM_ERR_INPUT;
    }
    s.format = int(format);
    return CAM_OK;
}

int64_t Sdk::captureStart(int64_t device, CamFrameCallback callback)
{
    LENSEL_LOCK();
    CameraDevice* d = deviceLocked(device);
    if (!d)
        return CAM_ERR_DEVICE;
    if (!callback)
        return CAM_ERR_INPUT;
    // A start while streaming restarts: the old stream ends first, whatever follows.
    stopLocked();
    if (const int64_t access = d->access(); access != CAM_ACCESS_OK) {
        if (Cause::current().empty()) // a device that could not say more
            Cause::set(access == CAM_ACCESS_DENIED ? EACCES : EBUSY,
                       d->name()
                           + (access == CAM_ACCESS_DENIED ? ": permission denied" : ": in use by another program"));
        return CAM_ERR_IO;
    }
    const DeviceSettings& s = m_settings[size_t(device)];
    // The size must be one of the format's own: real cameras offer different sizes in
    // each format.
    if (!offers(*d, s))
        return CAM_ERR_INPUT;
    const int64_t rc = d->openStream(*s.resolution, *s.format);
    if (rc != CAM_OK)
        return rc;
    m_streamSettings = s;
    m_frames.start(d, device, *s.format, callback, &m_autoCrop, &m_bookMode);
    return CAM_OK;
}

double Sdk::streamRate()
{
    if (FrameThread::onFrameThread())
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const CameraDevice* d = m_frames.device();
    return d ? d->frameRate() : 0;
}

int64_t Sdk::captureStop()
{
    LENSEL_LOCK();
    stopLocked();
    return CAM_OK;
}

int64_t Sdk::stillLocked(cv::Mat& picture, int64_t& takenFrom)
{
    // The still comes from the device the caller set up last, else the streaming one.
    const int64_t device = m_stillDeviceChosen ? m_stillDevice : m_frames.deviceIndex();
    CameraDevice* d = m_registry.device(device);
    if (m_stillDeviceChosen && !d)
        return CAM_ERR_DEVICE;
    if (d)
        takenFrom = device;
    if (!d || m_frames.deviceIndex() != device)
        return CAM_ERR_ORDER; // that device is not streaming
    if (m_frames.status() != CAM_OK) {
        Cause::set(m_frames.failure());
        return m_frames.status();
    }
    const DeviceSettings& s = m_settings[size_t(device)];
    if (!offers(*d, s))
        return CAM_ERR_INPUT;
    return s == m_streamSettings ? d->still(picture) : stillBySwitching(d, device, s, picture);
}

int64_t Sdk::captureFile(const char* path, const IMAGEPARAM& param, int64_t& takenFrom)
{
    takenFrom = -1;
    LENSEL_LOCK();
    loadLocked();
    if (!path || !*path || ImageWriter::formatOf(path) == ImageWriter::Format::None)
        return CAM_ERR_INPUT;
    StillOptions options;
    if (!StillProcessor::optionsFrom(param, options))
        return CAM_ERR_INPUT;
    cv::Mat picture;
    const int64_t rc = stillLocked(picture, takenFrom);
    if (rc != CAM_OK)
        return rc;
    // One file asked for: a book's pages side by side in it, in reading order.
    if (options.book)
        return ImageWriter::write(path, BookStill::sideBySide(StillProcessor::pages(picture, options)), options.colour);
    return ImageWriter::write(path, StillProcessor::process(picture, options), options.colour);
}

int64_t Sdk::captureBook(const char* leftPath, const char* rightPath, const IMAGEPARAM& param, int64_t* pages,
                         int64_t& takenFrom)
{
    takenFrom = -1;
    if (pages)
        *pages = 0;
    LENSEL_LOCK();
    loadLocked();
    if (!leftPath || !*leftPath || !rightPath || !*rightPath || !pages)
        return CAM_ERR_INPUT;
    const ImageWriter::Format format = ImageWriter::formatOf(leftPath);
    if (format == ImageWriter::Format::None || ImageWriter::formatOf(rightPath) != format
        || std::string(leftPath) == rightPath)
        return CAM_ERR_INPUT;
    StillOptions options;
    if (!StillProcessor::optionsFrom(param, options))
        return CAM_ERR_INPUT;
    cv::Mat picture;
    const int64_t rc = stillLocked(picture, takenFrom);
    if (rc != CAM_OK)
        return rc;
    const std::vector<cv::Mat> pictures = StillProcessor::pages(picture, options);
    std::vector<std::string> paths { leftPath, rightPath };
    paths.resize(pictures.size());
    const int64_t written = ImageWriter::writeAll(paths, pictures, options.colour);
    if (written == CAM_OK)
        *pages = int64_t(pictures.size());
    return written;
}

int64_t Sdk::stillBySwitching(CameraDevice* d, int64_t device, const DeviceSettings& s, cv::Mat& picture)
{
    // Another size or format than the stream's: the device is switched to it for one
    // frame and back, so that a still is never scaled up from smaller frames.
    const CamFrameCallback callback = m_frames.callback();
    stopLocked();
    int64_t rc = d->openStream(*s.resolution, *s.format);
    if (rc == CAM_OK) {
        rc = d->firstStill(picture);
        d->closeStream();
    }
    // Back to the stream's pair. Should that fail (the camera is gone), the stream stays
    // stopped and later stills say so; a still taken already is kept.
    if (d->openStream(*m_streamSettings.resolution, *m_streamSettings.format) == CAM_OK)
        m_frames.start(d, device, *m_streamSettings.format, callback, &m_autoCrop, &m_bookMode);
    return rc;
}

int64_t Sdk::setBookMode(int32_t on)
{
    // As auto-crop's: one atomic flag, read by the frame thread per frame.
    m_bookMode.store(on != 0);
    return CAM_OK;
}

int64_t Sdk::setAutoCrop(int32_t on)
{
    // One atomic flag, read by the frame thread per frame; no lock needed.
    m_autoCrop.store(on != 0);
    return CAM_OK;
}

#undef LENSEL_LOCK

} // namespace lensel
