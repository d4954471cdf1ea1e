// A camera that is unplugged in the middle of a stream (vanish=N): exactly N frames,
// then nothing, and every later start or still on it fails with CAM_ERR_IO while the
// other cameras keep working.
#include "sdktest.h"

#include "cameraconfig.h"
#include "cause.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The callback adds to it while the test thread polls it, so it is atomic; returning 0 from the
// callback goes with a stream that runs on.
std::atomic<int> g_frames { 0 };
int32_t onFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    ++g_frames;
    return 0;
}

// Waits until the counter has not moved for a while (the stream has ended), up to a
// generous limit; gives the final count.
int settledCount(const std::atomic<int>& counter)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    // No count is ever -1, so the first pass can't match: a result takes at least two equal
    // readings, 300 ms apart.
    int last = -1;
    while (std::chrono::steady_clock::now() < until) {
        const int now = counter.load();
        if (now == last)
            return now;
        last = now;
        // The pause has to be longer than the gap between frames, or a running stream would pass
        // for an ended one: at the slowest rate used here, 10 fps, a frame is due every 100 ms, so
        // about three fall between readings.
        std::this_thread::sleep_for(300ms);
    }
    // Still moving at the limit: -1 equals no expected count, so the caller's check fails.
    return -1;
}

class Vanish : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Device 0 ends after five frames, about 83 ms at 60 fps; device 1 has no limit.
        sdktest::useCameras("Gone:vanish=5,fps=60,res=320x240;Stays:fps=60,res=320x240");
        g_frames = 0;
    }
    // Runs after a failed ASSERT too, so a stream left open by one test doesn't count into the
    // next one's g_frames.
    void TearDown() override { Cam_CameraCaptureStop(); }
    sdktest::TempDir dir;
};

TEST_F(Vanish, ParsesTheFrameCount)
{
    struct Case
    {
        const char* text;
        int64_t frames;
    };
    // A value that is zero, negative, not a number or missing gives 0, the same as no option at
    // all.
    const Case cases[] = { { "A:vanish=7", 7 },
                           { "A:vanish=1", 1 },
                           { "A: vanish = 30 ", 0 },
                           { "A:vanish=0", 0 },
                           { "A:vanish=-3", 0 },
                           { "A:vanish=x", 0 },
                           { "A:vanish=", 0 },
                           { "A", 0 },
                           { "A:fps=5,vanish=12,busy", 12 },
                           { "A:vanish=999999999", 999999999 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto specs = lensel::CameraConfig::parse(c.text);
        // A bad value costs the camera only the option, not its entry; specs[0] below relies on
        // that.
        ASSERT_EQ(specs.size(), 1u);
        // "vanish = 30" has blanks inside the option name: not our option.
        EXPECT_EQ(specs[0].vanishAfter, c.frames);
    }
}

TEST_F(Vanish, FramesStopAfterTheCountAndTheCameraStaysGone)
{
    ASSERT_EQ(Cam_SetCameraResolution(0, 320, 240), CAM_OK);
    ASSERT_EQ(Cam_SetCameraFormat(0, 0), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    EXPECT_EQ(settledCount(g_frames), 5);

    // The device is still listed, but nothing works on it any more.
    int64_t count = 0;
    EXPECT_EQ(Cam_GetDevCount(&count), CAM_OK);
    EXPECT_EQ(count, 2);
    IMAGEPARAM param = sdktest::zeroParam();
    // Asked before the stop, while the vanished camera is still the one started.
    EXPECT_EQ(Cam_CameraCaptureFile(0, dir.file("a.jpg").c_str(), param), CAM_ERR_IO);
    EXPECT_EQ(lensel::Cause::current().code, ENODEV) << "the cause goes with the status";
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.jpg")));
    EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    EXPECT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_ERR_IO);
    EXPECT_EQ(lensel::Cause::current().code, ENODEV);
    // Twelve frame periods at 60 fps: a start that failed but streamed anyway would push the count
    // past 5.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(g_frames.load(), 5);
    // Stricter than the check on a.jpg: a partial file under another name would fail here.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Vanish, TheOtherCameraStillStreamsAndCaptures)
{
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    ASSERT_EQ(settledCount(g_frames), 5);

    // Camera 0 has given its last frame, so from here the count is camera 1's alone.
    g_frames = 0;
    ASSERT_EQ(Cam_SetCameraResolution(1, 320, 240), CAM_OK);
    ASSERT_EQ(Cam_SetCameraFormat(1, 0), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(1, onFrame), CAM_OK);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (g_frames.load() < 20 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    // Well past 5, so camera 0's limit has not carried over.
    EXPECT_GE(g_frames.load(), 20);
    IMAGEPARAM param = sdktest::zeroParam();
    // The first argument is 0 although camera 1 streams; success shows the still does not depend
    // on the vanished camera.
    EXPECT_EQ(Cam_CameraCaptureFile(0, dir.file("b.png").c_str(), param), CAM_OK);
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.png")));
}

TEST_F(Vanish, StillsWorkUntilItVanishes)
{
    // Replaces the fixture's cameras. Forty frames at 10 fps last about 4 s, which leaves time for
    // a still after the first frame.
    sdktest::useCameras("Slow:vanish=40,fps=10,res=320x240");
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (g_frames.load() < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    IMAGEPARAM param = sdktest::zeroParam();
    EXPECT_EQ(Cam_CameraCaptureFile(0, dir.file("c.bmp").c_str(), param), CAM_OK);
    // The still in between takes no frame from the callback: all 40 arrive.
    EXPECT_EQ(settledCount(g_frames), 40);
    EXPECT_EQ(Cam_CameraCaptureFile(0, dir.file("d.bmp").c_str(), param), CAM_ERR_IO);
    EXPECT_TRUE(std::filesystem::exists(dir.file("c.bmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("d.bmp")));
}

} // namespace
