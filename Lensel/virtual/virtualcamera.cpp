#include "virtualcamera.h"

#include "camera/stopsignal.h"
#include "lensel.h"

#include <algorithm>

namespace lensel {

namespace {
constexpr size_t kScenesKept = 3;
}

VirtualCamera::VirtualCamera(VirtualCameraSpec spec)
    : m_spec(std::move(spec))
{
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
    return m_spec.resolutions;
}

std::shared_ptr<const Scene> VirtualCamera::scene(Resolution size)
{
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    auto it = m_scenes.find(size);
    if (it != m_scenes.end())
        return it->second;
    std::shared_ptr<const Scene> made = SceneRenderer::render(size);
    m_scenes.emplace(size, made);
    m_sceneOrder.push_back(size);
    if (m_sceneOrder.size() > kScenesKept) {
        m_scenes.erase(m_sceneOrder.front());
        m_sceneOrder.erase(m_sceneOrder.begin());
    }
    return made;
}

int64_t VirtualCamera::openStream(Resolution size, int format)
{
    if (access() != CAM_ACCESS_OK || m_gone.load())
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
    m_streamScene.reset(); // made on the frame thread, so that starting returns at once
    return CAM_OK;
}

int64_t VirtualCamera::readFrame(cv::Mat& rgb, const StopSignal& stop)
{
    if (!m_streamScene)
        m_streamScene = scene(m_streamSize);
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

    rgb.create(m_streamSize.height, m_streamSize.width, CV_8UC3);
    m_streamScene->rgb.copyTo(rgb);
    SceneRenderer::drawMark(rgb, *m_streamScene, m_counter.fetch_add(1) + 1);
    return CAM_OK;
}

void VirtualCamera::closeStream()
{
    m_streamScene.reset();
}

int64_t VirtualCamera::still(Resolution size, cv::Mat& rgb)
{
    if (m_gone.load())
        return CAM_ERR_IO;
    const std::shared_ptr<const Scene> s = scene(size);
    s->rgb.copyTo(rgb);
    SceneRenderer::drawMark(rgb, *s, m_counter.load());
    return CAM_OK;
}

} // namespace lensel
