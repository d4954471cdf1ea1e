// Scaled decoding of an 8 MP capture (presets 200, as the thumbnails ask), beside a
// full-size decode of the same file (target: at most a third of it). The scaled decode
// runs in strips between the capture's restart markers; its one-thread form is shown
// too, and what the markers cost: file size, encode time, full-size decode time.
#include "benchmain.h"
#include "jpegencoder.h"
#include "lensel.h"
#include "stripdecoder.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

int32_t ignoreFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

// One real 3264x2448 capture from the virtual camera, as JPEG bytes.
const Bytes& capture()
{
    static const Bytes bytes = [] {
        setenv("LENSEL_CAMERAS", "Bench Camera", 1);
        Cam_Init();
        Cam_SetCameraResolution(0, 3264, 2448);
        Cam_CameraCaptureStart(0, ignoreFrame);
        std::string dir = "/tmp/bench-lensel-XXXXXX";
        Bytes out;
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

// The capture's pixels, to encode again with and without restart markers.
const cv::Mat& picture()
{
    static const cv::Mat rgb = [] {
        cv::Mat m;
        const Bytes& jpeg = capture();
        if (jpeg.empty())
            return m;
        m.create(2448, 3264, CV_8UC3);
        tjhandle tj = tjInitDecompress();
        if (tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), m.data, m.cols, int(m.step), m.rows,
                          TJPF_RGB, 0)
            != 0)
            m.release();
        tjDestroy(tj);
        return m;
    }();
    return rgb;
}

const Bytes& reencoded(int restartRows)
{
    static const Bytes plain = [] {
        Bytes b;
        if (!picture().empty())
            lensel::JpegEncoder::encode(picture(), b, 0);
        return b;
    }();
    static const Bytes marked = [] {
        Bytes b;
        if (!picture().empty())
            lensel::JpegEncoder::encode(picture(), b, 1);
        return b;
    }();
    return restartRows ? marked : plain;
}

void decode(benchmark::State& state, const Bytes& jpeg, int64_t preset)
{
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
    std::string label = std::to_string(w) + "x" + std::to_string(h);
    if (preset)
        label += ", up to " + std::to_string(lensel::StripDecoder::stripsFor(3264, 2448)) + " strips";
    state.SetLabel(label + ", " + std::to_string(jpeg.size()) + " bytes");
}

void BM_ScaledDecodePresets200(benchmark::State& state)
{
    decode(state, capture(), 200);
}
void BM_FullSizeDecode(benchmark::State& state)
{
    decode(state, capture(), 0);
}

// What the thumbnails had before the strips: one TurboJPEG decode at 1/8.
void BM_ScaledDecodeOneThread(benchmark::State& state)
{
    const Bytes& jpeg = capture();
    if (jpeg.empty()) {
        state.SkipWithError("no capture");
        return;
    }
    std::vector<unsigned char> pixels(408 * 306 * 3);
    tjhandle tj = tjInitDecompress();
    for (auto _ : state) {
        if (tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(), 408, 408 * 3, 306,
                          TJPF_RGB, 0)
            != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(tj);
    state.SetLabel("408x306");
}

// The still's JPEG encode with no restart markers (0) and with one per MCU row (1).
void BM_EncodeStill(benchmark::State& state)
{
    if (picture().empty()) {
        state.SkipWithError("no capture");
        return;
    }
    Bytes bytes;
    for (auto _ : state) {
        if (!lensel::JpegEncoder::encode(picture(), bytes, int(state.range(0))))
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(bytes.size());
}

// The same picture decoded at full size, without restart markers (0) and with (1).
void BM_FullSizeDecodeRestartRows(benchmark::State& state)
{
    decode(state, reencoded(int(state.range(0))), 0);
}

BENCHMARK(BM_ScaledDecodePresets200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullSizeDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScaledDecodeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeStill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullSizeDecodeRestartRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::benchmarkMain(
        argc, argv,
        { { "BM_ScaledDecodePresets200", "BM_FullSizeDecode", "thumbnail decode / full-size decode (target <= 1/3)" },
          { "BM_ScaledDecodePresets200", "BM_ScaledDecodeOneThread", "strips / one plain 1/8 decode" },
          { "BM_EncodeStill/1", "BM_EncodeStill/0", "encode with restart markers / without" },
          { "BM_FullSizeDecodeRestartRows/1", "BM_FullSizeDecodeRestartRows/0",
            "full decode with markers / without" } });
}
