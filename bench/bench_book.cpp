// A book capture at 3264x2448 (the open book found, cut at its gutter, both pages
// flattened, both written as JPEG) beside the plain still of the same frame written as
// JPEG, in the same run: on one core (target: the book capture within 600 ms) and on
// the threads OpenCV has. And the live picture's outline in book mode (the spread's,
// with the gutter) beside the page's, drawn into a 3264x2448 frame.
#include "benchmain.h"
#include "imagewriter.h"
#include "liveoutline.h"
#include "scenerenderer.h"
#include "stillprocessor.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3264;
constexpr int kHeight = 2448;

// The benchmark runs in a folder of its own (bench::runInOwnFolder): files go there.
const std::vector<std::string> kPages { "left.jpg", "right.jpg" };
const std::string kPlain = "plain.jpg";

const cv::Mat& frame()
{
    static const cv::Mat rgb = lensel::SceneRenderer::render({ kWidth, kHeight }, lensel::SceneKind::OpenBook)->rgb;
    return rgb;
}

// state.range(0): OpenCV's threads, 1 for one core (0 leaves OpenCV's own count).
class Threads
{
public:
    explicit Threads(int64_t count)
        : m_before(cv::getNumThreads())
    {
        if (count > 0)
            cv::setNumThreads(int(count));
    }
    ~Threads() { cv::setNumThreads(m_before); }

private:
    int m_before;
};

void BM_BookCaptureTwoJpegs(benchmark::State& state)
{
    const Threads threads(state.range(0));
    lensel::StillOptions options;
    options.book = true;
    options.removeFingers = true;
    for (auto _ : state) {
        const std::vector<cv::Mat> pages = lensel::StillProcessor::pages(frame(), options);
        if (pages.size() != 2) {
            state.SkipWithError("the open book did not give two pages");
            break;
        }
        if (lensel::ImageWriter::writeAll(kPages, pages) != 0) {
            state.SkipWithError("cannot write");
            break;
        }
    }
}
BENCHMARK(BM_BookCaptureTwoJpegs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain still of the same frame: the whole picture as one JPEG.
void BM_PlainStillJpeg(benchmark::State& state)
{
    const Threads threads(state.range(0));
    const lensel::StillOptions options;
    for (auto _ : state) {
        if (lensel::ImageWriter::write(kPlain, lensel::StillProcessor::process(frame(), options)) != 0) {
            state.SkipWithError("cannot write");
            break;
        }
    }
}
BENCHMARK(BM_PlainStillJpeg)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The live picture's outline drawn into a frame, as the frame thread does on every frame:
// the page's, and in book mode the spread's with its gutter.
void drawOutline(benchmark::State& state, bool gutter)
{
    const auto scene = lensel::SceneRenderer::render({ kWidth, kHeight }, lensel::SceneKind::OpenBook);
    cv::Mat frame = scene->rgb.clone();
    const lensel::PageQuad quad { scene->page[0], scene->page[1], scene->page[2], scene->page[3] };
    for (auto _ : state) {
        lensel::LiveOutline::draw(frame, quad, gutter ? &scene->gutter : nullptr);
        benchmark::DoNotOptimize(frame.data);
    }
}
void BM_PageOutline(benchmark::State& state)
{
    drawOutline(state, false);
}
BENCHMARK(BM_PageOutline)->Unit(benchmark::kMicrosecond)->UseRealTime();
void BM_BookOutline(benchmark::State& state)
{
    drawOutline(state, true);
}
BENCHMARK(BM_BookOutline)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    int status = 0;
    if (bench::runInOwnFolder(argc, argv, &status))
        return status;
    return bench::runBenchmarks(argc, argv,
                                { { "BM_BookCaptureTwoJpegs/1", "BM_PlainStillJpeg/1",
                                    "book capture / plain still, one core (target: the book capture <= 600 ms)" },
                                  { "BM_BookCaptureTwoJpegs/0", "BM_PlainStillJpeg/0", "on OpenCV's threads" },
                                  { "BM_BookOutline", "BM_PageOutline",
                                    "the live picture's spread outline and gutter / the page outline, per frame" } });
}
