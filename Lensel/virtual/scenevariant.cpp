#include "scenevariant.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace lensel {

namespace {

// The whole picture turned by `degrees` and shifted by (dx, dy) of its size: the page
// and its shadow move together, and the page detector finds the page where it now lies.
std::shared_ptr<Scene> moved(const Scene& base, double degrees, double dx, double dy)
{
    auto scene = std::make_shared<Scene>();
    const cv::Point2f centre(float(base.rgb.cols) / 2.f, float(base.rgb.rows) / 2.f);
    cv::Mat m = cv::getRotationMatrix2D(centre, degrees, 1.0);
    m.at<double>(0, 2) += dx * base.rgb.cols;
    m.at<double>(1, 2) += dy * base.rgb.rows;
    cv::warpAffine(base.rgb, scene->rgb, m, base.rgb.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    std::vector<cv::Point2f> corners(base.page.begin(), base.page.end());
    cv::transform(corners, corners, m);
    for (size_t i = 0; i < corners.size(); ++i)
        scene->page[i] = corners[i];
    scene->spread = base.spread;
    std::vector<cv::Point2f> gutter(base.gutter.begin(), base.gutter.end());
    cv::transform(gutter, gutter, m);
    scene->gutter = { gutter[0], gutter[1] };
    scene->hasPage = base.hasPage;
    scene->mark = base.mark;
    return scene;
}

// The page and its shadow painted over in the desk's colour around them.
std::shared_ptr<Scene> empty(const Scene& base)
{
    auto scene = std::make_shared<Scene>();
    scene->rgb = base.rgb.clone();
    scene->mark = base.mark;
    scene->page = base.page;
    std::vector<cv::Point> poly;
    for (const cv::Point2f& p : base.page)
        poly.emplace_back(int(p.x), int(p.y));
    cv::Mat page(base.rgb.size(), CV_8U, cv::Scalar(0));
    cv::fillConvexPoly(page, poly, cv::Scalar(255));
    const int grow = std::max(3, base.rgb.cols / 40);
    cv::Mat covered;
    cv::dilate(page, covered, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * grow + 1, 2 * grow + 1)));
    cv::Mat around;
    cv::dilate(covered, around, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * grow + 1, 2 * grow + 1)));
    around -= covered;
    scene->rgb.setTo(cv::mean(base.rgb, around), covered);
    return scene;
}

} // namespace

std::shared_ptr<const Scene> SceneVariant::make(const Scene& base, const SceneView& view)
{
    if (view.kind == SceneView::Empty)
        return empty(base);
    // Page 1 is the usual one; every other lies a little turned and shifted, differently
    // for each number.
    const int n = view.page - 1;
    double degrees = n == 0 ? 0.0 : double((n * 7) % 11 - 5) + (n % 2 ? 2.5 : -2.5);
    double dx = n == 0 ? 0.0 : ((n * 13) % 9 - 4) / 100.0;
    double dy = n == 0 ? 0.0 : ((n * 5) % 7 - 3) / 100.0;
    if (view.kind == SceneView::Moving) {
        // Being put down: a few places around the resting one, one per frame.
        static const double shifts[movingSteps][2]
            = { { 0.05, 0.03 }, { -0.04, 0.05 }, { 0.03, -0.05 }, { -0.05, -0.02 } };
        const int s = ((view.step % movingSteps) + movingSteps) % movingSteps;
        dx += shifts[s][0];
        dy += shifts[s][1];
        degrees += s - 1.5;
    }
    if (degrees == 0.0 && dx == 0.0 && dy == 0.0) {
        auto same = std::make_shared<Scene>(base);
        return same;
    }
    return moved(base, degrees, dx, dy);
}

} // namespace lensel
