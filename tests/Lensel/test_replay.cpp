// The Replay camera: a folder's pictures as the camera's picture, one a second, in name
// order, scaled to the set resolution, with stills and auto-crop as on any camera.
#include "cameraconfig.h"
#include "picturefile.h"
#include "scenerenderer.h"
#include "sdktest.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Writes a picture given as R, G, B.
void writePicture(const std::string& path, const cv::Mat& rgb)
{
    // OpenCV's imwrite takes the channels as B, G, R. Without the swap a red picture would be
    // stored blue, and the colour checks would fail.
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    // A failed ASSERT returns from this helper only. The calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(cv::imwrite(path, bgr)) << path;
}

cv::Mat solid(int w, int h, const cv::Scalar& rgb)
{
    // cv::Mat takes rows before columns, so solid(320, 240, ...) has 240 rows of 320 pixels.
    return cv::Mat(h, w, CV_8UC3, rgb);
}

// What the frames showed: the colour at the centre of each frame, in order.
std::mutex g_mutex;
// Written by onFrame and read by the tests, under g_mutex. SetUp empties only this list. g_corner
// and g_size keep the values of the last frame, so a test reads them after it has seen a frame
// arrive.
std::vector<cv::Vec3b> g_centres;
cv::Vec3b g_corner;
cv::Size g_size;
int32_t onFrame(void* data, int32_t, int32_t w, int32_t h, int32_t)
{
    // The picture is read as rows of three bytes per pixel, R, G, B, with no padding between rows.
    // The colours are copied out here, so nothing keeps the data pointer after the return.
    const auto* px = static_cast<const unsigned char*>(data);
    // The middle row times the width, plus the middle column, at three bytes each: 320x240 gives
    // (120 * 320 + 160) * 3 = 115680.
    const size_t centre = (size_t(h / 2) * size_t(w) + size_t(w / 2)) * 3;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_centres.emplace_back(px[centre], px[centre + 1], px[centre + 2]);
    g_corner = cv::Vec3b(px[0], px[1], px[2]);
    g_size = cv::Size(w, h);
    return 0;
}

bool near(const cv::Vec3b& a, const cv::Vec3b& b)
{
    // Widened to int first, because subtracting bytes stops at 0: 30 - 200 would count as no
    // difference. The norm is the straight-line distance, so channels that are each off by 6 give
    // 10.4 and pass, while 7 each give 12.1 and fail.
    return cv::norm(cv::Vec3i(a) - cv::Vec3i(b)) < 12; // JPEG's colours are near, not exact
}

// Waits (generously, not a speed check) until frames with these centre colours came, in
// this order.
bool waitForCentres(const std::vector<cv::Vec3b>& colours)
{
    // Each poll matches the whole list again from its start. A frame moves the match on only when
    // it shows the next wanted colour; others are skipped, so a picture may last many frames. For
    // red, blue, red against the frames red, red, blue, blue, red, matched goes 1, 1, 2, 2, 3. The
    // size check keeps later frames from reading past the wanted colours.
    return sdktest::waitUntil([&] {
        std::lock_guard<std::mutex> lock(g_mutex);
        size_t matched = 0;
        for (const cv::Vec3b& c : g_centres)
            if (matched < colours.size() && near(c, colours[matched]))
                ++matched;
        return matched == colours.size();
    });
}

// The tests put their files in the folder, then call use() to make it the camera, then set a
// resolution and start. onFrame collects what comes.
class Replay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        std::lock_guard<std::mutex> lock(g_mutex);
        g_centres.clear();
    }
    // Runs also when an ASSERT ended the test early, so no capture goes on into the next test.
    // Auto-crop is set without naming a device, and is put back for the tests that follow.
    void TearDown() override
    {
        Cam_CameraCaptureStop();
        Cam_SetAutoCrop(0);
    }
    void use(const std::string& options)
    {
        // Gives, for instance, "Replay:images=FOLDER,fps=30". The comma is added only when options
        // follow.
        const std::string cameras = "Replay:images=" + dir.path() + (options.empty() ? "" : "," + options);
        sdktest::useCameras(cameras.c_str());
    }
    std::vector<std::pair<int64_t, int64_t>> resolutions()
    {
        // The names are asked for by index alone, from 0 up to the count fetched first. The checks
        // are EXPECT because ASSERT can't be used in a function that returns a value.
        int64_t n = 0;
        EXPECT_EQ(Cam_GetCameraResolutionCount(0, 0, &n), CAM_OK);
        std::vector<std::pair<int64_t, int64_t>> list;
        for (int64_t i = 0; i < n; ++i) {
            int64_t w = 0, h = 0;
            EXPECT_EQ(Cam_GetCameraResolutionName(i, &w, &h), CAM_OK);
            list.emplace_back(w, h);
        }
        return list;
    }

    sdktest::TempDir dir;
};

// Any two of these are about 240 apart by near()'s measure, far beyond its limit of 12, so a
// JPEG's small shifts can't turn one into another.
const cv::Vec3b kRed(200, 30, 30);
const cv::Vec3b kBlue(30, 30, 200);
const cv::Vec3b kGreen(30, 200, 30);

TEST_F(Replay, PlaysThePicturesInNameOrderAtTheFirstOnesSize)
{
    // The second picture by name is written first, so playing in order of writing would fail the
    // test.
    writePicture(dir.file("b.png"), solid(640, 480, cv::Scalar(kBlue[0], kBlue[1], kBlue[2])));
    writePicture(dir.file("a.jpg"), solid(320, 240, cv::Scalar(kRed[0], kRed[1], kRed[2])));
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // camera looks at the folder.
    std::ofstream(dir.file("c.txt")) << "not a picture";
    use("fps=30");
    int64_t count = 0;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    ASSERT_EQ(count, 1);
    // Without a res option the list holds one size, that of a.jpg, although b.png is larger.
    EXPECT_EQ(resolutions(), (std::vector<std::pair<int64_t, int64_t>> { { 320, 240 } }));
    ASSERT_EQ(Cam_SetCameraResolution(0, 320, 240), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    EXPECT_TRUE(waitForCentres({ kRed, kBlue, kRed })) << "the first, the second, then the first again";
    Cam_CameraCaptureStop();
    // Taken after the stop, not across it: onFrame needs the same mutex to finish a frame.
    std::lock_guard<std::mutex> lock(g_mutex);
    ASSERT_FALSE(g_centres.empty());
    EXPECT_TRUE(near(g_centres.front(), kRed)) << "the first picture first";
    EXPECT_EQ(g_size, cv::Size(320, 240)) << "the larger picture scaled down";
}

TEST_F(Replay, ScalesToTheSetResolutionKeepingTheShape)
{
    // Fitted into 200x200, the 400x100 picture shrinks by half to 200x50 and leaves 75 black rows
    // above and 75 below. The centre is then green and the first pixel black. Stretching would
    // make the corner green.
    writePicture(dir.file("wide.png"), solid(400, 100, cv::Scalar(kGreen[0], kGreen[1], kGreen[2])));
    use("res=400x400/200x200");
    EXPECT_EQ(resolutions(), (std::vector<std::pair<int64_t, int64_t>> { { 400, 400 }, { 200, 200 } }));
    ASSERT_EQ(Cam_SetCameraResolution(0, 200, 200), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    // An ASSERT, because g_size and g_corner say nothing about this test until one of its frames
    // has come.
    ASSERT_TRUE(waitForCentres({ kGreen }));
    Cam_CameraCaptureStop();
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(g_size, cv::Size(200, 200));
    EXPECT_EQ(g_corner, cv::Vec3b(0, 0, 0)) << "black above and below the wide picture";
}

TEST_F(Replay, AFolderWithoutPicturesCannotStart)
{
    std::ofstream(dir.file("readme.txt")) << "nothing to see";
    use("");
    int64_t count = 0;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    ASSERT_EQ(count, 1);
    // The camera is still listed and takes a resolution with nothing to play. The failure shows
    // only at the start, as CAM_ERR_IO.
    ASSERT_EQ(Cam_SetCameraResolution(0, 3264, 2448), CAM_OK);
    EXPECT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_ERR_IO);
}

// Auto-crop on one's own photographs: here a picture of our desk scene.
TEST_F(Replay, StillsAreCutToThePageOfThePicture)
{
    // The scene carries both its pixels and the corners of its page, so the expected cut is known
    // without detecting it.
    const auto scene = lensel::SceneRenderer::render({ 1280, 960 }, lensel::SceneKind::LightDesk);
    writePicture(dir.file("desk.png"), scene->rgb);
    use("");
    ASSERT_EQ(Cam_SetCameraResolution(0, 1280, 960), CAM_OK);
    ASSERT_EQ(Cam_SetAutoCrop(1), CAM_OK);
    ASSERT_EQ(Cam_CameraCaptureStart(0, onFrame), CAM_OK);
    IMAGEPARAM p = sdktest::zeroParam();
    // The still asks for the crop itself, besides the auto-crop switched on above.
    p.nCropType = 1;
    const std::string path = dir.file("still.bmp");
    ASSERT_EQ(Cam_CameraCaptureFile(0, path.c_str(), p), CAM_OK);
    const cv::Mat still = cv::imread(path, cv::IMREAD_COLOR);
    const auto& q = scene->page;
    // Opposite edges of the page may differ in length, so the longer one of each pair gives the
    // expected width and height. With edges of 700 and 690 the width may be 694 to 706.
    EXPECT_NEAR(still.cols, std::max(cv::norm(q[1] - q[0]), cv::norm(q[2] - q[3])), 6);
    EXPECT_NEAR(still.rows, std::max(cv::norm(q[3] - q[0]), cv::norm(q[2] - q[1])), 6);
}

TEST(ReplayOption, NamesTheFolder)
{
    // A semicolon separates cameras and a comma separates options. Blanks around an option's name
    // and value are dropped, so " images= /some/folder " gives "/some/folder". With no res option,
    // resolutionsGiven stays false.
    const auto cameras = lensel::CameraConfig::parse("Replay: images= /some/folder ,fps=5;Desk");
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].images, "/some/folder");
    EXPECT_EQ(cameras[0].fps, 5);
    EXPECT_FALSE(cameras[0].resolutionsGiven);
    EXPECT_TRUE(cameras[1].images.empty());
}

} // namespace

// What the replay camera reads of a file, without OpenCV's codecs: JPEG and PNG in their
// common kinds, a JPEG turned as its EXIF orientation says, and what is no picture.
namespace {

// Four quadrants of their own colour, so that a turn or a flip shows.
cv::Mat quadrants(int w, int h)
{
    cv::Mat rgb(h, w, CV_8UC3);
    // The right and lower parts take w - w / 2 and h - h / 2, so odd sizes are covered too: a
    // width of 5 splits into 2 and 3.
    rgb(cv::Rect(0, 0, w / 2, h / 2)).setTo(cv::Scalar(220, 30, 30));
    rgb(cv::Rect(w / 2, 0, w - w / 2, h / 2)).setTo(cv::Scalar(30, 220, 30));
    rgb(cv::Rect(0, h / 2, w / 2, h - h / 2)).setTo(cv::Scalar(30, 30, 220));
    rgb(cv::Rect(w / 2, h / 2, w - w / 2, h - h / 2)).setTo(cv::Scalar(220, 220, 30));
    return rgb;
}

// A JPEG of the picture with an EXIF block (APP1) holding only the orientation tag.
std::vector<uchar> jpegWithOrientation(const cv::Mat& rgb, int orientation)
{
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> jpeg;
    EXPECT_TRUE(cv::imencode(".jpg", bgr, jpeg, { cv::IMWRITE_JPEG_QUALITY, 95 }));
    // "Exif\0\0", a little-endian TIFF header, one IFD with one SHORT entry, no next IFD.
    std::vector<uchar> tiff
        = { 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uchar(orientation), 0, 0, 0, 0, 0, 0, 0 };
    // The marker FF E1, two length bytes filled in below, and the six-byte EXIF signature.
    std::vector<uchar> app1 = { 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0 };
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // The length is big-endian, unlike the TIFF part, and counts its own two bytes but not the
    // marker. Here 10 + 26 = 36 bytes give 34, stored as 0x00 0x22.
    app1[2] = uchar((app1.size() - 2) >> 8);
    app1[3] = uchar((app1.size() - 2) & 0xFF);
    // The first two bytes of a JPEG are its start marker, which must stay in front. The block goes
    // right behind it.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

void writeBytes(const std::string& path, const std::vector<uchar>& bytes)
{
    // Binary mode keeps the bytes as they are. An empty vector still creates the file, with no
    // content.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Largest channel difference between two pictures of one size, 255 when the sizes
// differ; with `lossy`, only at the centres of the quadrants (JPEG blurs colour edges).
int worstDifference(const cv::Mat& a, const cv::Mat& b, bool lossy = false)
{
    // An unreadable picture comes back empty and ends here too. 255 is over every tolerance used,
    // and absdiff would throw on unequal sizes.
    if (a.size() != b.size() || a.type() != b.type())
        return 255;
    cv::Mat d;
    cv::absdiff(a, b, d);
    if (lossy) {
        int worst = 0;
        // The points are quarters of the picture: for 64x48 they are x = 16 and 48, y = 12 and 36.
        for (const cv::Point p : { cv::Point(1, 1), cv::Point(3, 1), cv::Point(1, 3), cv::Point(3, 3) })
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, int(d.at<cv::Vec3b>(p.y * a.rows / 4, p.x * a.cols / 4)[c]));
        return worst;
    }
    double worst = 0;
    // minMaxLoc takes a single channel here, so the three are laid out as one.
    cv::minMaxLoc(d.reshape(1), nullptr, &worst);
    return int(worst);
}

} // namespace

TEST(PictureFile, ReadsJpegAndPngOfEveryCommonKind)
{
    sdktest::TempDir dir;
    const cv::Mat rgb = quadrants(64, 48);
    cv::Mat bgr, bgra, grey, deep;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    // The mask picks the top-left 8x8 pixels, which become black with alpha 0. The expected
    // picture is black there too, so the reader must drop the alpha and not blend the pixels with
    // a background.
    bgra.setTo(cv::Scalar(0, 0, 0, 0), [&] {
        cv::Mat clear(rgb.size(), CV_8U, cv::Scalar(0));
        clear(cv::Rect(0, 0, 8, 8)).setTo(255); // see-through there: the colour stays
        return clear;
    }());
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // 257 spreads 8 bits exactly over 16: 220 becomes 56540, or 0xDCDC, whose high byte is 220
    // again. So even the 16-bit file must read back with no difference.
    bgr.convertTo(deep, CV_16UC3, 257.0);
    // Grey files are expected as three equal channels, the same form as colour ones.
    cv::Mat greyRgb;
    cv::cvtColor(grey, greyRgb, cv::COLOR_GRAY2RGB);
    cv::Mat alphaRgb = rgb.clone();
    alphaRgb(cv::Rect(0, 0, 8, 8)).setTo(cv::Scalar(0, 0, 0));

    struct Case
    {
        const char* name;
        cv::Mat written; // as OpenCV writes it
        cv::Mat expected; // R, G, B
        int tolerance;
    };
    const Case cases[] = {
        { "colour.jpg", bgr, rgb, 12 },     { "grey.jpg", grey, greyRgb, 12 }, { "colour.png", bgr, rgb, 0 },
        { "alpha.png", bgra, alphaRgb, 0 }, { "grey.png", grey, greyRgb, 0 },  { "deep.png", deep, rgb, 0 },
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(cv::imwrite(path, c.written)) << c.name;
        const cv::Mat read = lensel::PictureFile::read(path);
        // The tolerance also picks the way of comparing: 0 checks every pixel of a PNG, anything
        // above it only the quadrant centres of a JPEG.
        EXPECT_LE(worstDifference(read, c.expected, c.tolerance > 0), c.tolerance) << c.name;
        const auto size = lensel::PictureFile::size(path);
        ASSERT_TRUE(size) << c.name;
        EXPECT_EQ(size->width, 64) << c.name;
        EXPECT_EQ(size->height, 48) << c.name;
    }
}

TEST(PictureFile, TurnsAJpegAsItsOrientationSays)
{
    sdktest::TempDir dir;
    const cv::Mat rgb = quadrants(64, 48);
    auto turned = [&](int code) {
        cv::Mat out;
        cv::rotate(rgb, out, code);
        return out;
    };
    // For cv::flip, 1 mirrors left to right, 0 top to bottom and -1 both.
    auto flipped = [&](int code) {
        cv::Mat out;
        cv::flip(rgb, out, code);
        return out;
    };
    // Each orientation with the picture a viewer should see. 5 to 8 exchange the sides, so 64x48
    // becomes 48x64.
    const std::pair<int, cv::Mat> cases[] = {
        { 1, rgb },
        { 2, flipped(1) },
        { 3, turned(cv::ROTATE_180) },
        { 4, flipped(0) },
        { 5, rgb.t() },
        { 6, turned(cv::ROTATE_90_CLOCKWISE) },
        { 7,
          [&] { // the transverse: about the other diagonal
              // Transposing and then flipping both ways sends the stored top-left pixel to the
              // bottom-right: (0, 0) lands at (47, 63) in the 48x64 result.
              cv::Mat out;
              cv::flip(rgb.t(), out, -1);
              return out;
          }() },
        { 8, turned(cv::ROTATE_90_COUNTERCLOCKWISE) },
    };
    for (const auto& [orientation, expected] : cases) {
        const std::string path = dir.file("turned" + std::to_string(orientation) + ".jpg");
        writeBytes(path, jpegWithOrientation(rgb, orientation));
        const cv::Mat& want = expected;
        EXPECT_LE(worstDifference(lensel::PictureFile::read(path), want, true), 12) << "orientation " << orientation;
        // The size must be the turned one as well, so that it agrees with what read() returns.
        const auto size = lensel::PictureFile::size(path);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, want.cols) << "orientation " << orientation;
        EXPECT_EQ(size->height, want.rows) << "orientation " << orientation;
    }
}

TEST(PictureFile, WhatIsNoPictureReadsAsNothing)
{
    sdktest::TempDir dir;
    cv::Mat bgr(48, 64, CV_8UC3, cv::Scalar(10, 200, 10));
    std::vector<uchar> jpeg, png;
    cv::imencode(".jpg", bgr, jpeg);
    cv::imencode(".png", bgr, png);
    // The cut files begin like real pictures but lack part of their data. They must read as
    // nothing, not as a partly filled picture.
    const std::pair<const char*, std::vector<uchar>> cases[] = {
        { "text.jpg", { 'h', 'e', 'l', 'l', 'o' } },
        { "empty.png", {} },
        { "cut.jpg", std::vector<uchar>(jpeg.begin(), jpeg.begin() + 40) },
        { "cut.png", std::vector<uchar>(png.begin(), png.begin() + long(png.size() / 2)) },
    };
    for (const auto& [name, bytes] : cases) {
        const std::string path = dir.file(name);
        writeBytes(path, bytes);
        EXPECT_TRUE(lensel::PictureFile::read(path).empty()) << name;
    }
    EXPECT_TRUE(lensel::PictureFile::read(dir.file("missing.jpg")).empty());
    // For a missing file and for plain text the size is absent as well. The cut files are checked
    // through read() only.
    EXPECT_FALSE(lensel::PictureFile::size(dir.file("missing.jpg")));
    EXPECT_FALSE(lensel::PictureFile::size(dir.file("text.jpg")));
}
