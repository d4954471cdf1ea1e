// A real camera's preview path: one 8 MP MJPEG frame decoded to R, G, B by the V4L2
// frame converter (libjpeg, judging every warning), beside a plain TurboJPEG decode of
// the same bytes; one 1080p
// YUYV frame converted, beside a plain memcpy of the resulting R, G, B frame.
#include "benchmain.h"
#include "scenerenderer.h"
#include "v4l2frameconverter.h"

#include <benchmark/benchmark.h>
#include <linux/videodev2.h>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include <cstring>
#include <vector>

using lensel::Resolution;
using lensel::V4l2FrameConverter;

namespace {

const Resolution kFull { 3264, 2448 };
const Resolution kHd { 1920, 1080 };

// The desk scene as a camera would send it: JPEG, 4:2:2, quality 85.
const std::vector<uint8_t>& mjpegFrame()
{
    // Encoded once, on the first call. Both MJPEG benchmarks fetch the bytes before their loops,
    // so rendering and encoding stay out of the timing and both decode identical input.
    static const std::vector<uint8_t> bytes = [] {
        const cv::Mat rgb = lensel::SceneRenderer::render(kFull)->rgb;
        tjhandle tj = tjInitCompress();
        // With a null pointer and size 0 TurboJPEG allocates the output itself, which is why it
        // goes back through tjFree once copied.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, rgb.data, rgb.cols, int(rgb.step), rgb.rows, TJPF_RGB, &out, &size, TJSAMP_422, 85, 0);
        std::vector<uint8_t> b(out, out + size);
        tjFree(out);
        tjDestroy(tj);
        return b;
    }();
    return bytes;
}

// Packs the scene as YUYV, where two neighbouring pixels share four bytes: 1920 * 1080 * 2 =
// 4,147,200 bytes for the frame.
const std::vector<uint8_t>& yuyvFrame()
{
    static const std::vector<uint8_t> bytes = [] {
        const cv::Mat rgb = lensel::SceneRenderer::render(kHd)->rgb;
        cv::Mat yuv;
        cv::cvtColor(rgb, yuv, cv::COLOR_RGB2YUV);
        std::vector<uint8_t> b;
        b.reserve(size_t(kHd.width) * kHd.height * 2);
        for (int y = 0; y < yuv.rows; ++y) {
            // Steps by pixel pairs and reads x + 1, so the width must be even, as 1920 is.
            for (int x = 0; x < yuv.cols; x += 2) {
                const cv::Vec3b a = yuv.at<cv::Vec3b>(y, x), c = yuv.at<cv::Vec3b>(y, x + 1);
                // Byte order Y0 U Y1 V: each pixel keeps its own luma and the pair gets the mean
                // chroma. U values 100 and 103 give 101; the sum is formed as int, so 200 + 250
                // does not wrap before halving.
                b.insert(b.end(), { a[0], uint8_t((a[1] + c[1]) / 2), c[0], uint8_t((a[2] + c[2]) / 2) });
            }
        }
        return b;
    }();
    return bytes;
}

void BM_ConverterMjpeg8MP(benchmark::State& state)
{
    const auto& bytes = mjpegFrame();
    // Points into the static vector, which is not modified once built, so one descriptor serves
    // all iterations.
    V4l2FrameConverter::Frame f { bytes.data(), bytes.size(), V4L2_PIX_FMT_MJPEG, kFull.width, kFull.height, 0 };
    cv::Mat rgb;
    for (auto _ : state) {
        // A refusal marks the run as failed, and the table reporter skips failed runs, so a quick
        // refusal cannot pass for a fast conversion.
        if (!V4l2FrameConverter::convert(f, rgb))
            state.SkipWithError("frame refused");
        benchmark::DoNotOptimize(rgb.data);
    }
}
BENCHMARK(BM_ConverterMjpeg8MP)->Unit(benchmark::kMillisecond);

// Handle and output buffer are made before the loop, and the header is not parsed separately since
// the size is known: the decode alone is timed.
void BM_PlainTurboJpegDecode8MP(benchmark::State& state)
{
    const auto& bytes = mjpegFrame();
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> rgb(size_t(kFull.width) * kFull.height * 3);
    for (auto _ : state) {
        // A pitch of 0 means rows without padding, width * 3 bytes each, which is what the buffer
        // is sized for.
        tjDecompress2(tj, bytes.data(), bytes.size(), rgb.data(), kFull.width, 0, kFull.height, TJPF_RGB, 0);
        benchmark::DoNotOptimize(rgb.data());
    }
    tjDestroy(tj);
}
BENCHMARK(BM_PlainTurboJpegDecode8MP)->Unit(benchmark::kMillisecond);

void BM_ConverterYuyv1080p(benchmark::State& state)
{
    const auto& bytes = yuyvFrame();
    V4l2FrameConverter::Frame f { bytes.data(), bytes.size(), V4L2_PIX_FMT_YUYV, kHd.width, kHd.height, 0 };
    cv::Mat rgb;
    for (auto _ : state) {
        if (!V4l2FrameConverter::convert(f, rgb))
            state.SkipWithError("frame refused");
        benchmark::DoNotOptimize(rgb.data);
    }
}
BENCHMARK(BM_ConverterYuyv1080p)->Unit(benchmark::kMillisecond);

void BM_PlainMemcpyRgb1080p(benchmark::State& state)
{
    // Both vectors are written on construction, so the first timed copy does not pay for bringing
    // in fresh pages. Each holds 1920 * 1080 * 3 = 6,220,800 bytes.
    std::vector<uint8_t> from(size_t(kHd.width) * kHd.height * 3, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainMemcpyRgb1080p)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::benchmarkMain(
        argc, argv,
        { { "BM_ConverterMjpeg8MP", "BM_PlainTurboJpegDecode8MP", "MJPEG decode / TurboJPEG (target 1.0)" },
          { "BM_ConverterYuyv1080p", "BM_PlainMemcpyRgb1080p", "YUYV to RGB / memcpy of the RGB frame" } });
}
