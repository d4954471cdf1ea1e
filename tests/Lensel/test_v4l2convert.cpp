// V4L2 frames to packed R, G, B: MJPEG through libjpeg, YUYV by the BT.601 video range,
// both at the frame's own size; frames without a whole picture of that size are refused.
#include "camerajpeg.h"
#include "jpegencoder.h"
#include "scenerenderer.h"
#include "v4l2frameconverter.h"
#include "v4l2test.h"

#include <linux/videodev2.h>

using lensel::Resolution;
using lensel::V4l2FrameConverter;
using namespace v4l2test;

namespace {

V4l2FrameConverter::Frame frameOf(const std::vector<uint8_t>& bytes, uint32_t fourcc, int width, int height,
                                  int bytesPerLine = 0)
{
    V4l2FrameConverter::Frame f;
    f.data = bytes.data();
    f.size = bytes.size();
    f.fourcc = fourcc;
    f.width = width;
    f.height = height;
    f.bytesPerLine = bytesPerLine;
    return f;
}

const std::vector<cv::Vec3b> kQuadrants = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } };

TEST(MjpegFrames, DecodeAtTheirOwnSize)
{
    const auto bytes = jpeg(quadrants(48, 32), 100);
    for (uint32_t fourcc : { V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG }) {
        cv::Mat rgb;
        ASSERT_TRUE(V4l2FrameConverter::convert(frameOf(bytes, fourcc, 48, 32), rgb));
        EXPECT_EQ(rgb.size(), cv::Size(48, 32));
        EXPECT_EQ(rgb.type(), CV_8UC3);
        EXPECT_TRUE(rgb.isContinuous());
        const auto colours = quadrantColours(rgb);
        for (size_t i = 0; i < colours.size(); ++i)
            EXPECT_TRUE(near(colours[i], kQuadrants[i], 6)) << "quadrant " << i << ": " << colours[i];
    }
}

// A picture of another size than the format the driver set is not scaled to fit: that
// would make a still larger than what the camera sent.
TEST(MjpegFrames, AnotherSizeThanSetIsRefused)
{
    const auto bytes = jpeg(quadrants(64, 48), 100);
    cv::Mat rgb;
    EXPECT_FALSE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_MJPEG, 32, 24), rgb));
    EXPECT_FALSE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_MJPEG, 128, 96), rgb));
}

struct YuyvCase
{
    const char* label;
    uint8_t y, u, v;
    cv::Vec3b rgb;
};

class YuyvFrames : public ::testing::TestWithParam<YuyvCase>
{
};

// Reference colours of the BT.601 video range (Y 16..235, Cb/Cr around 128).
TEST_P(YuyvFrames, ConvertByBt601VideoRange)
{
    const YuyvCase& c = GetParam();
    cv::Mat rgb;
    for (int padding : { 0, 8 }) {
        SCOPED_TRACE(padding);
        const auto bytes = yuyv(6, 4, c.y, c.u, c.v, padding);
        ASSERT_TRUE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_YUYV, 6, 4, 12 + padding), rgb));
        ASSERT_EQ(rgb.size(), cv::Size(6, 4));
        for (int y = 0; y < rgb.rows; ++y) {
            for (int x = 0; x < rgb.cols; ++x)
                ASSERT_TRUE(near(rgb.at<cv::Vec3b>(y, x), c.rgb, 3))
                    << x << "," << y << ": " << rgb.at<cv::Vec3b>(y, x);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, YuyvFrames,
                         ::testing::Values(YuyvCase { "Black", 16, 128, 128, { 0, 0, 0 } },
                                           YuyvCase { "White", 235, 128, 128, { 255, 255, 255 } },
                                           YuyvCase { "MidGrey", 126, 128, 128, { 128, 128, 128 } },
                                           YuyvCase { "Red", 81, 90, 240, { 255, 0, 0 } },
                                           YuyvCase { "Green", 145, 54, 34, { 0, 255, 0 } },
                                           YuyvCase { "Blue", 41, 240, 110, { 0, 0, 255 } }),
                         [](const ::testing::TestParamInfo<YuyvCase>& p) { return std::string(p.param.label); });

// Each pixel pair shares its colour but keeps its own brightness.
TEST(YuyvFrames, PairsKeepTheirOwnLuma)
{
    const std::vector<uint8_t> bytes = { 16, 128, 235, 128, 235, 128, 16, 128 }; // 4x1
    cv::Mat rgb;
    ASSERT_TRUE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_YUYV, 4, 1), rgb));
    EXPECT_TRUE(near(rgb.at<cv::Vec3b>(0, 0), { 0, 0, 0 }, 3));
    EXPECT_TRUE(near(rgb.at<cv::Vec3b>(0, 1), { 255, 255, 255 }, 3));
    EXPECT_TRUE(near(rgb.at<cv::Vec3b>(0, 2), { 255, 255, 255 }, 3));
    EXPECT_TRUE(near(rgb.at<cv::Vec3b>(0, 3), { 0, 0, 0 }, 3));
}

// Frames that do not hold a whole picture.
TEST(BadFrames, AreRefused)
{
    const auto whole = jpeg(quadrants(64, 48), 90);
    struct Bad
    {
        const char* label;
        std::vector<uint8_t> bytes;
        uint32_t fourcc;
        int width, height, bytesPerLine;
    };
    std::vector<uint8_t> garbage(500);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> noSoi = whole;
    noSoi[0] = 0;
    const std::vector<Bad> cases = {
        { "JpegCutInHalf", { whole.begin(), whole.begin() + long(whole.size() / 2) }, V4L2_PIX_FMT_MJPEG, 64, 48, 0 },
        { "JpegWithoutItsEndMarker", { whole.begin(), whole.end() - 2 }, V4L2_PIX_FMT_MJPEG, 64, 48, 0 },
        { "JpegHeaderOnly", { whole.begin(), whole.begin() + 20 }, V4L2_PIX_FMT_MJPEG, 64, 48, 0 },
        { "JpegWithoutStartMarker", noSoi, V4L2_PIX_FMT_MJPEG, 64, 48, 0 },
        { "Garbage", garbage, V4L2_PIX_FMT_MJPEG, 64, 48, 0 },
        { "Empty", {}, V4L2_PIX_FMT_MJPEG, 64, 48, 0 },
        { "YuyvShortByARow", yuyv(8, 5, 128, 128, 128), V4L2_PIX_FMT_YUYV, 8, 6, 16 },
        { "YuyvRowsShorterThanAPicture", yuyv(8, 6, 128, 128, 128), V4L2_PIX_FMT_YUYV, 8, 6, 8 },
        { "YuyvOddWidth", yuyv(8, 6, 128, 128, 128), V4L2_PIX_FMT_YUYV, 7, 6, 0 },
        { "UnknownFormat", yuyv(8, 6, 128, 128, 128), V4L2_PIX_FMT_NV12, 8, 6, 0 },
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.label);
        cv::Mat rgb;
        EXPECT_FALSE(V4l2FrameConverter::convert(frameOf(c.bytes, c.fourcc, c.width, c.height, c.bytesPerLine), rgb));
    }
    // The next whole frame is fine.
    cv::Mat rgb;
    EXPECT_TRUE(V4l2FrameConverter::convert(frameOf(whole, V4L2_PIX_FMT_MJPEG, 64, 48), rgb));
}

// Some cameras pad the buffer after the end marker: the picture is whole all the same.
TEST(BadFrames, PaddingAfterTheEndMarkerIsFine)
{
    auto bytes = jpeg(quadrants(32, 32), 100);
    bytes.insert(bytes.end(), 300, 0);
    cv::Mat rgb;
    ASSERT_TRUE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_MJPEG, 32, 32), rgb));
    EXPECT_TRUE(near(quadrantColours(rgb)[1], { 0, 255, 0 }, 6));
}

// The desk scene as a camera's MJPEG frame, with a restart marker after every MCU row
// (as many UVC encoders make them), and its clean decode.
struct Marked
{
    std::vector<uint8_t> bytes;
    cv::Mat rgb;
};

Marked markedScene()
{
    Marked m;
    const cv::Mat scene = lensel::SceneRenderer::render({ 640, 480 })->rgb;
    EXPECT_TRUE(lensel::JpegEncoder::encode(scene, m.bytes, 1));
    EXPECT_EQ(restartMarkers(m.bytes), 480 / 16 - 1);
    EXPECT_TRUE(V4l2FrameConverter::convert(frameOf(m.bytes, V4L2_PIX_FMT_MJPEG, 640, 480), m.rgb));
    return m;
}

// What a plain libjpeg decode says of the bytes: true when it only warned.
bool libjpegWarns(const std::vector<uint8_t>& bytes, int width, int height)
{
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    const bool failed = tjDecompress2(tj, bytes.data(), bytes.size(), out.data(), width, 0, height, TJPF_RGB, 0) != 0;
    const bool warning = failed && tjGetErrorCode(tj) == TJERR_WARNING;
    tjDestroy(tj);
    return warning;
}

struct Stray
{
    const char* label;
    std::vector<uint8_t> bytes;
    bool beforeEnd; // before the end marker as well as before each restart marker
};

void PrintTo(const Stray& s, std::ostream* os)
{
    *os << s.label;
}

class StrayBytes : public ::testing::TestWithParam<Stray>
{
};

// A few stray bytes before a marker (cheap UVC encoders put 1 to 4 before each restart
// marker, webcams a few before the end marker): libjpeg warns but decodes every block
// before them, so the frame is shown, pixel for pixel the frame without them.
TEST_P(StrayBytes, LeaveThePicturePixelForPixel)
{
    const Stray& c = GetParam();
    const Marked clean = markedScene();
    const auto bytes = withStrayBytes(clean.bytes, c.bytes, c.beforeEnd);
    ASSERT_GT(bytes.size(), clean.bytes.size());
    EXPECT_TRUE(libjpegWarns(bytes, 640, 480)) << "the frame does make libjpeg warn";
    cv::Mat rgb;
    ASSERT_TRUE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_MJPEG, 640, 480), rgb));
    EXPECT_EQ(cv::norm(rgb, clean.rgb, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Encoders, StrayBytes,
                         ::testing::Values(Stray { "OneZero", { 0x00 }, false },
                                           Stray { "TwoBytes", { 0x12, 0x34 }, false },
                                           Stray { "FourBytes", { 0xA5, 0x00, 0x3C, 0x99 }, false },
                                           Stray { "BeforeTheEndMarkerToo", { 0x5A, 0x5A }, true }),
                         [](const ::testing::TestParamInfo<Stray>& p) { return std::string(p.param.label); });

// Webcams without restart markers send stray bytes before the end marker alone.
TEST(BadFrames, StrayBytesBeforeTheEndMarkerAreTolerated)
{
    auto bytes = jpeg(quadrants(32, 32), 100);
    bytes.insert(bytes.end() - 2, { 0x12, 0x34 });
    EXPECT_TRUE(libjpegWarns(bytes, 32, 32));
    cv::Mat rgb;
    ASSERT_TRUE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_MJPEG, 32, 32), rgb));
    EXPECT_TRUE(near(quadrantColours(rgb)[2], { 0, 0, 255 }, 6));
}

// Beside stray bytes, what still makes a frame with restart markers damaged: an interval
// whose data was cut short (the decoder meets the marker early), a marker lost (the next
// one is not the one due), data cut short, a picture taller than its data (rows the
// decode would leave grey), and more stray bytes than an encoder's padding.
TEST(BadFrames, DamageBesideStrayBytesIsRefused)
{
    const Marked clean = markedScene();
    const std::vector<uint8_t> stray = { 0x12, 0x34 };
    const auto strayed = withStrayBytes(clean.bytes, stray);
    // The offsets of the restart markers in the strayed frame.
    std::vector<size_t> markers;
    for (size_t i = 0; i + 1 < strayed.size(); ++i) {
        if (strayed[i] == 0xFF && strayed[i + 1] >= 0xD0 && strayed[i + 1] <= 0xD7)
            markers.push_back(i);
    }
    ASSERT_GE(markers.size(), 20u);

    auto cutInterval = strayed; // the last 40 bytes of the tenth interval's data
    const size_t end = markers[9] - stray.size();
    cutInterval.erase(cutInterval.begin() + long(end) - 40, cutInterval.begin() + long(end));
    auto lostMarker = strayed; // the twelfth marker gone
    lostMarker.erase(lostMarker.begin() + long(markers[11]), lostMarker.begin() + long(markers[11]) + 2);
    const std::vector<uint8_t> cutShort(strayed.begin(), strayed.begin() + long(markers[15]));
    auto taller = strayed; // the frame header says 496 rows, the data holds 480
    for (size_t i = 0; i + 8 < taller.size(); ++i) {
        if (taller[i] == 0xFF && taller[i + 1] == 0xC0) {
            taller[i + 5] = 496 >> 8;
            taller[i + 6] = 496 & 0xFF;
            break;
        }
    }
    const auto tooMany
        = withStrayBytes(clean.bytes, std::vector<uint8_t>(lensel::CameraJpeg::strayBytesBeforeRestart + 1, 0x12));

    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        { "AnIntervalCutShort", cutInterval }, { "ARestartMarkerLost", lostMarker }, { "CutShort", cutShort },
        { "TallerThanItsData", taller },       { "TooManyStrayBytes", tooMany },
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        const int height = label == std::string("TallerThanItsData") ? 496 : 480;
        EXPECT_TRUE(libjpegWarns(bytes, 640, height)) << "libjpeg only warns, and makes a picture";
        cv::Mat rgb;
        EXPECT_FALSE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_MJPEG, 640, height), rgb));
    }
}

// A frame as a camera sends it when part of its data is lost on the way: libjpeg only
// warns ("premature end of data segment", "bad Huffman code", a lost restart marker) and
// fills in the rest, so a plain decode gives a picture with its lower part shifted or
// grey. Such a frame is refused, end marker or not.
struct Loss
{
    const char* label;
    int restartRows; // restart markers every so many MCU rows (0: none)
    double at; // where the 3 KB are cut out, as a share of the file
};

class DamagedMjpeg : public ::testing::TestWithParam<Loss>
{
};

TEST_P(DamagedMjpeg, IsRefusedThoughLibjpegOnlyWarns)
{
    const Loss& c = GetParam();
    const cv::Mat scene = lensel::SceneRenderer::render({ 640, 480 })->rgb;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(lensel::JpegEncoder::encode(scene, bytes, c.restartRows));
    cv::Mat rgb;
    ASSERT_TRUE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_MJPEG, 640, 480), rgb));
    const auto cut = bytes.begin() + long(double(bytes.size()) * c.at);
    bytes.erase(cut, cut + 3072);
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    ASSERT_EQ(bytes[bytes.size() - 1], 0xD9); // the end marker is still there

    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> out(640 * 480 * 3);
    EXPECT_NE(tjDecompress2(tj, bytes.data(), bytes.size(), out.data(), 640, 0, 480, TJPF_RGB, 0), 0);
    EXPECT_EQ(tjGetErrorCode(tj), TJERR_WARNING) << "a warning, with a picture made all the same";
    tjDestroy(tj);

    EXPECT_FALSE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_MJPEG, 640, 480), rgb));
}

INSTANTIATE_TEST_SUITE_P(Losses, DamagedMjpeg,
                         ::testing::Values(Loss { "InTheMiddle", 0, 0.5 }, Loss { "EarlyOn", 0, 0.3 },
                                           Loss { "LateOn", 0, 0.7 }, Loss { "InTheMiddleWithRestartMarkers", 1, 0.5 },
                                           Loss { "EarlyOnWithRestartMarkers", 1, 0.3 }),
                         [](const ::testing::TestParamInfo<Loss>& p) { return std::string(p.param.label); });

// Stray bytes before the end marker are padding only while there are few: many mean
// the picture's data ended early.
TEST(BadFrames, ManyStrayBytesBeforeTheEndMarkerAreRefused)
{
    auto bytes = jpeg(quadrants(32, 32), 100);
    bytes.insert(bytes.end() - 2, 4 * lensel::CameraJpeg::strayBytesAllowed, 0x12);
    cv::Mat rgb;
    EXPECT_FALSE(V4l2FrameConverter::convert(frameOf(bytes, V4L2_PIX_FMT_MJPEG, 32, 32), rgb));
}

TEST(FormatNames, FromTheFourcc)
{
    EXPECT_EQ(V4l2FrameConverter::fourccName(V4L2_PIX_FMT_MJPEG), "MJPG");
    EXPECT_EQ(V4l2FrameConverter::fourccName(V4L2_PIX_FMT_YUYV), "YUYV");
    EXPECT_EQ(V4l2FrameConverter::fourccName(v4l2_fourcc('Y', '1', '6', ' ')), "Y16");
    EXPECT_EQ(V4l2FrameConverter::fourccName(0x01020304u), "????");
}

} // namespace
