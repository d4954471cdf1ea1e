// What a virtual camera costs by itself: the process's CPU share while the SDK streams
// LENSEL_CAMERAS's first camera at its size to a callback that does nothing, so that a
// program's CPU share on the same camera can be told apart from the camera's.
// Usage: bench_cameracost WIDTH HEIGHT SECONDS [AUTOCROP]; prints one JSON line.
#include "lensel.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

namespace {

std::atomic<long> g_frames { 0 };

int32_t countFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    ++g_frames;
    return 0;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT SECONDS [AUTOCROP]\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    Cam_Init();
    Cam_SetAutoCrop(argc > 4 ? std::atoi(argv[4]) : 0);
    Cam_SetCameraResolution(0, width, height);
    Cam_SetCameraFormat(0, 0);
    if (Cam_CameraCaptureStart(0, countFrame) != CAM_OK) {
        std::fprintf(stderr, "the camera does not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the first frames make the scene
    const long frames = g_frames;
    const double cpu = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = cpuSeconds() - cpu;
    const long counted = g_frames - frames;
    Cam_CameraCaptureStop();
    std::printf("{\"cpu_share\": %.4f, \"fps\": %.2f, \"ms_per_frame\": %.3f}\n", used / wall, double(counted) / wall,
                counted ? used * 1e3 / double(counted) : 0.0);
    return 0;
}
