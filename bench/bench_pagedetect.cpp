// Page detection of a 1600x1200 picture on one core (OpenCV's own threads off): the
// still's whole detection (reduced copy, candidates, judging, refinement on the full
// picture) beside a plain Canny + approxPolyDP pass on the same picture, and the reduced
// copy alone that the live outline takes from the frame thread. Pictures are our own
// scenes: the light desk (the page little lighter than the desk), a hand on the page, and
// an open book (a spread, with its gutter looked for).
#include "pagedetector.h"
#include "scenerenderer.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

const cv::Mat& picture(int kind)
{
    static const cv::Mat light = lensel::SceneRenderer::render({ 1600, 1200 }, lensel::SceneKind::LightDesk)->rgb;
    static const cv::Mat hand = lensel::SceneRenderer::render({ 1600, 1200 }, lensel::SceneKind::Hand)->rgb;
    static const cv::Mat book = lensel::SceneRenderer::render({ 1600, 1200 }, lensel::SceneKind::OpenBook)->rgb;
    return kind == 0 ? light : (kind == 1 ? hand : book);
}

const char* label(int kind)
{
    return kind == 0 ? "light desk" : (kind == 1 ? "hand on the page" : "open book");
}

void BM_PageDetector(benchmark::State& state)
{
    const cv::Mat& rgb = picture(int(state.range(0)));
    bool found = false, spread = false;
    for (auto _ : state) {
        const auto page = lensel::PageDetector::detect(rgb);
        found = page.has_value();
        spread = page && page->kind == lensel::PageKind::Spread;
        benchmark::DoNotOptimize(page);
    }
    state.SetLabel(std::string(label(int(state.range(0))))
                   + (spread      ? ", spread found"
                          : found ? ", page found"
                                  : ", no page"));
}
BENCHMARK(BM_PageDetector)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The textbook detector: gray, 5x5 blur, Canny 75/200, dilate, the largest convex 4-gon
// from approxPolyDP (2% of the perimeter) covering 5% of the picture.
void BM_CannyApproxPolyReference(benchmark::State& state)
{
    const cv::Mat& rgb = picture(int(state.range(0)));
    for (auto _ : state) {
        cv::Mat gray, edges;
        cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
        cv::GaussianBlur(gray, gray, cv::Size(5, 5), 0);
        cv::Canny(gray, edges, 75, 200);
        cv::dilate(edges, edges, cv::Mat());
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
        double best = 0.05 * double(rgb.total());
        std::vector<cv::Point> quad, poly;
        for (const auto& c : contours) {
            cv::approxPolyDP(c, poly, 0.02 * cv::arcLength(c, true), true);
            const double area = poly.size() == 4 ? cv::contourArea(poly) : 0;
            if (area > best && cv::isContourConvex(poly)) {
                best = area;
                quad = poly;
            }
        }
        benchmark::DoNotOptimize(quad);
    }
    state.SetLabel(label(int(state.range(0))));
}
BENCHMARK(BM_CannyApproxPolyReference)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What the frame thread spends on the live outline when it hands over a frame.
void BM_ReducedCopyOfAFullFrame(benchmark::State& state)
{
    const cv::Mat frame = lensel::SceneRenderer::render({ 3264, 2448 }, lensel::SceneKind::Desk)->rgb;
    for (auto _ : state)
        benchmark::DoNotOptimize(lensel::PageDetector::reduce(frame));
}
BENCHMARK(BM_ReducedCopyOfAFullFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(0); // one core: OpenCV's loops run on the calling thread
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
