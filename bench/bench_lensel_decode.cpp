// Scaled decoding of an 8 MP capture (presets 200, as the thumbnails ask), beside a
// full-size decode of the same file (target: at most a third of it).
#include "lensel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int32_t ignoreFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

// One real 3264x2448 capture from the virtual camera, as JPEG bytes.
const std::vector<unsigned char>& capture()
{
    static const std::vector<unsigned char> bytes = [] {
        setenv("LENSEL_CAMERAS", "Bench Camera", 1);
        Cam_Init();
        Cam_SetCameraResolution(0, 3264, 2448);
        Cam_CameraCaptureStart(0, ignoreFrame);
        std::string dir = "/tmp/bench-lensel-XXXXXX";
        std::vector<unsigned char> out;
        if (mkdtemp(dir.data())) {
            const std::string path = dir + "/capture.jpg";
            IMAGEPARAM p;
            std::memset(static_cast<void*>(&p), 0, sizeof p);
            if (Cam_CameraCaptureFile(0, path.c_str(), p) == CAM_OK) {
                std::ifstream in(path, std::ios::binary);
                out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            unlink(path.c_str());
            rmdir(dir.c_str());
        }
        Cam_CameraCaptureStop();
        return out;
    }();
    return bytes;
}

void decode(benchmark::State& state, int64_t preset)
{
    const std::vector<unsigned char>& jpeg = capture();
    if (jpeg.empty()) {
        state.SkipWithError("no capture");
        return;
    }
    int64_t w = 0, h = 0;
    for (auto _ : state) {
        w = preset ? preset : 3264;
        h = preset ? preset : 2448;
        unsigned char* pixels = nullptr;
        if (Cam_readBufFromJpegBuf(jpeg.data(), int64_t(jpeg.size()), &w, &h, &pixels) != CAM_OK)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}

void BM_ScaledDecodePresets200(benchmark::State& state)
{
    decode(state, 200);
}
void BM_FullSizeDecode(benchmark::State& state)
{
    decode(state, 0);
}
BENCHMARK(BM_ScaledDecodePresets200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSizeDecode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
