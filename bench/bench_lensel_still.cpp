// A 3264x2448 JPEG still with crop and a quarter turn, beside a plain OpenCV JPEG encode
// of the same picture (target: at most twice that encode).
#include "lensel.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 3264;
constexpr int kHeight = 2448;

int32_t ignoreFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

struct Folder
{
    std::string path;
    Folder()
    {
        std::string templ = "/tmp/bench-lensel-XXXXXX";
        if (mkdtemp(templ.data()))
            path = templ;
    }
    ~Folder()
    {
        if (!path.empty()) {
            unlink((path + "/still.jpg").c_str());
            unlink((path + "/whole.png").c_str());
            rmdir(path.c_str());
        }
    }
};

void startCamera()
{
    setenv("LENSEL_CAMERAS", "Bench Camera", 1);
    Cam_Init();
    Cam_SetCameraResolution(0, kWidth, kHeight);
    Cam_SetCameraFormat(0, 0);
    Cam_CameraCaptureStart(0, ignoreFrame);
}

void BM_StillCropQuarterTurnJpeg(benchmark::State& state)
{
    Folder folder;
    startCamera();
    IMAGEPARAM p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.nCropType = 1;
    p.nRotate = 90;
    const std::string path = folder.path + "/still.jpg";
    for (auto _ : state) {
        if (Cam_CameraCaptureFile(0, path.c_str(), p) != CAM_OK)
            state.SkipWithError("capture failed");
    }
    Cam_CameraCaptureStop();
}
BENCHMARK(BM_StillCropQuarterTurnJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same camera picture, uncropped, encoded by OpenCV in memory.
void BM_OpenCvJpegEncode(benchmark::State& state)
{
    Folder folder;
    startCamera();
    IMAGEPARAM p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    const std::string path = folder.path + "/whole.png";
    Cam_CameraCaptureFile(0, path.c_str(), p);
    Cam_CameraCaptureStop();
    const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (bgr.size() != cv::Size(kWidth, kHeight)) {
        state.SkipWithError("no picture");
        return;
    }
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        cv::imencode(".jpg", bgr, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_OpenCvJpegEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
