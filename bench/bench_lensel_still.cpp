// A 3264x2448 JPEG still with auto-crop and a quarter turn:
//  - the still's own work (page detection, crop and turn, JPEG encode, the file written
//    and renamed into place) on the camera's picture handed in directly;
//  - the same still through the C interface from a 120 fps virtual camera, which waits
//    for a frame newer than the call (at most one interval, counter frame_ms);
//  - the floor: a plain TurboJPEG encode of the still's own pixels at the same quality,
//    written to a file. The still cannot write those pixels faster than that.
// Run: build/bench/bench_lensel_still (the table is printed at the end)
#include "benchmain.h"
#include "imagewriter.h"
#include "jpegencoder.h"
#include "lensel.h"
#include "scenerenderer.h"
#include "stillprocessor.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3264;
constexpr int kHeight = 2448;
constexpr int kFps = 120;

int32_t ignoreFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

// The benchmark runs in a folder of its own (bench::runInOwnFolder): files go there.
std::string stillPath()
{
    return "still.jpg";
}

const cv::Mat& cameraPicture()
{
    static const cv::Mat rgb = lensel::SceneRenderer::render({ kWidth, kHeight })->rgb;
    return rgb;
}

lensel::StillOptions cropAndQuarterTurn()
{
    lensel::StillOptions options;
    options.crop = true;
    options.quarterTurns = 1;
    return options;
}

void BM_StillWork(benchmark::State& state)
{
    const cv::Mat& picture = cameraPicture();
    cv::Mat still;
    for (auto _ : state) {
        still = lensel::StillProcessor::process(picture, cropAndQuarterTurn());
        if (lensel::ImageWriter::write(stillPath(), still) != CAM_OK)
            state.SkipWithError("write failed");
    }
    state.counters["width"] = still.cols;
    state.counters["height"] = still.rows;
}
BENCHMARK(BM_StillWork)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StillThroughSdk(benchmark::State& state)
{
    setenv("LENSEL_CAMERAS", ("Bench Camera:fps=" + std::to_string(kFps)).c_str(), 1);
    Cam_Init();
    Cam_SetCameraResolution(0, kWidth, kHeight);
    Cam_SetCameraFormat(0, 0);
    Cam_CameraCaptureStart(0, ignoreFrame);
    IMAGEPARAM p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.nCropType = 1;
    p.nRotate = 90;
    for (auto _ : state) {
        if (Cam_CameraCaptureFile(0, stillPath().c_str(), p) != CAM_OK)
            state.SkipWithError("capture failed");
    }
    Cam_CameraCaptureStop();
    state.counters["frame_ms"] = 1000.0 / kFps;
}
BENCHMARK(BM_StillThroughSdk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The still's own pixels, encoded plainly (no restart markers) and written.
void BM_PlainEncodeOfTheStill(benchmark::State& state)
{
    const cv::Mat still = lensel::StillProcessor::process(cameraPicture(), cropAndQuarterTurn());
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {
        if (tjCompress2(tj, still.data, still.cols, int(still.step), still.rows, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                        lensel::JpegEncoder::quality, 0)
            != 0) {
            state.SkipWithError("encode failed");
            break;
        }
        FILE* f = std::fopen("plain.jpg", "wb");
        if (!f || std::fwrite(jpeg, 1, size, f) != size)
            state.SkipWithError("write failed");
        if (f)
            std::fclose(f);
    }
    tjFree(jpeg);
    tjDestroy(tj);
    state.counters["width"] = still.cols;
    state.counters["height"] = still.rows;
}
BENCHMARK(BM_PlainEncodeOfTheStill)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::benchmarkMain(
        argc, argv,
        { { "BM_StillWork", "BM_PlainEncodeOfTheStill", "still's work / plain encode of its pixels (target <= 2)" },
          { "BM_StillThroughSdk", "BM_PlainEncodeOfTheStill", "with the wait for a 120 fps frame" } });
}
