// Streaming from a V4L2 camera behind the seam, through the C interface: frames at the
// set size on the library's thread, a stop that means stopped, damaged frames skipped,
// an unplug in the middle, and stills from the stream.
#include "cause.h"
#include "jpegencoder.h"
#include "scenerenderer.h"
#include "sdktest.h"
#include "v4l2camera.h"
#include "v4l2stream.h"
#include "v4l2test.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

using lensel::Resolution;
using lensel::V4l2FakeIo;
using namespace v4l2test;
using namespace std::chrono_literals;

namespace {

const cv::Vec3b kRed { 255, 0, 0 };
const cv::Vec3b kGreen { 0, 255, 0 };
const cv::Vec3b kBlue { 0, 0, 255 };
const cv::Vec3b kWhite { 255, 255, 255 };

std::vector<uint8_t> solidJpeg(int width, int height, cv::Vec3b rgb)
{
    return jpeg(cv::Mat(height, width, CV_8UC3, cv::Scalar(rgb[0], rgb[1], rgb[2])), 95);
}

class V4l2Streaming : public ::testing::Test
{
protected:
    void SetUp() override
    {
        io->addDevice(camera("video0", "Desk Visualiser"));
        io->addDevice(metadata("video1", "Desk Visualiser"));
        useFake(io);
        Recorder::instance().reset();
    }
    void TearDown() override
    {
        EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
        EXPECT_EQ(io->openDescriptors(), 0);
        EXPECT_EQ(io->mappings(), 0);
        EXPECT_EQ(io->badUnmaps(), 0);
        lensel::Sdk::instance().reload();
    }

    // Starts device 0 in the given format (0 MJPG, 1 YUYV) and size.
    void start(int format, Resolution size)
    {
        ASSERT_EQ(Cam_SetCameraResolution(0, size.width, size.height), CAM_OK);
        ASSERT_EQ(Cam_SetCameraFormat(0, format), CAM_OK);
        ASSERT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), CAM_OK);
    }

    // The colour in the middle of each recorded frame.
    static std::vector<cv::Vec3b> middles()
    {
        std::vector<cv::Vec3b> out;
        for (const cv::Mat& f : Recorder::instance().frames())
            out.push_back(f.at<cv::Vec3b>(f.rows / 2, f.cols / 2));
        return out;
    }

    std::shared_ptr<V4l2FakeIo> io = std::make_shared<V4l2FakeIo>();
    Recorder& recorder = Recorder::instance();
};

TEST_F(V4l2Streaming, MjpegFramesFlowAtTheSetSizeUntilStopped)
{
    start(0, { 640, 480 });
    EXPECT_TRUE(io->streaming("video0"));
    EXPECT_EQ(io->fourcc("video0"), uint32_t(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(io->size("video0"), Resolution({ 640, 480 }));

    const auto frame = jpeg(quadrants(640, 480), 95);
    for (int i = 0; i < 3; ++i)
        io->pushFrame("video0", frame);
    ASSERT_TRUE(recorder.waitFrames(3));
    for (const cv::Mat& f : recorder.frames()) {
        ASSERT_EQ(f.size(), cv::Size(640, 480));
        const auto colours = quadrantColours(f);
        EXPECT_TRUE(near(colours[0], kRed, 8)) << colours[0];
        EXPECT_TRUE(near(colours[1], kGreen, 8)) << colours[1];
        EXPECT_TRUE(near(colours[2], kBlue, 8)) << colours[2];
        EXPECT_TRUE(near(colours[3], kWhite, 8)) << colours[3];
    }
    EXPECT_EQ(recorder.bad(), 0);

    ASSERT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    recorder.stopped();
    EXPECT_FALSE(io->streaming("video0"));
    EXPECT_EQ(io->openDescriptors(), 0);
    EXPECT_EQ(io->mappings(), 0);
    io->pushFrame("video0", frame);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.late(), 0);
    EXPECT_EQ(recorder.frames().size(), 3u);

    // Exposure, focus and white balance stay as the device has them.
    for (unsigned long request : io->requests()) {
        EXPECT_NE(request, VIDIOC_S_CTRL);
        EXPECT_NE(request, VIDIOC_S_EXT_CTRLS);
    }
}

struct Rate
{
    const char* label;
    std::vector<uint32_t> rates; // offered, in the device's order
    size_t defaultRate; // the one S_FMT sets
    void (*change)(V4l2FakeIo::Device&);
    double deviceRate; // what the device runs at after the start
    double granted; // what the stream reports (0: unknown)
};

void PrintTo(const Rate& r, std::ostream* os)
{
    *os << r.label;
}

class FrameRates : public ::testing::TestWithParam<Rate>
{
};

// The driver sets a size's default interval on every S_FMT; the stream then asks for
// the fastest the device offers at that size and format, and keeps the rate granted.
// A driver that cannot be asked streams at its own rate.
TEST_P(FrameRates, TheFastestOfferedIsAskedFor)
{
    const Rate& r = GetParam();
    auto io = std::make_shared<V4l2FakeIo>();
    auto d = camera("video0", "Doc");
    for (auto& f : d.formats) {
        f.rates = r.rates;
        f.defaultRate = r.defaultRate;
    }
    if (r.change)
        r.change(d);
    io->addDevice(d);
    lensel::V4l2Stream stream(*io);
    ASSERT_EQ(stream.open("video0", V4L2_PIX_FMT_MJPEG, { 3264, 2448 }), 0);
    EXPECT_DOUBLE_EQ(io->rate("video0"), r.deviceRate);
    EXPECT_DOUBLE_EQ(stream.frameRate(), r.granted);
    EXPECT_TRUE(io->streaming("video0"));
    const auto requests = io->requests();
    const auto at = [&](unsigned long request) {
        return std::find(requests.begin(), requests.end(), request) - requests.begin();
    };
    if (!d.noParm) {
        EXPECT_LT(at(VIDIOC_S_FMT), at(VIDIOC_S_PARM)) << "asked after the format, which resets it";
        EXPECT_LT(at(VIDIOC_S_PARM), at(VIDIOC_REQBUFS));
    }
    stream.close();
    EXPECT_EQ(io->openDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, FrameRates,
    ::testing::Values(
        Rate { "SlowDefault", { 15, 10, 5 }, 2, nullptr, 15, 15 },
        Rate { "FastestListedLast", { 5, 10, 30 }, 0, nullptr, 30, 30 },
        Rate { "UnderOneFrameASecondDefault", { 15, 1 }, 1, nullptr, 15, 15 },
        Rate { "ARangeOfIntervals", { 30, 5 }, 1, [](V4l2FakeIo::Device& d) { d.rateRange = true; }, 30, 30 },
        Rate { "GrantsLessThanAsked", { 30, 15, 5 }, 2, [](V4l2FakeIo::Device& d) { d.rateCap = 10; }, 10, 10 },
        Rate { "CannotBeAsked", { 30, 5 }, 1, [](V4l2FakeIo::Device& d) { d.noParm = true; }, 5, 0 }),
    [](const ::testing::TestParamInfo<Rate>& p) { return std::string(p.param.label); });

TEST_F(V4l2Streaming, YuyvFramesAreConverted)
{
    start(1, { 320, 240 });
    EXPECT_EQ(io->fourcc("video0"), uint32_t(V4L2_PIX_FMT_YUYV));
    io->pushFrame("video0", yuyv(320, 240, 81, 90, 240)); // red
    ASSERT_TRUE(recorder.waitFrames(1));
    const cv::Mat f = recorder.frames().front();
    ASSERT_EQ(f.size(), cv::Size(320, 240));
    EXPECT_TRUE(near(f.at<cv::Vec3b>(0, 0), kRed, 3));
    EXPECT_TRUE(near(f.at<cv::Vec3b>(239, 319), kRed, 3));
}

// Rows that the driver pads: the padding never reaches the picture.
TEST_F(V4l2Streaming, PaddedYuyvRows)
{
    lensel::Sdk::instance().reload();
    io = std::make_shared<V4l2FakeIo>();
    auto d = camera("video0", "Padded");
    d.rowPadding = 64;
    io->addDevice(d);
    useFake(io);
    start(1, { 640, 480 });
    io->pushFrame("video0", yuyv(640, 480, 235, 128, 128, 64));
    ASSERT_TRUE(recorder.waitFrames(1));
    const cv::Mat f = recorder.frames().front();
    ASSERT_EQ(f.size(), cv::Size(640, 480));
    EXPECT_TRUE(near(f.at<cv::Vec3b>(100, 639), kWhite, 3));
}

TEST_F(V4l2Streaming, RestartAtAnotherResolution)
{
    start(0, { 640, 480 });
    io->pushFrame("video0", solidJpeg(640, 480, kGreen));
    ASSERT_TRUE(recorder.waitFrames(1));
    start(0, { 1920, 1080 }); // a start while streaming restarts
    EXPECT_EQ(io->size("video0"), Resolution({ 1920, 1080 }));
    EXPECT_EQ(io->openDescriptors(), 1);
    io->pushFrame("video0", solidJpeg(1920, 1080, kBlue));
    ASSERT_TRUE(recorder.waitFrames(2));
    const auto frames = recorder.frames();
    EXPECT_EQ(frames[1].size(), cv::Size(1920, 1080));
    EXPECT_TRUE(near(middles()[1], kBlue, 6));
}

TEST_F(V4l2Streaming, NoCallbackAfterStopOverManyQuickRounds)
{
    const auto frame = solidJpeg(320, 240, kWhite);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        recorder.reset();
        start(0, { 320, 240 });
        io->pushFrame("video0", frame);
        io->pushFrame("video0", frame);
        if (round % 3 == 0) {
            ASSERT_TRUE(recorder.waitFrames(1));
        }
        ASSERT_EQ(Cam_CameraCaptureStop(), CAM_OK);
        recorder.stopped();
        EXPECT_FALSE(io->streaming("video0"));
        EXPECT_EQ(io->openDescriptors(), 0);
        EXPECT_EQ(io->mappings(), 0);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.late(), 0);
}

struct Damage
{
    const char* label;
    std::vector<uint8_t> (*make)(const std::vector<uint8_t>& whole);
    bool flagged; // the driver marks the buffer
};

class DamagedFrames : public V4l2Streaming, public ::testing::WithParamInterface<Damage>
{
};

// A damaged frame between two whole ones: the whole ones are shown, the stream goes on.
TEST_P(DamagedFrames, AreSkipped)
{
    const Damage& d = GetParam();
    start(0, { 640, 480 });
    const auto whole = solidJpeg(640, 480, kGreen);
    io->pushFrame("video0", solidJpeg(640, 480, kRed));
    io->pushFrame("video0", d.make(whole), d.flagged);
    io->pushFrame("video0", solidJpeg(640, 480, kBlue));
    ASSERT_TRUE(recorder.waitFrames(2));
    ASSERT_TRUE(io->waitFramesTaken("video0", 3, 20000));
    std::this_thread::sleep_for(50ms);
    const auto seen = middles();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(near(seen[0], kRed, 6)) << seen[0];
    EXPECT_TRUE(near(seen[1], kBlue, 6)) << seen[1];
    // Each damaged buffer goes back to the driver: after more of them than there are
    // buffers, a whole frame still comes through.
    for (unsigned i = 0; i < lensel::V4l2Stream::bufferCount + 1; ++i)
        io->pushFrame("video0", d.make(whole), d.flagged);
    io->pushFrame("video0", whole);
    ASSERT_TRUE(recorder.waitFrames(3));
    EXPECT_TRUE(near(middles()[2], kGreen, 6));
}

// A desk scene as an MJPEG frame with 3 KB lost in the middle; its end marker is intact.
std::vector<uint8_t> sceneWithLoss(const std::vector<uint8_t>&)
{
    std::vector<uint8_t> bytes;
    lensel::JpegEncoder::encode(lensel::SceneRenderer::render({ 640, 480 })->rgb, bytes, 0);
    const auto middle = bytes.begin() + long(bytes.size() / 2);
    bytes.erase(middle, middle + 3072);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedFrames,
    ::testing::Values(Damage { "DataLostInTheMiddle", sceneWithLoss, false },
                      Damage { "TruncatedJpeg",
                               [](const std::vector<uint8_t>& w) {
                                   return std::vector<uint8_t>(w.begin(), w.begin() + long(w.size() * 2 / 3));
                               },
                               false },
                      Damage { "MarkedByTheDriver", [](const std::vector<uint8_t>& w) { return w; }, true },
                      Damage { "Garbage", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>(4000, 0x5A); },
                               false },
                      Damage { "Empty", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>(); }, false }),
    [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.label); });

struct Unplug
{
    const char* label;
    int errorBuffers; // bad buffers before ENODEV; below 0: without end, the node gone
};

void PrintTo(const Unplug& u, std::ostream* os)
{
    *os << u.label;
}

class Unplugged : public V4l2Streaming, public ::testing::WithParamInterface<Unplug>
{
};

// Unplugged while streaming, however the driver says so: the stream ends and the device
// is closed at once (descriptor and mappings, before any stop: while they are open, a
// real kernel gives the camera another node when it comes back); stills fail with the
// I/O error, their cause the lost device.
TEST_P(Unplugged, TheDeviceIsClosedAtOnce)
{
    sdktest::TempDir dir;
    const auto frame = solidJpeg(640, 480, kWhite);
    io->live("video0", V4L2_PIX_FMT_MJPEG, { 640, 480 }, frame, 30);
    start(0, { 640, 480 });
    ASSERT_TRUE(recorder.waitFrames(2));
    const std::string still = dir.file("still.jpg");
    ASSERT_EQ(Cam_CameraCaptureFile(0, still.c_str(), sdktest::zeroParam()), CAM_OK);
    std::filesystem::remove(still);

    io->unplug("video0", GetParam().errorBuffers);
    ASSERT_TRUE(sdktest::waitUntil([&] { return io->openDescriptors() == 0 && io->mappings() == 0; }));
    EXPECT_EQ(Cam_CameraCaptureFile(0, still.c_str(), sdktest::zeroParam()), CAM_ERR_IO);
    EXPECT_EQ(lensel::Cause::current().code, ENODEV) << lensel::Cause::current().text;
    EXPECT_FALSE(std::filesystem::exists(still));
    const size_t seen = recorder.count();
    io->pushFrame("video0", frame);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.count(), seen);

    // Stopping changes nothing more; the camera stays unusable, and says so.
    ASSERT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    EXPECT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), CAM_ERR_IO);
    EXPECT_EQ(lensel::Cause::current().code, ENODEV) << lensel::Cause::current().text;
    int64_t access = CAM_ACCESS_OK;
    ASSERT_EQ(Cam_GetDevAccess(0, &access), CAM_OK);
    EXPECT_NE(access, CAM_ACCESS_OK);
    EXPECT_NE(Cam_CameraCaptureFile(0, still.c_str(), sdktest::zeroParam()), CAM_OK);
    EXPECT_FALSE(std::filesystem::exists(still));
    EXPECT_EQ(io->openDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Unplugged,
                         ::testing::Values(Unplug { "NoSuchDevice", 0 }, Unplug { "BadBuffersThenNoSuchDevice", 3 },
                                           Unplug { "BadBuffersWithTheNodeGone", -1 }),
                         [](const ::testing::TestParamInfo<Unplug>& p) { return std::string(p.param.label); });

// Plugged in again, the camera is on another node, and the webcam plugged in meanwhile
// has its old one: the entry of the document camera streams the document camera.
TEST_F(V4l2Streaming, BackOnAnotherNodeWithAnotherCameraOnTheOldOne)
{
    io->live("video0", V4L2_PIX_FMT_MJPEG, { 640, 480 }, solidJpeg(640, 480, kGreen), 30);
    start(0, { 640, 480 });
    ASSERT_TRUE(recorder.waitFrames(1));
    io->unplug("video0");
    ASSERT_TRUE(sdktest::waitUntil([&] { return io->openDescriptors() == 0; }));
    EXPECT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), CAM_ERR_IO);

    auto webcam = camera("video0", "Integrated Camera");
    webcam.bus = "usb-0000:00:14.0-6";
    io->addDevice(webcam);
    io->live("video0", V4L2_PIX_FMT_MJPEG, { 640, 480 }, solidJpeg(640, 480, kRed), 30);
    io->replug("video0", "video2");
    io->live("video2", V4L2_PIX_FMT_MJPEG, { 640, 480 }, solidJpeg(640, 480, kBlue), 30);
    recorder.reset();
    ASSERT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), CAM_OK);
    EXPECT_TRUE(io->streaming("video2"));
    EXPECT_FALSE(io->streaming("video0"));
    ASSERT_TRUE(recorder.waitFrames(1));
    EXPECT_TRUE(near(middles()[0], kBlue, 6)) << "the document camera's picture";
    char name[256] = {};
    ASSERT_EQ(Cam_GetDevName(0, name), CAM_OK);
    EXPECT_STREQ(name, "Desk Visualiser");
}

// Bad buffers in a row on a camera that is still there (a busy bus): the stream goes
// on, and the next whole frame is shown.
TEST_F(V4l2Streaming, BadBuffersFromAConnectedCameraDoNotEndTheStream)
{
    start(0, { 640, 480 });
    const auto whole = solidJpeg(640, 480, kGreen);
    for (int i = 0; i < 3 * lensel::V4l2Camera::errorRun; ++i)
        io->pushFrame("video0", whole, true);
    io->pushFrame("video0", whole);
    ASSERT_TRUE(recorder.waitFrames(1));
    EXPECT_TRUE(near(middles()[0], kGreen, 6));
    EXPECT_EQ(io->openDescriptors(), 1);
}

// Stills come from a whole frame newer than the call, through the same processing as
// the virtual cameras' (here: a quarter turn). A still at another size than the
// stream's is taken with the device switched to that size for one frame, and the
// stream goes on at its own size afterwards.
TEST_F(V4l2Streaming, StillsFromTheStream)
{
    sdktest::TempDir dir;
    io->live("video0", V4L2_PIX_FMT_MJPEG, { 640, 480 }, jpeg(quadrants(640, 480), 95), 30);
    // What the camera shows at the smaller size: the quadrants turned half.
    cv::Mat flipped;
    cv::flip(quadrants(320, 240), flipped, -1);
    io->live("video0", V4L2_PIX_FMT_MJPEG, { 320, 240 }, jpeg(flipped, 95), 30);
    start(0, { 640, 480 });
    ASSERT_TRUE(recorder.waitFrames(1));

    struct Still
    {
        const char* name;
        int rotate;
        Resolution set;
        cv::Size size;
        cv::Vec3b topLeft; // R, G, B
    };
    const std::vector<Still> stills = {
        { "plain.png", 0, { 640, 480 }, { 640, 480 }, kRed },
        { "turned.png", 90, { 640, 480 }, { 480, 640 }, kBlue }, // clockwise: bottom left comes up
        { "smaller.bmp", 0, { 320, 240 }, { 320, 240 }, kWhite }, // from the device at that size
        { "back.png", 0, { 640, 480 }, { 640, 480 }, kRed },
    };
    for (const Still& s : stills) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(Cam_SetCameraResolution(0, s.set.width, s.set.height), CAM_OK);
        IMAGEPARAM p = sdktest::zeroParam();
        p.nRotate = s.rotate;
        const cv::Mat rgb = sdktest::captureStill(dir, s.name, p);
        ASSERT_EQ(rgb.size(), s.size);
        EXPECT_TRUE(near(rgb.at<cv::Vec3b>(rgb.rows / 4, rgb.cols / 4), s.topLeft, 10));
        // The stream is back at its own size, and frames flow on.
        EXPECT_EQ(io->size("video0"), Resolution({ 640, 480 }));
        EXPECT_TRUE(io->streaming("video0"));
        const size_t before = recorder.count();
        ASSERT_TRUE(recorder.waitFrames(before + 1));
        EXPECT_EQ(recorder.newest().size(), cv::Size(640, 480));
    }
    EXPECT_EQ(io->openDescriptors(), 1);
}

// The device's sizes depend on the format; the size is set before the format, as the
// programs do. The device ends in the asked pair, or the start fails without leaving
// anything open.
TEST_F(V4l2Streaming, FormatSwitchInBothDirections)
{
    start(1, { 640, 480 }); // YUYV
    EXPECT_EQ(io->fourcc("video0"), uint32_t(V4L2_PIX_FMT_YUYV));
    ASSERT_EQ(Cam_SetCameraResolution(0, 3264, 2448), CAM_OK); // MJPG's, not YUYV's
    ASSERT_EQ(Cam_SetCameraFormat(0, 0), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), CAM_OK);
    EXPECT_EQ(io->fourcc("video0"), uint32_t(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(io->size("video0"), Resolution({ 3264, 2448 }));

    ASSERT_EQ(Cam_SetCameraFormat(0, 1), CAM_OK); // YUYV has no 3264x2448
    const size_t requests = io->requests().size();
    EXPECT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), CAM_ERR_INPUT);
    EXPECT_FALSE(io->streaming("video0"));
    EXPECT_EQ(io->openDescriptors(), 0);
    for (size_t i = requests; i < io->requests().size(); ++i)
        EXPECT_NE(io->requests()[i], VIDIOC_S_FMT) << "the device is never asked for a pair it lacks";
}

// A driver that lists a size but settles on another when asked: the start fails with
// the input error instead of streaming frames of another size.
TEST_F(V4l2Streaming, DriverSettlingOnAnotherSizeFailsTheStart)
{
    lensel::Sdk::instance().reload();
    io = std::make_shared<V4l2FakeIo>();
    auto d = camera("video0", "Listed, not settable");
    d.unsettable = { { 1920, 1080 } };
    io->addDevice(d);
    useFake(io);
    ASSERT_EQ(Cam_SetCameraResolution(0, 1920, 1080), CAM_OK);
    EXPECT_EQ(Cam_CameraCaptureStart(0, Recorder::onFrame), CAM_ERR_INPUT);
    EXPECT_EQ(io->openDescriptors(), 0);
    EXPECT_EQ(io->mappings(), 0);
}

struct AfterTheClick
{
    const char* label;
    bool damaged; // the device goes on sending damaged frames; else nothing (a stall)
};

class StillsNeedAFreshWholeFrame : public V4l2Streaming, public ::testing::WithParamInterface<AfterTheClick>
{
};

// Once the camera sends no whole frame any more (stalled, or only damaged frames), a
// still fails with the I/O error rather than show the last picture; when whole frames
// come again, so do stills.
TEST_P(StillsNeedAFreshWholeFrame, ElseTheStillFails)
{
    sdktest::TempDir dir;
    const std::string path = dir.file("still.png");
    io->live("video0", V4L2_PIX_FMT_MJPEG, { 640, 480 }, solidJpeg(640, 480, kGreen), 30);
    start(0, { 640, 480 });
    ASSERT_TRUE(recorder.waitFrames(2));
    ASSERT_EQ(Cam_CameraCaptureFile(0, path.c_str(), sdktest::zeroParam()), CAM_OK);
    std::filesystem::remove(path);

    const int takenBefore = GetParam().damaged
        ? io->live("video0", V4L2_PIX_FMT_MJPEG, { 640, 480 }, sceneWithLoss({}), 30)
        : io->stall("video0");
    // A whole frame handed out before the switch may still be on its way through a slow
    // (sanitized) decoder; it would count as arriving after the click. Each whole frame
    // ends in one callback, so once all of them have come, nothing whole is in flight.
    ASSERT_TRUE(recorder.waitFrames(size_t(takenBefore)));
    EXPECT_EQ(Cam_CameraCaptureFile(0, path.c_str(), sdktest::zeroParam()), CAM_ERR_IO);
    EXPECT_FALSE(std::filesystem::exists(path));

    io->live("video0", V4L2_PIX_FMT_MJPEG, { 640, 480 }, solidJpeg(640, 480, kBlue), 30);
    const cv::Mat rgb = sdktest::captureStill(dir, "after.png", sdktest::zeroParam());
    ASSERT_EQ(rgb.size(), cv::Size(640, 480));
    EXPECT_TRUE(near(rgb.at<cv::Vec3b>(240, 320), kBlue, 6)) << "the page after the click";
}

INSTANTIATE_TEST_SUITE_P(Cameras, StillsNeedAFreshWholeFrame,
                         ::testing::Values(AfterTheClick { "Stalled", false },
                                           AfterTheClick { "SendingDamagedFrames", true }),
                         [](const ::testing::TestParamInfo<AfterTheClick>& p) { return std::string(p.param.label); });

TEST_F(V4l2Streaming, StillWithoutAStreamIsOutOfOrder)
{
    sdktest::TempDir dir;
    const std::string path = dir.file("none.jpg");
    EXPECT_EQ(Cam_CameraCaptureFile(0, path.c_str(), sdktest::zeroParam()), CAM_ERR_ORDER);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
