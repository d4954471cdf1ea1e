// What real cameras do, shown on the virtual cameras: sizes that depend on the format
// (a switch of format in either direction ends at the right size or a clear failure),
// damaged MJPEG frames (never shown, never a still) and a camera that stops sending
// (no stale still).
#include "cameraconfig.h"
#include "scenerenderer.h"
#include "sdktest.h"
#include "v4l2test.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <filesystem>

using lensel::CameraConfig;
using lensel::Resolution;
using v4l2test::Recorder;

namespace {

const char* const kDesk = "Desk:mjpg=3264x2448/1920x1080,yuyv=1920x1080/640x480,fps=30";
constexpr int kMjpg = 0;
constexpr int kYuyv = 1;

std::vector<Resolution> listed(int64_t device, int64_t format)
{
    int64_t n = 0;
    EXPECT_EQ(Cam_GetCameraResolutionCount(device, format, &n), CAM_OK);
    std::vector<Resolution> out;
    for (int64_t i = 0; i < n; ++i) {
        int64_t w = 0, h = 0;
        EXPECT_EQ(Cam_GetCameraResolutionName(i, &w, &h), CAM_OK);
        out.push_back({ int(w), int(h) });
    }
    return out;
}

// A plain still into the folder, read back as R, G, B (empty when none was written).
cv::Mat still(const sdktest::TempDir& dir, const std::string& name, int64_t expect = CAM_OK)
{
    return sdktest::captureStill(dir, name, sdktest::zeroParam(), expect);
}

class DeviceFaults : public ::testing::Test
{
protected:
    void SetUp() override { Recorder::instance().reset(); }
    void TearDown() override { Cam_CameraCaptureStop(); }

    // Sets size, then format (the order the programs use), and starts device 0.
    static int64_t startAt(Resolution size, int format)
    {
        EXPECT_NE(Cam_SetCameraResolution(0, size.width, size.height), CAM_ERR_DEVICE);
        EXPECT_EQ(Cam_SetCameraFormat(0, format), CAM_OK);
        return Cam_CameraCaptureStart(0, Recorder::onFrame);
    }

    Recorder& recorder = Recorder::instance();
    sdktest::TempDir dir;
};

TEST(DeviceOptions, SizesPerFormatDamageAndStall)
{
    const auto cams = CameraConfig::parse("A:mjpg=3264x2448/1920x1080,yuyv=1920x1080/640x480,damage=30,stall=12;"
                                          "B:res=800x600,yuyv=640x480;"
                                          "C:damage=101,stall=0,mjpg=nothing,yuyv=,damage=x");
    ASSERT_EQ(cams.size(), 3u);
    EXPECT_EQ(cams[0].device.mjpgSizes, (std::vector<Resolution> { { 3264, 2448 }, { 1920, 1080 } }));
    EXPECT_EQ(cams[0].device.yuyvSizes, (std::vector<Resolution> { { 1920, 1080 }, { 640, 480 } }));
    EXPECT_EQ(cams[0].device.damagePercent, 30);
    EXPECT_EQ(cams[0].device.stallAfter, 12);
    EXPECT_TRUE(cams[1].device.mjpgSizes.empty()); // MJPG keeps res=
    EXPECT_EQ(cams[1].resolutions, (std::vector<Resolution> { { 800, 600 } }));
    EXPECT_EQ(cams[2].device.damagePercent, 0); // malformed: ignored
    EXPECT_EQ(cams[2].device.stallAfter, 0);
    EXPECT_TRUE(cams[2].device.mjpgSizes.empty());
    EXPECT_TRUE(cams[2].device.yuyvSizes.empty());

    // The damaged share is spread evenly over the frames.
    for (int percent : { 0, 1, 30, 50, 100 }) {
        lensel::DeviceOptions o;
        o.damagePercent = percent;
        int damaged = 0;
        bool twoInARow = false;
        for (uint64_t n = 1; n <= 100; ++n) {
            damaged += o.damaged(n);
            twoInARow = twoInARow || (o.damaged(n) && o.damaged(n + 1));
        }
        EXPECT_EQ(damaged, percent);
        EXPECT_EQ(twoInARow, percent > 50) << percent;
    }
}

TEST_F(DeviceFaults, EachFormatListsItsOwnSizes)
{
    sdktest::useCameras(kDesk);
    EXPECT_EQ(listed(0, kMjpg), (std::vector<Resolution> { { 3264, 2448 }, { 1920, 1080 } }));
    EXPECT_EQ(listed(0, kYuyv), (std::vector<Resolution> { { 1920, 1080 }, { 640, 480 } }));
}

struct Switch
{
    const char* label;
    Resolution fromSize;
    int fromFormat;
    Resolution toSize; // set first, then the format
    int toFormat;
    int64_t setSize; // what Cam_SetCameraResolution says
    int64_t start; // what the start says
};

class FormatSwitch : public DeviceFaults, public ::testing::WithParamInterface<Switch>
{
};

// From one format to the other, the size set first: the start checks the pair it is
// given, and either streams at that very size or fails with the input error.
TEST_P(FormatSwitch, EndsAtTheAskedSizeOrFails)
{
    const Switch& c = GetParam();
    sdktest::useCameras(kDesk);
    ASSERT_EQ(startAt(c.fromSize, c.fromFormat), CAM_OK);
    ASSERT_TRUE(recorder.waitFrames(1));

    EXPECT_EQ(Cam_SetCameraResolution(0, c.toSize.width, c.toSize.height), c.setSize);
    EXPECT_EQ(Cam_SetCameraFormat(0, c.toFormat), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), c.start);
    recorder.reset(); // the old stream has ended: what comes now is the new one's
    if (c.start != CAM_OK) {
        // Nothing streams, and a still says so rather than come from the old stream.
        still(dir, "none.png", CAM_ERR_ORDER);
        EXPECT_EQ(recorder.count(), 0u);
        return;
    }
    ASSERT_TRUE(recorder.waitFrames(1));
    EXPECT_EQ(recorder.newest().size(), cv::Size(c.toSize.width, c.toSize.height));
    EXPECT_EQ(still(dir, "still.png").size(), cv::Size(c.toSize.width, c.toSize.height));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FormatSwitch,
    ::testing::Values(
        Switch { "YuyvSmallToMjpgLarge", { 640, 480 }, kYuyv, { 3264, 2448 }, kMjpg, CAM_OK, CAM_OK },
        Switch { "MjpgLargeToYuyvSameSize", { 3264, 2448 }, kMjpg, { 3264, 2448 }, kYuyv, CAM_OK, CAM_ERR_INPUT },
        Switch { "MjpgToYuyvSmall", { 1920, 1080 }, kMjpg, { 640, 480 }, kYuyv, CAM_OK, CAM_OK },
        Switch { "ToASizeNoFormatHas", { 640, 480 }, kYuyv, { 1280, 720 }, kYuyv, CAM_ERR_INPUT, CAM_ERR_INPUT }),
    [](const ::testing::TestParamInfo<Switch>& p) { return std::string(p.param.label); });

// A still at another size than the stream's comes from the device at that size (never
// scaled up from smaller frames); the stream then goes on at its own size. A pair the
// device lacks gives the input error and leaves the stream alone.
TEST_F(DeviceFaults, StillAtAnotherSizeSwitchesTheDevice)
{
    sdktest::useCameras(kDesk);
    ASSERT_EQ(startAt({ 640, 480 }, kYuyv), CAM_OK);
    ASSERT_TRUE(recorder.waitFrames(1));

    ASSERT_EQ(Cam_SetCameraResolution(0, 1920, 1080), CAM_OK);
    const cv::Mat big = still(dir, "big.png");
    ASSERT_EQ(big.size(), cv::Size(1920, 1080));
    // The scene as rendered at that size, not an enlargement of the small one.
    const cv::Mat scene = lensel::SceneRenderer::render({ 1920, 1080 })->rgb;
    const cv::Rect below(0, 540, 1920, 540);
    EXPECT_EQ(cv::norm(big(below), scene(below), cv::NORM_INF), 0.0);

    const size_t before = recorder.count();
    ASSERT_TRUE(recorder.waitFrames(before + 1));
    EXPECT_EQ(recorder.newest().size(), cv::Size(640, 480));

    ASSERT_EQ(Cam_SetCameraResolution(0, 3264, 2448), CAM_OK); // MJPG has it, YUYV not
    still(dir, "missing.png", CAM_ERR_INPUT);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.png")));
    ASSERT_TRUE(recorder.waitFrames(recorder.count() + 1));
    EXPECT_EQ(recorder.newest().size(), cv::Size(640, 480));
}

// Damaged MJPEG frames (3 KB lost, the end marker intact) are dropped: every frame that
// is shown, and every still, is the whole picture. The page's lower half is where a
// damaged frame would show.
TEST_F(DeviceFaults, DamagedFramesAreNeitherShownNorStills)
{
    sdktest::useCameras("Desk:res=640x480,fps=30,damage=50");
    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    const cv::Mat scene = lensel::SceneRenderer::render({ 640, 480 })->rgb;
    const cv::Rect lower(0, 240, 640, 240);
    for (int i = 0; i < 6; ++i) {
        const cv::Mat s = still(dir, "still_" + std::to_string(i) + ".png");
        ASSERT_EQ(s.size(), cv::Size(640, 480));
        EXPECT_EQ(cv::norm(s(lower), scene(lower), cv::NORM_INF), 0.0) << i;
    }
    ASSERT_TRUE(recorder.waitFrames(8));
    for (const cv::Mat& f : recorder.frames())
        EXPECT_EQ(cv::norm(f(lower), scene(lower), cv::NORM_INF), 0.0);
}

// A camera whose every frame arrives damaged shows nothing and gives no still.
TEST_F(DeviceFaults, OnlyDamagedFramesGiveNoStill)
{
    sdktest::useCameras("Desk:res=320x240,fps=30,damage=100");
    ASSERT_EQ(startAt({ 320, 240 }, kMjpg), CAM_OK);
    still(dir, "damaged.png", CAM_ERR_IO);
    EXPECT_FALSE(std::filesystem::exists(dir.file("damaged.png")));
    EXPECT_EQ(recorder.count(), 0u);
}

// A still shows the page as it is after the click: a frame that was there before will
// not do, so a camera that stopped sending gives the I/O error instead of its last
// picture, however long it waits.
TEST_F(DeviceFaults, NoStaleStill)
{
    sdktest::useCameras("Desk:res=640x480,fps=30,stall=12");
    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    ASSERT_TRUE(recorder.waitFrames(2));
    const cv::Mat shown = recorder.newest();
    const cv::Mat fresh = still(dir, "fresh.png");
    ASSERT_EQ(fresh.size(), shown.size());
    const cv::Rect mark = lensel::SceneRenderer::render({ 640, 480 })->mark;
    EXPECT_GT(cv::norm(fresh(mark), shown(mark), cv::NORM_INF), 0.0) << "the frame counter moved on";

    ASSERT_TRUE(recorder.waitFrames(12));
    const auto began = std::chrono::steady_clock::now();
    still(dir, "stale.png", CAM_ERR_IO);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(900));
    EXPECT_FALSE(std::filesystem::exists(dir.file("stale.png")));
    EXPECT_EQ(recorder.count(), 12u);
}

} // namespace
