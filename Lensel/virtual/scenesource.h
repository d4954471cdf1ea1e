#ifndef LENSEL_SCENESOURCE_H
#define LENSEL_SCENESOURCE_H

#include "framesource.h"
#include "scenerenderer.h"
#include "scenescript.h"

#include <map>
#include <memory>
#include <mutex>

namespace lensel {

// A rendered desk scene with the frame counter stamped on every frame; with a scene
// script, what the script says lies under the camera, made from that scene.
class SceneSource : public FrameSource
{
public:
    explicit SceneSource(SceneKind kind, const std::string& scriptPath = {});
    void picture(Resolution size, uint64_t counter, Duration shown, cv::Mat& rgb) override;

private:
    std::shared_ptr<const Scene> scene(Resolution size);

    const SceneKind m_kind;
    const std::unique_ptr<SceneScript> m_script; // script=FILE; null without
    // Scenes are made once per size and shared by the frame thread and stills.
    std::mutex m_sceneMutex;
    std::map<Resolution, std::shared_ptr<const Scene>> m_scenes;
    std::vector<Resolution> m_sceneOrder; // oldest first, to keep only a few
};

} // namespace lensel

#endif // LENSEL_SCENESOURCE_H
