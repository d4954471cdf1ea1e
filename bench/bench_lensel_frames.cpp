// Frame delivery at 3264x2448: the library's own CPU time per frame (its frame thread's
// time between two callbacks, the callback itself excluded), beside a plain memcpy of
// one frame. The callback copies each frame out, as a program does, and times that copy
// too: the same thread, the same frames, the same load, interleaved frame by frame.
#include "benchmain.h"
#include "lensel.h"
#include "lenselbook.h"
#include "sdk.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 3264;
constexpr int kHeight = 2448;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::mutex g_mutex;
std::vector<double> g_costs; // library CPU seconds per frame
std::vector<double> g_copies; // CPU seconds of the callback's copy of each frame
std::vector<unsigned char> g_copy; // where the callback copies the frame to
double g_lastLeave = -1;
std::atomic<int> g_frames { 0 };

int32_t onFrame(void* data, int32_t size, int32_t, int32_t, int32_t)
{
    const double enter = threadCpuSeconds();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_lastLeave >= 0)
        g_costs.push_back(enter - g_lastLeave);
    g_copy.resize(size_t(size));
    const double copyStart = threadCpuSeconds();
    std::memcpy(g_copy.data(), data, size_t(size));
    benchmark::ClobberMemory();
    g_copies.push_back(threadCpuSeconds() - copyStart);
    ++g_frames;
    g_lastLeave = threadCpuSeconds();
    return 0;
}

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// state.range(0): 0 auto-crop off, 1 on; on an open book, 2 auto-crop on, 3 book mode on
// (the spread's outline and its gutter).
void BM_FrameDelivery(benchmark::State& state)
{
    const bool book = state.range(0) >= 2;
    setenv("LENSEL_CAMERAS", book ? "Bench Camera:fps=30,scene=book" : "Bench Camera:fps=30", 1);
    lensel::Sdk::instance().reload();
    Cam_Init();
    Cam_SetAutoCrop(int32_t(state.range(0) == 1 || state.range(0) == 2));
    Cam_SetBookMode(int32_t(state.range(0) == 3));
    Cam_SetCameraResolution(0, kWidth, kHeight);
    Cam_SetCameraFormat(0, 0);
    std::vector<double> costs, copies;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_costs.clear();
            g_copies.clear();
            g_lastLeave = -1;
        }
        g_frames = 0;
        Cam_CameraCaptureStart(0, onFrame);
        while (g_frames < 12)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Cam_CameraCaptureStop();
        std::lock_guard<std::mutex> lock(g_mutex);
        state.SetIterationTime(mean(g_costs));
        costs.insert(costs.end(), g_costs.begin(), g_costs.end());
        copies.insert(copies.end(), g_copies.begin(), g_copies.end());
    }
    state.counters["copy_ms"] = mean(copies) * 1e3;
    state.counters["x_copy"] = mean(copies) > 0 ? mean(costs) / mean(copies) : 0;
    Cam_SetAutoCrop(0);
    Cam_SetBookMode(0);
    const char* const labels[] = { "auto-crop off", "auto-crop on: outline found off the frame thread",
                                   "an open book, auto-crop on", "an open book, book mode on: gutter as well" };
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_FrameDelivery)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MemcpyOneFrame(benchmark::State& state)
{
    const size_t bytes = size_t(kWidth) * kHeight * 3;
    std::vector<unsigned char> src(bytes, 0x5a), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyOneFrame)->Unit(benchmark::kMillisecond);

// The same copy at a camera's pace, one frame every 33 ms with the thread asleep in
// between, as the frame thread runs: its caches and clock are not those of a hot loop.
void BM_MemcpyOneFrameAtFrameRate(benchmark::State& state)
{
    const size_t bytes = size_t(kWidth) * kHeight * 3;
    std::vector<unsigned char> src(bytes, 0x5a), dst(bytes, 0);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
        const double start = threadCpuSeconds();
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(threadCpuSeconds() - start);
    }
}
BENCHMARK(BM_MemcpyOneFrameAtFrameRate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    return bench::benchmarkMain(
        argc, argv,
        { { "BM_FrameDelivery/0", "BM_FrameDelivery/0:copy_ms",
            "library per frame / memcpy of it, same thread (crop off)" },
          { "BM_FrameDelivery/1", "BM_FrameDelivery/1:copy_ms", "the same, crop on" },
          { "BM_FrameDelivery/3", "BM_FrameDelivery/2",
            "an open book: book mode's outline and gutter / auto-crop's outline (target <= 1)" },
          { "BM_FrameDelivery/0", "BM_MemcpyOneFrameAtFrameRate", "library per frame / memcpy at a camera's pace" } });
}
