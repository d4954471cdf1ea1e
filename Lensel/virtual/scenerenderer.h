#ifndef LENSEL_SCENERENDERER_H
#define LENSEL_SCENERENDERER_H

#include "camera/resolution.h"
#include "scenekind.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace lensel {

// The still part of a virtual camera's picture at one size: a lighter page with lines
// of text, a little turned and in perspective, on a desk under uneven light.
struct Scene
{
    cv::Mat rgb; // CV_8UC3, R, G, B; never changed once made
    bool hasPage = true;
    std::array<cv::Point2f, 4> page; // page corners: top-left, top-right, bottom-right, bottom-left
    // An open book: page holds the spread's outer corners, gutter the fold's top and
    // bottom end.
    bool spread = false;
    std::array<cv::Point2f, 2> gutter {};
    cv::Rect mark; // where the frame counter goes, on the desk
};

class SceneRenderer
{
public:
    static std::shared_ptr<Scene> render(Resolution size, SceneKind kind = SceneKind::Desk);
    // Draws the frame counter into a frame of the scene (all of scene.mark, whatever was
    // there), so that a frozen picture shows.
    static void drawMark(cv::Mat& rgb, const Scene& scene, uint64_t counter);
};

} // namespace lensel

#endif // LENSEL_SCENERENDERER_H
