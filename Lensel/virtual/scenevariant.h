#ifndef LENSEL_SCENEVARIANT_H
#define LENSEL_SCENEVARIANT_H

#include "scenerenderer.h"

#include <memory>
#include <tuple>

namespace lensel {

// One of the pictures a scene script can show, made from the camera's usual scene.
struct SceneView
{
    enum Kind
    {
        Page, // page `page`, at rest
        Empty, // the desk without the page
        Moving // page `page`, at shift `step` of a few (one per frame)
    };
    Kind kind = Page;
    int page = 1;
    int step = 0;

    bool operator<(const SceneView& o) const { return std::tie(kind, page, step) < std::tie(o.kind, o.page, o.step); }
    bool operator==(const SceneView& o) const { return kind == o.kind && page == o.page && step == o.step; }
};

class SceneVariant
{
public:
    static constexpr int movingSteps = 4;

    // The view made from `base`: the page laid elsewhere (turned and shifted a little,
    // as a new sheet would lie), or covered with desk.
    static std::shared_ptr<const Scene> make(const Scene& base, const SceneView& view);
};

} // namespace lensel

#endif // LENSEL_SCENEVARIANT_H
