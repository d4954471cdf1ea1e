// Frame delivery: frames flow at the set size, stop means stopped, restarts are clean.
#include "inlineloops.h"
#include "liveoutline.h"
#include "sdktest.h"

#include <opencv2/core/utility.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::atomic<int> g_frames { 0 };
std::atomic<int> g_inside { 0 };
std::atomic<int> g_late { 0 };
std::atomic<bool> g_stopped { false };
std::atomic<int> g_badSize { 0 };
std::atomic<int> g_width { 0 };
std::atomic<int> g_height { 0 };
std::atomic<int> g_holdMicros { 0 };

std::mutex g_keepMutex;
std::vector<std::vector<unsigned char>> g_kept; // the first frames, whole
size_t g_keepCount = 0;

int32_t onFrame(void* data, int32_t size, int32_t w, int32_t h, int32_t)
{
    ++g_inside;
    if (g_stopped)
        ++g_late;
    if (size != w * h * 3 || !data)
        ++g_badSize;
    g_width = w;
    g_height = h;
    {
        std::lock_guard<std::mutex> lock(g_keepMutex);
        if (g_kept.size() < g_keepCount) {
            const auto* p = static_cast<const unsigned char*>(data);
            g_kept.emplace_back(p, p + size);
        }
    }
    if (const int hold = g_holdMicros.load())
        std::this_thread::sleep_for(std::chrono::microseconds(hold));
    ++g_frames;
    --g_inside;
    return 0;
}

std::atomic<int> g_otherFrames { 0 };
int32_t onOtherFrame(void*, int32_t, int32_t, int32_t, int32_t)
{
    ++g_otherFrames;
    return 0;
}

// Waits (up to a generous limit, not a speed check) until the counter reaches n.
bool waitFor(const std::atomic<int>& counter, int n)
{
    return sdktest::waitUntil([&] { return counter.load() >= n; }, 20s);
}

class Frames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sdktest::useCameras("Desk:res=640x480/320x240,fps=60;Locked:denied;Taken:busy");
        g_frames = g_inside = g_late = g_badSize = g_width = g_height = g_holdMicros = 0;
        g_otherFrames = 0;
        g_stopped = false;
        std::lock_guard<std::mutex> lock(g_keepMutex);
        g_kept.clear();
        g_keepCount = 0;
    }
    void TearDown() override
    {
        Cam_CameraCaptureStop();
        Cam_SetAutoCrop(0);
    }
    static void stop()
    {
        ASSERT_EQ(Cam_CameraCaptureStop(), CAM_OK);
        g_stopped = true;
        EXPECT_EQ(g_inside.load(), 0);
    }
};

TEST_F(Frames, FlowAtTheSetSizeAsPackedRgb)
{
    g_keepCount = 1;
    ASSERT_EQ(Cam_SetCameraResolution(0, 320, 240), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    ASSERT_TRUE(waitFor(g_frames, 5));
    stop();
    EXPECT_EQ(g_width.load(), 320);
    EXPECT_EQ(g_height.load(), 240);
    EXPECT_EQ(g_badSize.load(), 0);
    // The desk at the left edge is brown: red above green above blue, so R, G, B order.
    std::lock_guard<std::mutex> lock(g_keepMutex);
    ASSERT_EQ(g_kept.size(), 1u);
    const unsigned char* px = &g_kept[0][(120 * 320 + 10) * 3];
    EXPECT_GT(px[0], px[1]);
    EXPECT_GT(px[1], px[2]);
}

TEST_F(Frames, EveryFrameDiffersSoAFrozenPictureShows)
{
    g_keepCount = 3;
    ASSERT_EQ(Cam_SetCameraResolution(0, 320, 240), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    ASSERT_TRUE(waitFor(g_frames, 3));
    stop();
    std::lock_guard<std::mutex> lock(g_keepMutex);
    ASSERT_EQ(g_kept.size(), 3u);
    EXPECT_NE(g_kept[0], g_kept[1]);
    EXPECT_NE(g_kept[1], g_kept[2]);
}

TEST_F(Frames, NoCallbackAfterStopOverManyQuickRounds)
{
    ASSERT_EQ(Cam_SetCameraResolution(0, 320, 240), CAM_OK);
    g_holdMicros = 300; // callbacks that take a while widen any race
    for (int round = 0; round < 60; ++round) {
        g_stopped = false;
        const int before = g_frames.load();
        ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
        if (round % 3 == 0)
            ASSERT_TRUE(waitFor(g_frames, before + 1)); // else stop before or around the first frame
        else
            std::this_thread::sleep_for(std::chrono::microseconds(round * 97 % 5000));
        stop();
        if (round % 10 == 0) {
            const int after = g_frames.load();
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(g_frames.load(), after);
        }
    }
    EXPECT_EQ(g_late.load(), 0);
}

TEST_F(Frames, StopWithoutStreamAndTwiceIsHarmless)
{
    EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    ASSERT_TRUE(waitFor(g_frames, 1));
    stop();
    EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
}

TEST_F(Frames, StartAfterStartRestartsWithTheNewCallback)
{
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    ASSERT_TRUE(waitFor(g_frames, 2));
    ASSERT_EQ(Cam_CameraCaptureStart(0, onOtherFrame), CAM_OK);
    const int first = g_frames.load();
    ASSERT_TRUE(waitFor(g_otherFrames, 3));
    EXPECT_EQ(g_frames.load(), first);
    EXPECT_EQ(g_inside.load(), 0);
}

TEST_F(Frames, ResolutionChangeChangesTheFrameSize)
{
    ASSERT_EQ(Cam_SetCameraResolution(0, 640, 480), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    ASSERT_TRUE(waitFor(g_frames, 2));
    stop();
    EXPECT_EQ(g_width.load(), 640);
    EXPECT_EQ(g_height.load(), 480);

    g_stopped = false;
    g_width = g_height = 0;
    const int before = g_frames.load();
    ASSERT_EQ(Cam_SetCameraResolution(0, 320, 240), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    ASSERT_TRUE(waitFor(g_frames, before + 2));
    stop();
    EXPECT_EQ(g_width.load(), 320);
    EXPECT_EQ(g_height.load(), 240);
    EXPECT_EQ(g_badSize.load(), 0);
}

TEST_F(Frames, RefusedOrBusyCamerasGiveNoFrames)
{
    EXPECT_EQ(Cam_CameraCaptureStart(1, onFrame), CAM_ERR_IO);
    EXPECT_EQ(Cam_CameraCaptureStart(2, onFrame), CAM_ERR_IO);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_frames.load(), 0);
}

// Outline pixels: the preview's page outline is a pure green no scene pixel has.
int outlinePixels(const std::vector<unsigned char>& frame)
{
    int n = 0;
    for (size_t i = 0; i + 2 < frame.size(); i += 3) {
        if (frame[i + 1] > 200 && frame[i] < 40 && frame[i + 2] < 100)
            ++n;
    }
    return n;
}

std::atomic<int> g_outlined { 0 }; // frames that showed the outline
int32_t countOutlines(void* data, int32_t size, int32_t, int32_t, int32_t)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (outlinePixels(std::vector<unsigned char>(p, p + size)) > 1000)
        ++g_outlined;
    ++g_frames;
    return 0;
}

// While auto-crop is on, preview frames show the page's outline (its perimeter at this
// size is some 1500 pixels) from a frame or two after the start on; while off, none.
class Outline : public Frames, public ::testing::WithParamInterface<bool>
{
};

TEST_P(Outline, ShowsExactlyWhileAutoCropIsOn)
{
    const bool on = GetParam();
    g_outlined = 0;
    ASSERT_EQ(Cam_SetCameraResolution(0, 640, 480), CAM_OK);
    ASSERT_EQ(Cam_SetAutoCrop(on ? 1 : 0), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, countOutlines), CAM_OK);
    if (on) {
        EXPECT_TRUE(waitFor(g_outlined, 5)) << "the outline shows and stays";
    } else {
        ASSERT_TRUE(waitFor(g_frames, 10));
        EXPECT_EQ(g_outlined.load(), 0);
    }
    stop();
}

TEST_F(Frames, OutlineGoesWithAutoCrop)
{
    g_outlined = 0;
    ASSERT_EQ(Cam_SetCameraResolution(0, 640, 480), CAM_OK);
    ASSERT_EQ(Cam_SetAutoCrop(1), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, countOutlines), CAM_OK);
    ASSERT_TRUE(waitFor(g_outlined, 1));
    ASSERT_EQ(Cam_SetAutoCrop(0), CAM_OK);
    // A frame already past the switch may still carry it.
    ASSERT_TRUE(waitFor(g_frames, g_frames.load() + 2));
    const int shown = g_outlined.load();
    ASSERT_TRUE(waitFor(g_frames, g_frames.load() + 10));
    EXPECT_EQ(g_outlined.load(), shown);
    stop();
}

INSTANTIATE_TEST_SUITE_P(AutoCrop, Outline, ::testing::Bool());

// The virtual camera draws each frame into the last one: the outline drawn over a frame
// is gone from the next frames once it is off, and a still taken while it shows is the
// camera's picture without it.
TEST_F(Frames, StillWhileTheOutlineShowsHasNoneOfIt)
{
    g_outlined = 0;
    ASSERT_EQ(Cam_SetCameraResolution(0, 640, 480), CAM_OK);
    ASSERT_EQ(Cam_SetAutoCrop(1), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, countOutlines), CAM_OK);
    ASSERT_TRUE(waitFor(g_outlined, 3));
    sdktest::TempDir dir;
    const cv::Mat still = sdktest::captureStill(dir, "whole.png", sdktest::zeroParam());
    ASSERT_EQ(still.cols, 640);
    ASSERT_TRUE(still.isContinuous());
    EXPECT_EQ(outlinePixels(std::vector<unsigned char>(still.data, still.data + still.total() * 3)), 0);
    stop();
}

std::atomic<int64_t> g_fromInside { 1 };
std::atomic<int64_t> g_countFromInside { 1 };
int32_t callsBack(void*, int32_t, int32_t, int32_t, int32_t)
{
    int64_t n = 0;
    g_fromInside = Cam_CameraCaptureStop();
    g_countFromInside = Cam_GetDevCount(&n);
    ++g_otherFrames;
    return 0;
}

TEST_F(Frames, CallsFromInsideTheCallbackAreRefusedWithoutDeadlock)
{
    ASSERT_EQ(Cam_CameraCaptureStart(0, callsBack), CAM_OK);
    ASSERT_TRUE(waitFor(g_otherFrames, 2));
    EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    EXPECT_EQ(g_fromInside.load(), CAM_ERR_ORDER);
    EXPECT_EQ(g_countFromInside.load(), CAM_ERR_ORDER);
}

TEST_F(Frames, CallsFromOtherThreadsDuringStreaming)
{
    // The SDK's state is process-wide: a second thread listing devices and toggling
    // auto-crop while the GUI thread restarts the stream must not race.
    std::atomic<bool> done { false };
    std::thread lister([&] {
        while (!done) {
            int64_t n = 0;
            char name[256];
            Cam_GetDevCount(&n);
            Cam_GetDevName(0, name);
            Cam_SetAutoCrop(n % 2 == 0);
        }
    });
    for (int i = 0; i < 10; ++i) {
        g_stopped = false;
        ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
        std::this_thread::sleep_for(5ms);
        stop();
    }
    done = true;
    lister.join();
    EXPECT_EQ(g_late.load(), 0);
}

} // namespace

// The live outline's OpenCV loops stay on their own thread: on a machine with cores to
// spare the pool would take parts of them, and spin awake for more.
TEST(InlineLoops, KeepOpenCVsLoopsOnTheCallingThread)
{
    Cam_Init(); // the SDK's loop backend is in place
    std::mutex m;
    std::set<std::thread::id> inlined;
    {
        const lensel::InlineLoops here;
        cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range&) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> lock(m);
            inlined.insert(std::this_thread::get_id());
        });
    }
    ASSERT_EQ(inlined.size(), 1u);
    EXPECT_EQ(*inlined.begin(), std::this_thread::get_id());
    EXPECT_FALSE(lensel::InlineLoops::here()) << "only while one lives";
}

// The outline drawn straight into a frame: every side and the gutter are there at the
// band's width, nothing away from them changes, and the kept pixels put the frame back
// exactly, where the bands cross and where they run off the frame too.
TEST(LiveOutlineDraw, DrawsTheBandsAndPutsTheFrameBack)
{
    const cv::Size size(800, 600); // bands 2 pixels wide
    struct Case
    {
        const char* name;
        lensel::PageQuad quad;
        std::array<cv::Point2f, 2> gutter;
    };
    const Case cases[] = {
        { "upright", { { { 100, 80 }, { 700, 80 }, { 700, 520 }, { 100, 520 } } }, { { { 400, 80 }, { 400, 520 } } } },
        { "turned", { { { 150, 60 }, { 690, 110 }, { 640, 560 }, { 90, 500 } } }, { { { 420, 85 }, { 365, 530 } } } },
        { "off the frame",
          { { { -40, -30 }, { 850, 20 }, { 820, 640 }, { 10, 580 } } },
          { { { 405, -5 }, { 415, 610 } } } },
    };
    cv::Mat original(size, CV_8UC3);
    cv::randu(original, 0, 200); // never the outline's green
    const auto green = [](const cv::Mat& m, cv::Point2f p) {
        return m.at<cv::Vec3b>(cvRound(p.y), cvRound(p.x)) == cv::Vec3b(0, 230, 60);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat frame = original.clone();
        lensel::SavedPixels under;
        lensel::LiveOutline::draw(frame, c.quad, &c.gutter, &under);
        const cv::Rect inside({ 0, 0 }, size);
        for (size_t i = 0; i < 4; ++i) {
            const cv::Point2f middle = 0.5f * (c.quad[i] + c.quad[(i + 1) % 4]);
            if (inside.contains(cv::Point(cvRound(middle.x), cvRound(middle.y)))) {
                EXPECT_TRUE(green(frame, middle)) << "side " << i;
            }
        }
        const cv::Point2f g = 0.5f * (c.gutter[0] + c.gutter[1]);
        EXPECT_TRUE(green(frame, g)) << "gutter";
        // Across the gutter's middle row: the band and nothing more beside it.
        int across = 0;
        for (int x = int(g.x) - 10; x <= int(g.x) + 10; ++x)
            across += green(frame, { float(x), g.y }) ? 1 : 0;
        EXPECT_EQ(across, 2);
        // Away from every line, the frame is as it was.
        EXPECT_EQ(frame.at<cv::Vec3b>(300, 250), original.at<cv::Vec3b>(300, 250));
        EXPECT_EQ(frame.at<cv::Vec3b>(300, 550), original.at<cv::Vec3b>(300, 550));
        under.restore(frame);
        EXPECT_TRUE(under.empty());
        EXPECT_EQ(cv::norm(frame, original, cv::NORM_INF), 0.0);
    }
    // A gutter of no length draws nothing.
    cv::Mat frame = original.clone();
    const std::array<cv::Point2f, 2> point { { { 400, 300 }, { 400, 300 } } };
    lensel::LiveOutline::draw(frame, cases[0].quad, &point);
    EXPECT_EQ(frame.at<cv::Vec3b>(300, 400), original.at<cv::Vec3b>(300, 400));
}
