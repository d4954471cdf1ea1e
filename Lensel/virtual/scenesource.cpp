#include "scenesource.h"

namespace lensel {

SceneSource::SceneSource(SceneKind kind, const std::string& scriptPath)
    : m_kind(kind)
    , m_script(scriptPath.empty() ? nullptr : std::make_unique<SceneScript>(scriptPath))
{
}

std::shared_ptr<const Scene> SceneSource::usual(Resolution size)
{
    if (!m_usual || !(Resolution { m_usual->rgb.cols, m_usual->rgb.rows } == size))
        m_usual = SceneRenderer::render(size, m_kind);
    return m_usual;
}

void SceneSource::picture(Resolution size, uint64_t counter, Duration, cv::Mat& rgb, bool drawn)
{
    // The frame thread, or a still at another size while it is stopped: one lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    drawn = drawn && m_made && m_madeSize == size;
    if (m_script) {
        std::shared_ptr<const Scene> shown = m_script->shown(usual(size), counter);
        if (!drawn || shown != m_made) {
            rgb.create(size.height, size.width, CV_8UC3);
            shown->rgb.copyTo(rgb);
            m_made = std::move(shown);
        }
    } else if (!drawn) {
        // A few tens of milliseconds at 8 MP, at each start of a stream; the frames after
        // it only stamp their counter.
        const std::shared_ptr<Scene> made = SceneRenderer::render(size, m_kind);
        rgb = made->rgb;
        made->rgb.release();
        m_made = made;
    }
    m_madeSize = size;
    SceneRenderer::drawMark(rgb, *m_made, counter);
}

} // namespace lensel
