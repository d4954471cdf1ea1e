#include "scenesource.h"

namespace lensel {

namespace {
// One scene, of the size streaming: with the frame it is made into, the camera holds two
// frames' worth (48 MB at 8 MP). A still at another size makes its own scene and the
// stream's is made again after it, a few tens of milliseconds each time.
constexpr size_t kScenesKept = 1;
} // namespace

SceneSource::SceneSource(SceneKind kind, const std::string& scriptPath)
    : m_kind(kind)
    , m_script(scriptPath.empty() ? nullptr : std::make_unique<SceneScript>(scriptPath))
{
}

std::shared_ptr<const Scene> SceneSource::scene(Resolution size)
{
    // Frame thread and stills: the scene cache under m_sceneMutex.
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    auto it = m_scenes.find(size);
    if (it != m_scenes.end())
        return it->second;
    std::shared_ptr<const Scene> made = SceneRenderer::render(size, m_kind);
    m_scenes.emplace(size, made);
    m_sceneOrder.push_back(size);
    if (m_sceneOrder.size() > kScenesKept) {
        m_scenes.erase(m_sceneOrder.front());
        m_sceneOrder.erase(m_sceneOrder.begin());
    }
    return made;
}

void SceneSource::picture(Resolution size, uint64_t counter, Duration, cv::Mat& rgb)
{
    std::shared_ptr<const Scene> s = scene(size);
    if (m_script)
        s = m_script->shown(s, counter);
    rgb.create(size.height, size.width, CV_8UC3);
    s->rgb.copyTo(rgb);
    SceneRenderer::drawMark(rgb, *s, counter);
}

} // namespace lensel
