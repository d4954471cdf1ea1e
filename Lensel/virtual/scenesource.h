#ifndef LENSEL_SCENESOURCE_H
#define LENSEL_SCENESOURCE_H

#include "framesource.h"
#include "scenerenderer.h"
#include "scenescript.h"

#include <memory>
#include <mutex>

namespace lensel {

// A rendered desk scene with the frame counter stamped on every frame; with a scene
// script, what the script says lies under the camera, made from that scene.
class SceneSource : public FrameSource
{
public:
    explicit SceneSource(SceneKind kind, const std::string& scriptPath = {});
    void picture(Resolution size, uint64_t counter, Duration shown, cv::Mat& rgb, bool drawn) override;

private:
    // With a script: the usual scene at a size, pixels and all, which its views are
    // made from.
    std::shared_ptr<const Scene> usual(Resolution size);

    const SceneKind m_kind;
    const std::unique_ptr<SceneScript> m_script; // script=FILE; null without
    std::mutex m_mutex; // over the members below
    // What the frame made last shows, at which size. Without a script its pixels are
    // the frame's alone (24 MB at 8 MP): the scene is rendered into the frame and kept
    // as where things lie.
    std::shared_ptr<const Scene> m_made;
    Resolution m_madeSize { 0, 0 };
    std::shared_ptr<const Scene> m_usual; // with a script
};

} // namespace lensel

#endif // LENSEL_SCENESOURCE_H
