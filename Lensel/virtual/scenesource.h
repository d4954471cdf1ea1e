#ifndef LENSEL_SCENESOURCE_H
#define LENSEL_SCENESOURCE_H

#include "framesource.h"
#include "scenerenderer.h"

#include <map>
#include <memory>
#include <mutex>

namespace lensel {

// A rendered desk scene with the frame counter stamped on every frame.
class SceneSource : public FrameSource
{
public:
    explicit SceneSource(SceneKind kind);
    void picture(Resolution size, uint64_t counter, Duration shown, cv::Mat& rgb) override;

private:
    std::shared_ptr<const Scene> scene(Resolution size);

    const SceneKind m_kind;
    // Scenes are made once per size and shared by the frame thread and stills.
    std::mutex m_sceneMutex;
    std::map<Resolution, std::shared_ptr<const Scene>> m_scenes;
    std::vector<Resolution> m_sceneOrder; // oldest first, to keep only a few
};

} // namespace lensel

#endif // LENSEL_SCENESOURCE_H
