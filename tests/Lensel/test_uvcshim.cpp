// The SDK on the real V4L2 path (the system calls, LENSEL_CAMERAS unset) against the
// emulated UVC camera of uvcshim_run.py: listing as the driver answers, streams at full
// size, and the faults of real cameras once more: a format switch in both directions,
// a still at another size taken from the device, damaged MJPEG frames never a still,
// no stale still from a stalled camera, an unplug in two steps, a second streaming
// handle refused, refused and busy cameras; on a laptop's cameras, which come first and which
// not at all. Skipped when run without the emulated camera.
#include "cause.h"
#include "lenselextra.h"
#include "sdktest.h"
#include "v4l2test.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <linux/input.h>
#include <linux/videodev2.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kMjpg = 0;
constexpr int kYuyv = 1;
// The camera's control files that a test may leave behind.
const char* const kControls[] = { "stall", "damage", "stray", "settle", "dim", "unplug", "node", "button" };

std::string shimDir()
{
    const char* dir = std::getenv("UVCSHIM_DIR");
    return dir ? dir : "";
}

std::string cameraSet()
{
    const char* set = std::getenv("UVCSHIM_SET");
    return set ? set : "";
}

std::string control(const std::string& what, const std::string& node = "video0")
{
    return shimDir() + "/" + node + "." + what;
}

void setControl(const std::string& what, bool on, const std::string& content = "")
{
    if (on)
        std::ofstream(control(what)) << content;
    else
        fs::remove(control(what));
}

// A document page on a dark desk: lines of "text" a few pixels high, and a coloured band
// across the page's top that tells the pages apart.
cv::Mat page(cv::Vec3b band)
{
    cv::Mat rgb(1224, 1632, CV_8UC3, cv::Scalar(52, 44, 38));
    const cv::Rect sheet(260, 90, 1110, 1040);
    rgb(sheet).setTo(cv::Scalar(236, 233, 226));
    rgb(cv::Rect(sheet.x, sheet.y, sheet.width, 70)).setTo(cv::Scalar(band[0], band[1], band[2]));
    for (int line = 0, y = sheet.y + 110; y < sheet.br().y - 40; ++line, y += 22) {
        for (int x = sheet.x + 60, word = 0; x < sheet.br().x - 80; ++word) {
            const int length = 18 + (line * 7 + word * 13) % 60;
            rgb(cv::Rect(x, y, std::min(length, sheet.br().x - 60 - x), 4)).setTo(cv::Scalar(30, 30, 34));
            x += length + 14;
        }
    }
    return rgb;
}

const cv::Vec3b kRedBand { 200, 30, 30 };
const cv::Vec3b kBlueBand { 30, 60, 200 };

void showPage(const cv::Mat& rgb)
{
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(cv::imencode(".jpg", bgr, bytes, { cv::IMWRITE_JPEG_QUALITY, 95 }));
    const std::string target = control("jpg");
    std::ofstream(target + ".new", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::rename(target + ".new", target);
}

// How far apart two pictures of the same size are: mean absolute difference, 0..255.
double difference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    const cv::Scalar m = cv::mean(d);
    return (m[0] + m[1] + m[2]) / 3;
}

cv::Mat resized(const cv::Mat& rgb, cv::Size size)
{
    cv::Mat out;
    cv::resize(rgb, out, size, 0, 0, cv::INTER_AREA);
    return out;
}

// The device's format and size as its driver reports them to anyone (G_FMT).
struct DeviceFormat
{
    uint32_t fourcc = 0;
    cv::Size size;
    double fps = 0; // the rate it is set to
};

DeviceFormat deviceFormat(const std::string& node = "video0")
{
    DeviceFormat d;
    const int fd = ::open(("/dev/" + node).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    v4l2_format fmt {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (fd >= 0 && ::ioctl(fd, VIDIOC_G_FMT, &fmt) == 0) {
        d.fourcc = fmt.fmt.pix.pixelformat;
        d.size = cv::Size(int(fmt.fmt.pix.width), int(fmt.fmt.pix.height));
    }
    v4l2_streamparm parm {};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (fd >= 0 && ::ioctl(fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator)
        d.fps = double(parm.parm.capture.timeperframe.denominator) / parm.parm.capture.timeperframe.numerator;
    if (fd >= 0)
        ::close(fd);
    return d;
}

class Emulated : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (cameraSet() != "desk")
            GTEST_SKIP() << "not on the desk's emulated cameras: run through uvcshim_run.py";
        for (const char* what : kControls)
            setControl(what, false);
        showPage(page(kRedBand));
        sdktest::useCameras(nullptr);
        frames.reset(0); // frames of 8 MP: only the newest is kept
    }
    void TearDown() override
    {
        Cam_CameraCaptureStop();
        for (const char* what : kControls)
            setControl(what, false);
        lensel::Sdk::instance().reload();
    }

    static int64_t startAt(cv::Size size, int format)
    {
        EXPECT_NE(Cam_SetCameraResolution(0, size.width, size.height), CAM_ERR_DEVICE);
        EXPECT_EQ(Cam_SetCameraFormat(0, format), CAM_OK);
        return Cam_CameraCaptureStart(0, v4l2test::Recorder::onFrame);
    }

    // A still into the folder, read back as R, G, B (empty when none was written).
    cv::Mat still(const std::string& name, int64_t expect = CAM_OK)
    {
        return sdktest::captureStill(dir, name, sdktest::zeroParam(), expect);
    }

    v4l2test::Recorder& frames = v4l2test::Recorder::instance();
    sdktest::TempDir dir;
};

std::vector<cv::Size> listed(int64_t format)
{
    int64_t n = 0;
    EXPECT_EQ(Cam_GetCameraResolutionCount(0, format, &n), CAM_OK);
    std::vector<cv::Size> out;
    for (int64_t i = 0; i < n; ++i) {
        int64_t w = 0, h = 0;
        EXPECT_EQ(Cam_GetCameraResolutionName(i, &w, &h), CAM_OK);
        out.emplace_back(int(w), int(h));
    }
    return out;
}

TEST_F(Emulated, ListedAsTheDriverAnswers)
{
    int64_t count = 0;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    ASSERT_EQ(count, 3) << "the metadata node is left out";
    // The refused camera by its sysfs name, the others by the driver's card name.
    const std::vector<std::pair<std::string, int64_t>> expected = { { "Folium Desk Visualiser", CAM_ACCESS_OK },
                                                                    { "Spare Visualiser", CAM_ACCESS_BUSY },
                                                                    { "Locked Visualiser", CAM_ACCESS_DENIED } };
    char name[256] = {};
    for (int64_t d = 0; d < count; ++d) {
        ASSERT_EQ(Cam_GetDevName(d, name), CAM_OK);
        EXPECT_EQ(name, expected[size_t(d)].first);
        int64_t access = -1;
        ASSERT_EQ(Cam_GetDevAccess(d, &access), CAM_OK);
        EXPECT_EQ(access, expected[size_t(d)].second) << name;
    }

    ASSERT_EQ(Cam_GetCameraFormatCount(0, &count), CAM_OK);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(Cam_GetCameraFormatName(0, name), CAM_OK);
    EXPECT_STREQ(name, "MJPG");
    ASSERT_EQ(Cam_GetCameraFormatName(1, name), CAM_OK);
    EXPECT_STREQ(name, "YUYV");
    EXPECT_EQ(listed(kMjpg), (std::vector<cv::Size> { { 3264, 2448 }, { 1920, 1080 }, { 640, 480 } }));
    EXPECT_EQ(listed(kYuyv), (std::vector<cv::Size> { { 1920, 1080 }, { 640, 480 } }));
}

struct Stream
{
    const char* label;
    int format;
    cv::Size size;
    double fps; // the fastest the camera offers at that size
};

class Streams : public Emulated, public ::testing::WithParamInterface<Stream>
{
};

// Frames at the set size and the fastest rate that show the page, and a still of it.
TEST_P(Streams, ShowThePage)
{
    const Stream& s = GetParam();
    ASSERT_EQ(startAt(s.size, s.format), CAM_OK);
    const DeviceFormat d = deviceFormat();
    EXPECT_EQ(d.fourcc, s.format == kMjpg ? uint32_t(V4L2_PIX_FMT_MJPEG) : uint32_t(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(d.size, s.size);
    EXPECT_DOUBLE_EQ(d.fps, s.fps) << "the fastest rate, not the slower one the driver sets with the format";
    ASSERT_TRUE(frames.waitFrames(3));
    const cv::Mat expected = resized(page(kRedBand), s.size);
    const cv::Mat frame = frames.newest();
    ASSERT_EQ(frame.size(), s.size);
    EXPECT_LT(difference(frame, expected), 6.0);
    const cv::Mat picture = still("still.png");
    ASSERT_EQ(picture.size(), s.size);
    EXPECT_LT(difference(picture, expected), 6.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Streams,
                         ::testing::Values(Stream { "Mjpg1080p", kMjpg, { 1920, 1080 }, 30 },
                                           Stream { "Mjpg8MP", kMjpg, { 3264, 2448 }, 15 },
                                           Stream { "YuyvVga", kYuyv, { 640, 480 }, 30 }),
                         [](const ::testing::TestParamInfo<Stream>& p) { return std::string(p.param.label); });

// The size first, then the format (as the programs do): YUYV 640x480 to MJPG 3264x2448
// ends with the device at MJPG 3264x2448; MJPG 3264x2448 to YUYV, which lacks that size,
// fails with the input error and leaves the device free.
TEST_F(Emulated, FormatSwitchInBothDirections)
{
    ASSERT_EQ(startAt({ 640, 480 }, kYuyv), CAM_OK);
    ASSERT_TRUE(frames.waitFrames(1));
    EXPECT_EQ(Cam_SetCameraResolution(0, 3264, 2448), CAM_OK);
    EXPECT_EQ(Cam_SetCameraFormat(0, kMjpg), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, v4l2test::Recorder::onFrame), CAM_OK);
    frames.reset(0); // the old stream has ended: what comes now is the new one's
    EXPECT_EQ(deviceFormat().fourcc, uint32_t(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(deviceFormat().size, cv::Size(3264, 2448));
    ASSERT_TRUE(frames.waitFrames(1));
    EXPECT_EQ(frames.newest().size(), cv::Size(3264, 2448));
    EXPECT_EQ(still("large.bmp").size(), cv::Size(3264, 2448));

    EXPECT_EQ(Cam_SetCameraFormat(0, kYuyv), CAM_OK);
    EXPECT_EQ(Cam_CameraCaptureStart(0, v4l2test::Recorder::onFrame), CAM_ERR_INPUT);
    still("none.bmp", CAM_ERR_ORDER);
    int64_t access = -1;
    ASSERT_EQ(Cam_GetDevAccess(0, &access), CAM_OK);
    EXPECT_EQ(access, CAM_ACCESS_OK) << "nothing left holding the device";
}

// A still at another size than the stream's is the device's own picture at that size,
// not the stream's frames enlarged; the stream goes on at its size afterwards.
TEST_F(Emulated, StillAtAnotherSizeComesFromTheDevice)
{
    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    ASSERT_TRUE(frames.waitFrames(1));
    ASSERT_EQ(Cam_SetCameraResolution(0, 1920, 1080), CAM_OK);
    const cv::Mat big = still("big.png");
    ASSERT_EQ(big.size(), cv::Size(1920, 1080));
    const cv::Mat sharp = resized(page(kRedBand), { 1920, 1080 });
    cv::Mat enlarged;
    cv::resize(resized(sharp, { 640, 480 }), enlarged, sharp.size(), 0, 0, cv::INTER_LINEAR);
    EXPECT_LT(difference(big, sharp), difference(enlarged, sharp) / 2) << "sharper than an enlargement";

    EXPECT_EQ(deviceFormat().size, cv::Size(640, 480));
    const size_t before = frames.count();
    ASSERT_TRUE(frames.waitFrames(before + 2));
    EXPECT_EQ(frames.newest().size(), cv::Size(640, 480));
}

// 30% of the frames lose 3 KB in the middle, unflagged, the end marker intact (as on
// a busy USB bus): no such frame is shown, and every one of 24 stills is whole.
TEST_F(Emulated, DamagedFramesAreNeitherShownNorStills)
{
    const cv::Mat expected = resized(page(kRedBand), { 640, 480 });
    frames.reset(); // the first frames kept whole
    setControl("damage", true, "30");
    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    const cv::Rect lower(0, 240, 640, 240);
    for (int i = 0; i < 24; ++i) {
        const cv::Mat s = still("still_" + std::to_string(i) + ".bmp");
        ASSERT_EQ(s.size(), cv::Size(640, 480)) << i;
        EXPECT_LT(difference(s(lower), expected(lower)), 6.0) << i;
    }
    ASSERT_FALSE(frames.frames().empty());
    for (const cv::Mat& f : frames.frames())
        EXPECT_LT(difference(f(lower), expected(lower)), 6.0) << "a frame shown";
}

// A cheap encoder's frames: a restart marker after every MCU row, two stray bytes
// before each. libjpeg warns about every frame, yet each shows the page whole: the
// frames are shown, and stills are taken.
TEST_F(Emulated, StrayBytesBeforeRestartMarkersAreShown)
{
    setControl("stray", true, "2");
    const cv::Mat expected = resized(page(kRedBand), { 1920, 1080 });
    frames.reset(); // the first frames kept whole
    ASSERT_EQ(startAt({ 1920, 1080 }, kMjpg), CAM_OK);
    ASSERT_TRUE(frames.waitFrames(8));
    for (const cv::Mat& f : frames.frames())
        EXPECT_LT(difference(f, expected), 6.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(difference(still("still_" + std::to_string(i) + ".png"), expected), 6.0) << i;
}

// The camera stops sending while connected, and the page is turned meanwhile: the
// still fails with the I/O error instead of showing the old page; once frames come
// again, the still shows the new one.
TEST_F(Emulated, NoStaleStillFromAStalledCamera)
{
    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    ASSERT_TRUE(frames.waitFrames(2));
    const cv::Rect band(180, 60, 280, 20);
    EXPECT_LT(difference(still("before.png")(band), resized(page(kRedBand), { 640, 480 })(band)), 12.0);

    setControl("stall", true);
    showPage(page(kBlueBand));
    still("stale.png", CAM_ERR_IO);
    EXPECT_FALSE(fs::exists(dir.file("stale.png")));

    setControl("stall", false);
    EXPECT_LT(difference(still("after.png")(band), resized(page(kBlueBand), { 640, 480 })(band)), 12.0);
}

// The camera's buffers mapped into this process (the shim's are a memfd of that name).
int mappedBuffers()
{
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        n += line.find("uvcshim-buffers") != std::string::npos;
    return n;
}

// Mean brightness (0..255) of a picture.
double brightness(const cv::Mat& rgb)
{
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    return cv::mean(grey)[0];
}

// Unplugged: the driver hands back the queued buffers marked bad, then fails every call
// (ENODEV, poll POLLERR|POLLHUP), then udev removes the nodes. The device is closed at
// once, before any stop; stills and starts fail. Plugged in again, the camera is on new
// nodes, and the same entry starts it there, without the library being loaded again.
TEST_F(Emulated, UnplugInTwoStepsThenBackOnNewNodes)
{
    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    ASSERT_TRUE(frames.waitFrames(2));
    ASSERT_GT(mappedBuffers(), 0);
    setControl("unplug", true, "3");
    ASSERT_TRUE(sdktest::waitUntil([] { return mappedBuffers() == 0; })) << "the buffers stay mapped";
    EXPECT_EQ(Cam_CameraCaptureFile(0, dir.file("gone.png").c_str(), sdktest::zeroParam()), CAM_ERR_IO);
    EXPECT_EQ(lensel::Cause::current().code, ENODEV) << lensel::Cause::current().text;
    EXPECT_EQ(Cam_CameraCaptureStart(0, v4l2test::Recorder::onFrame), CAM_ERR_IO);

    // The nodes go; a listing now finds the other two cameras only.
    const std::vector<std::pair<std::string, std::string>> moves
        = { { "/dev/video0", "/dev/video6" },
            { "/dev/video1", "/dev/video7" },
            { "/sys/class/video4linux/video0", "/sys/class/video4linux/video6" },
            { "/sys/class/video4linux/video1", "/sys/class/video4linux/video7" } };
    for (const auto& [from, to] : moves)
        fs::rename(from, to + ".unplugged");
    EXPECT_EQ(lensel::V4l2Backend().list().size(), 2u);

    // Back, on video6 and video7: the shim is told, then the nodes appear.
    setControl("node", true, "video6 video7");
    setControl("unplug", false);
    for (const auto& [from, to] : moves)
        fs::rename(to + ".unplugged", to);
    frames.reset(0);
    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    ASSERT_TRUE(frames.waitFrames(1));
    EXPECT_EQ(deviceFormat("video6").size, cv::Size(640, 480));
    EXPECT_LT(difference(still("back.png"), resized(page(kRedBand), { 640, 480 })), 6.0);
    char name[256] = {};
    ASSERT_EQ(Cam_GetDevName(0, name), CAM_OK);
    EXPECT_STREQ(name, "Folium Desk Visualiser");
    Cam_CameraCaptureStop();
    for (const auto& [from, to] : moves)
        fs::rename(to, from);
}

// The camera's own button: its input node is found beside the video node, and each press
// comes as KEY_CAMERA down and up, to a reader that opened it before the press.
TEST_F(Emulated, TheCamerasButtonSendsKeyCamera)
{
    char path[256] = {};
    ASSERT_EQ(Cam_GetDevButton(1, path), CAM_OK);
    EXPECT_STREQ(path, "") << "the spare camera has no button";
    ASSERT_EQ(Cam_GetDevButton(0, path), CAM_OK);
    ASSERT_STREQ(path, "/dev/input/event7");

    setControl("button", true, "2"); // pressed before anyone read it: not told
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    input_event events[16] {};
    EXPECT_EQ(::read(fd, events, sizeof events), -1);
    EXPECT_EQ(errno, EAGAIN);
    pollfd waiting { fd, POLLIN, 0 };
    EXPECT_EQ(::poll(&waiting, 1, 50), 0);

    setControl("button", true, "3");
    waiting.revents = 0;
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
    const ssize_t n = ::read(fd, events, sizeof events);
    ASSERT_EQ(n, ssize_t(4 * sizeof events[0]));
    std::vector<std::pair<int, int>> keys;
    for (int i = 0; i < 4; ++i) {
        if (events[i].type == EV_KEY)
            keys.emplace_back(events[i].code, events[i].value);
    }
    EXPECT_EQ(keys, (std::vector<std::pair<int, int>> { { KEY_CAMERA, 1 }, { KEY_CAMERA, 0 } }));
    EXPECT_EQ(::read(fd, events, sizeof events), -1) << "one press is told once";
    ::close(fd);
}

// The first frames after a start are dark while exposure finds the light (15% of the
// picture's brightness, then brighter frame by frame); so are those after a switch to
// another size for a still. A still right after either is the settled picture.
TEST_F(Emulated, StillsWaitForExposureToSettle)
{
    setControl("settle", true, "6");
    const double settled = brightness(resized(page(kRedBand), { 1920, 1080 }));
    ASSERT_EQ(startAt({ 1920, 1080 }, kMjpg), CAM_OK);
    const cv::Mat first = still("first.png");
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR(brightness(first), settled, 4.0) << "not a dark first frame";
    ASSERT_EQ(Cam_SetCameraResolution(0, 640, 480), CAM_OK);
    const cv::Mat switched = still("switched.png");
    ASSERT_EQ(switched.size(), cv::Size(640, 480));
    EXPECT_NEAR(brightness(switched), settled, 4.0) << "not a dark frame of the switch";
}

// In dim light the camera sends 0.67 frames a second, though it granted 30, and its
// first three frames are dark while exposure finds the light: the first still waits for
// the light found (some 6 s), each still waits for the next frame, three frame
// intervals if need be, and none fails.
TEST_F(Emulated, StillsFromACameraAtUnderAFrameASecond)
{
    setControl("dim", true, "0.67");
    setControl("settle", true, "3");
    const double settled = brightness(resized(page(kRedBand), { 640, 480 }));
    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    ASSERT_TRUE(frames.waitFrames(1));
    const cv::Mat first = still("dim_first.png");
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR(brightness(first), settled, 4.0) << "one of the dark first frames";
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(still("dim_" + std::to_string(i) + ".png").empty()) << i;
}

// Why a start fails, beside the I/O error: another program holds the camera (EBUSY),
// the user may not open it (EACCES), the USB bus has no room for the stream (ENOSPC at
// STREAMON: YUYV at 1920x1080 here). Each leaves nothing open.
TEST_F(Emulated, AFailedStartSaysWhy)
{
    struct Start
    {
        const char* label;
        int64_t device;
        cv::Size size;
        int format;
        int cause;
    };
    for (const Start& s :
         { Start { "Busy", 1, { 1280, 720 }, kMjpg, EBUSY }, Start { "Denied", 2, { 1280, 720 }, kMjpg, EACCES },
           Start { "NoBandwidth", 0, { 1920, 1080 }, kYuyv, ENOSPC } }) {
        SCOPED_TRACE(s.label);
        if (s.device == 0) {
            ASSERT_EQ(Cam_SetCameraResolution(0, s.size.width, s.size.height), CAM_OK);
            ASSERT_EQ(Cam_SetCameraFormat(0, s.format), CAM_OK);
        }
        EXPECT_EQ(Cam_CameraCaptureStart(s.device, v4l2test::Recorder::onFrame), CAM_ERR_IO);
        EXPECT_EQ(lensel::Cause::current().code, s.cause) << lensel::Cause::current().text;
        EXPECT_EQ(mappedBuffers(), 0);
    }
    ASSERT_EQ(startAt({ 1920, 1080 }, kMjpg), CAM_OK) << "MJPG fits where YUYV does not";
    EXPECT_TRUE(lensel::Cause::current().empty()) << lensel::Cause::current().text;
}

// The camera's picture controls through the driver: listed with their ranges, set while
// the SDK streams, read back on another handle.
TEST_F(Emulated, ControlsSetWhileStreaming)
{
    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    ASSERT_TRUE(frames.waitFrames(1));
    auto devices = lensel::V4l2Backend().enumerate();
    ASSERT_FALSE(devices.empty());
    lensel::CameraDevice& camera = *devices.front();
    std::vector<lensel::CameraControl::Id> ids;
    for (const lensel::CameraControl& c : camera.controls())
        ids.push_back(c.id);
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_EQ(camera.setControl(lensel::CameraControl::AutoFocus, 0), CAM_OK);
    EXPECT_EQ(camera.setControl(lensel::CameraControl::Focus, 120), CAM_OK);
    EXPECT_EQ(camera.setControl(lensel::CameraControl::PowerLine, 50), CAM_OK);
    const int fd = ::open("/dev/video0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto& [id, value] :
         { std::pair { uint32_t(V4L2_CID_FOCUS_AUTO), 0 }, std::pair { uint32_t(V4L2_CID_FOCUS_ABSOLUTE), 120 },
           std::pair { uint32_t(V4L2_CID_POWER_LINE_FREQUENCY), 1 } }) {
        v4l2_control c {};
        c.id = id;
        ASSERT_EQ(::ioctl(fd, VIDIOC_G_CTRL, &c), 0);
        EXPECT_EQ(c.value, value) << id;
    }
    ::close(fd);
    const size_t before = frames.count();
    ASSERT_TRUE(frames.waitFrames(before + 2)) << "the stream goes on";
}

// Another program streaming from the camera: it is reported busy and will not start;
// while the SDK streams, a second handle cannot take the buffers either.
TEST_F(Emulated, ASecondStreamingHandleIsRefused)
{
    const int other = ::open("/dev/video0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    v4l2_requestbuffers req {};
    req.count = 2;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(::ioctl(other, VIDIOC_REQBUFS, &req), 0);
    int64_t access = -1;
    ASSERT_EQ(Cam_GetDevAccess(0, &access), CAM_OK);
    EXPECT_EQ(access, CAM_ACCESS_BUSY);
    EXPECT_EQ(startAt({ 640, 480 }, kMjpg), CAM_ERR_IO);
    ::close(other);

    ASSERT_EQ(startAt({ 640, 480 }, kMjpg), CAM_OK);
    const int second = ::open("/dev/video0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(second, 0);
    errno = 0;
    EXPECT_EQ(::ioctl(second, VIDIOC_REQBUFS, &req), -1);
    EXPECT_EQ(errno, EBUSY);
    ::close(second);
    ASSERT_TRUE(frames.waitFrames(1));
}

// A laptop with a document camera plugged in, and a second of the same model: the
// infrared camera and the metadata nodes stay out of the list, the document cameras
// come first (told apart by a number, in the order of their place on the bus), so a
// first start (camera 0) streams a document camera, not the webcam that took video0.
class Laptop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (cameraSet() != "laptop")
            GTEST_SKIP() << "not on the laptop's emulated cameras: run through uvcshim_run.py";
        sdktest::useCameras(nullptr);
    }
    void TearDown() override
    {
        Cam_CameraCaptureStop();
        lensel::Sdk::instance().reload();
    }
};

TEST_F(Laptop, DocumentCamerasFirstAndNoInfraredCamera)
{
    int64_t count = 0;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    std::vector<std::string> names;
    for (int64_t d = 0; d < count; ++d) {
        char name[256] = {};
        ASSERT_EQ(Cam_GetDevName(d, name), CAM_OK);
        names.push_back(name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string> { "Folium Desk Visualiser", "Folium Desk Visualiser (2)",
                                          "Integrated Camera: Integrated C" }));

    v4l2test::Recorder& frames = v4l2test::Recorder::instance();
    frames.reset(0);
    ASSERT_EQ(Cam_CameraCaptureStart(0, v4l2test::Recorder::onFrame), CAM_OK);
    ASSERT_TRUE(frames.waitFrames(1));
    EXPECT_EQ(frames.newest().size(), cv::Size(3264, 2448));
    EXPECT_EQ(deviceFormat("video6").size, cv::Size(3264, 2448)) << "the camera on usb-0000:00:14.0-1 streams";
}

// The webcam has no focus to set; the document camera has.
TEST_F(Laptop, ControlsAsEachCameraHasThem)
{
    for (const auto& device : lensel::V4l2Backend().enumerate()) {
        bool focus = false;
        for (const lensel::CameraControl& c : device->controls())
            focus = focus || c.id == lensel::CameraControl::Focus;
        EXPECT_EQ(focus, device->name().find("Integrated") == std::string::npos) << device->name();
    }
}

// Each camera's identity through the system calls: the driver's card name and bus, and
// the serial number that sysfs holds beside the camera's USB interface.
TEST_F(Laptop, IdentitiesFromTheDriverAndSysfs)
{
    std::vector<std::pair<std::string, std::string>> seen;
    for (const lensel::V4l2DeviceInfo& info : lensel::V4l2Backend().list())
        seen.emplace_back(info.node, info.identity());
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, std::string>> {
                  { "video6", "Folium Desk Visualiser|usb-0000:00:14.0-1" },
                  { "video4", "Folium Desk Visualiser|usb-0000:00:14.0-3|DV0041" },
                  { "video0", "Integrated Camera: Integrated C|usb-0000:00:14.0-6" } }));
}

} // namespace
