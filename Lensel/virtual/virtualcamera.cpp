#include "virtualcamera.h"

#include "camera/stopsignal.h"
#include "lensel.h"

#include <algorithm>

namespace lensel {

VirtualCamera::VirtualCamera(VirtualCameraSpec spec, std::unique_ptr<FrameSource> source)
    : m_spec(std::move(spec))
    , m_source(std::move(source))
    , m_resolutions(m_spec.resolutions)
{
    const std::vector<Resolution> own = m_source->ownResolutions();
    if (!m_spec.resolutionsGiven && !own.empty())
        m_resolutions = own;
}

std::string VirtualCamera::name() const
{
    return m_spec.name;
}

int64_t VirtualCamera::access() const
{
    if (m_spec.denied)
        return CAM_ACCESS_DENIED;
    if (m_spec.busy)
        return CAM_ACCESS_BUSY;
    return CAM_ACCESS_OK;
}

std::vector<std::string> VirtualCamera::formats() const
{
    return { "MJPG", "YUYV" };
}

std::vector<Resolution> VirtualCamera::resolutions(int) const
{
    return m_resolutions;
}

int64_t VirtualCamera::openStream(Resolution size, int format)
{
    if (access() != CAM_ACCESS_OK || m_gone.load() || !m_source->ready())
        return CAM_ERR_IO;
    if (format < 0 || format >= int(formats().size()))
        return CAM_ERR_INPUT;
    const auto list = resolutions(format);
    if (std::find(list.begin(), list.end(), size) == list.end())
        return CAM_ERR_INPUT;
    m_streamSize = size;
    m_period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(1, m_spec.fps)));
    m_nextFrame = std::chrono::steady_clock::now();
    m_streamStart = m_nextFrame.time_since_epoch().count();
    return CAM_OK;
}

int64_t VirtualCamera::readFrame(cv::Mat& rgb, const StopSignal& stop)
{
    if (stop.waitUntil(m_nextFrame))
        return CAM_ERR_ORDER;
    if (m_spec.vanishAfter > 0 && m_counter.load() >= uint64_t(m_spec.vanishAfter)) {
        m_gone.store(true); // unplugged: this stream ends, and nothing works on it again
        return CAM_ERR_IO;
    }
    const auto now = std::chrono::steady_clock::now();
    m_nextFrame += m_period;
    if (m_nextFrame < now) // fell behind (slow callback): keep the rate from here on
        m_nextFrame = now + m_period;

    m_source->picture(m_streamSize, m_counter.fetch_add(1) + 1, now - streamStart(), rgb);
    return CAM_OK;
}

void VirtualCamera::closeStream() { }

std::chrono::steady_clock::time_point VirtualCamera::streamStart() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_streamStart.load()));
}

int64_t VirtualCamera::still(Resolution size, cv::Mat& rgb)
{
    if (m_gone.load())
        return CAM_ERR_IO;
    m_source->picture(size, m_counter.load(), std::chrono::steady_clock::now() - streamStart(), rgb);
    return CAM_OK;
}

} // namespace lensel
