// Stills: formats, crop, turns, optimisation, watermark, and the failures that leave no file.
#include "pagedetector.h"
#include "sdktest.h"
#include "stillprocessor.h"
#include "watermark.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> filesIn(const std::string& dir)
{
    // Looks at this one folder, not below it. The order is whatever the file system gives, so a
    // comparison of several names must sort them first.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

class Stills : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Desk is device 0 and has two sizes, so a still can differ from the stream. Spare is
        // device 1 and exists for the test that selects a device which isn't streaming.
        sdktest::useCameras("Desk:res=1280x960/640x480;Spare:res=640x480");
        ASSERT_EQ(Cam_SetCameraResolution(0, 1280, 960), CAM_OK);
        ASSERT_EQ(Cam_SetCameraFormat(0, 0), CAM_OK);
        ASSERT_EQ(sdktest::startStreaming(0), CAM_OK);
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override { Cam_CameraCaptureStop(); }

    // Captures into the temp folder and reads the result back (R, G, B), or empty.
    cv::Mat capture(const std::string& name, const IMAGEPARAM& p, int64_t expect = CAM_OK)
    {
        // A test that wants a failure passes the status it expects and gets an empty picture back.
        return sdktest::captureStill(dir, name, p, expect);
    }

    sdktest::TempDir dir;
};

// Through Stills, each extension gets its own running camera and empty folder.
class Formats : public Stills, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(Formats, OpenWithTheSetSize)
{
    const cv::Mat img = capture(GetParam(), sdktest::zeroParam());
    ASSERT_FALSE(img.empty());
    EXPECT_EQ(img.cols, 1280);
    EXPECT_EQ(img.rows, 960);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string> { GetParam() }); // no temporary left
    struct stat st
    {
    };
    ASSERT_EQ(stat(dir.file(GetParam()).c_str(), &st), 0);
    // A temporary made with mkstemp has mode 0600 and keeps it through a rename, so the group's
    // read bit shows that the mode was widened. This needs a umask that leaves that bit.
    EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "an ordinary file, not a private temporary";
}

// The last name shows that the extension's case doesn't matter.
INSTANTIATE_TEST_SUITE_P(Extensions, Formats,
                         ::testing::Values("image_001.jpg", "image_002.bmp", "image_003.tif", "image_004.png",
                                           "upper.JPG"));

// nColorType: the file's kind and what is in it.
struct ColourCase
{
    const char* name;
    int colorType;
    int channels; // as read back unchanged
    int bitsInFile; // per pixel as the file stores it; 0: not looked at
};

class ColourTypes : public Stills, public ::testing::WithParamInterface<ColourCase>
{
};

std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> bytes;
    // No bytes for a file that can't be opened. storedBits then fails both length checks, and
    // TIFFOpen leads it to 0.
    if (!f)
        return bytes;
    unsigned char buffer[65536];
    // fread returns 0 at the end of the file or on an error, which ends the loop. A short last
    // block adds only its n bytes.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// Bits per pixel as the file says: PNG's bit depth times its samples, BMP's field, the
// TIFF's compression (4: CCITT Group 4) standing in for its bits.
int storedBits(const std::string& path)
{
    const std::vector<unsigned char> b = fileBytes(path);
    // In a PNG the 8-byte signature, 8 bytes of chunk head, width and height come first, so byte
    // 24 is the bit depth and byte 25 the colour type. Type 2 is RGB with three samples: 8 * 3 =
    // 24. The other kinds written here have one.
    if (b.size() > 26 && b[0] == 0x89 && b[1] == 'P')
        return b[24] * (b[25] == 2 ? 3 : 1);
    // The BMP field is two bytes, low byte first. The shift binds before the or, so 24 and 0 give
    // 24.
    if (b.size() > 30 && b[0] == 'B' && b[1] == 'M')
        return b[28] | b[29] << 8;
    if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
        uint16_t compression = 0;
        uint16_t bits = 0;
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFClose(tiff);
        // Group 4 can hold only two-level pictures, so finding it is enough to say 1 bit.
        // Otherwise this is the bits of one sample, which for a grey file is the whole pixel.
        return compression == COMPRESSION_CCITTFAX4 ? 1 : bits;
    }
    return 0;
}

TEST_P(ColourTypes, GiveTheirKindOfFile)
{
    const ColourCase c = GetParam();
    IMAGEPARAM p = sdktest::zeroParam();
    p.nColorType = c.colorType;
    ASSERT_EQ(Cam_CameraCaptureFile(0, dir.file(c.name).c_str(), p), CAM_OK);
    // IMREAD_UNCHANGED keeps the file's own channels. The usual colour mode would turn grey into
    // three channels and hide the difference.
    const cv::Mat img = cv::imread(dir.file(c.name), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(img.empty());
    EXPECT_EQ(img.cols, 1280);
    EXPECT_EQ(img.channels(), c.channels);
    if (c.bitsInFile) {
        EXPECT_EQ(storedBits(dir.file(c.name)), c.bitsInFile);
    }
    if (c.colorType == 2 && img.channels() == 1) {
        // Ink and paper, and nothing between them outside a JPEG's edges.
        int ink = 0, paper = 0;
        // The limits leave a gap: 64 to 192 counts as neither. At 1280x960, ink must exceed 2457
        // pixels and paper 614400, so neither an all-white nor a mostly black result passes.
        for (int y = 0; y < img.rows; ++y)
            for (int x = 0; x < img.cols; ++x) {
                const int v = img.at<uint8_t>(y, x);
                ink += v < 64;
                paper += v > 192;
            }
        EXPECT_GT(ink, img.total() / 500) << c.name;
        EXPECT_GT(paper, img.total() / 2) << c.name;
        // A one-bit file reads back as 0 and 255 only, so the two counts must cover every pixel. A
        // JPEG may have values between them and is spared this.
        if (c.bitsInFile == 1) {
            EXPECT_EQ(ink + paper, int(img.total())) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ColourTypes,
                         ::testing::Values(ColourCase { "colour.png", 0, 3, 24 }, ColourCase { "grey.png", 1, 1, 8 },
                                           ColourCase { "grey.tif", 1, 1, 8 }, ColourCase { "grey.bmp", 1, 1, 8 },
                                           ColourCase { "grey.jpg", 1, 1, 0 }, ColourCase { "bw.png", 2, 1, 1 },
                                           ColourCase { "bw.tif", 2, 1, 1 }, ColourCase { "bw.bmp", 2, 1, 1 },
                                           ColourCase { "bw.jpg", 2, 1, 0 }),
                         [](const ::testing::TestParamInfo<ColourCase>& kind) {
                             // Test names may hold only letters, digits and underscores, so
                             // "grey.png" becomes "grey_png".
                             std::string name = kind.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(Stills, UnknownColourTypeIsBadInput)
{
    IMAGEPARAM p = sdktest::zeroParam();
    // The first value above the known 0, 1 and 2. It must be refused before a file appears.
    p.nColorType = 3;
    EXPECT_TRUE(capture("sepia.png", p, CAM_ERR_INPUT).empty());
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST_F(Stills, TakenAtTheSetResolutionNotTheStreamOne)
{
    // The fixture already streams at 1280x960, so the stream is restarted at 640x480. The larger
    // size is then set without another restart, and the still must follow the setting, not the
    // stream.
    ASSERT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    ASSERT_EQ(Cam_SetCameraResolution(0, 640, 480), CAM_OK);
    ASSERT_EQ(sdktest::startStreaming(0), CAM_OK);
    ASSERT_EQ(Cam_SetCameraResolution(0, 1280, 960), CAM_OK);
    const cv::Mat img = capture("big.png", sdktest::zeroParam());
    EXPECT_EQ(img.size(), cv::Size(1280, 960));
}

TEST_F(Stills, OverwriteReplacesTheWholeFile)
{
    IMAGEPARAM p = sdktest::zeroParam();
    ASSERT_FALSE(capture("same.png", p).empty());
    // The turn gives the second still another shape, so finding 960x1280 proves that the first was
    // replaced. The count of one also rules out a leftover temporary.
    p.nRotate = 90;
    const cv::Mat img = capture("same.png", p);
    EXPECT_EQ(img.size(), cv::Size(960, 1280));
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
}

// An accepted angle, and whether it exchanges width and height.
struct Turn
{
    int degrees;
    bool swapped;
};

class Turns : public Stills, public ::testing::WithParamInterface<Turn>
{
};

TEST_P(Turns, SwapWidthAndHeightOnQuarterTurns)
{
    IMAGEPARAM p = sdktest::zeroParam();
    p.nRotate = GetParam().degrees;
    const cv::Mat img = capture("turned.bmp", p);
    ASSERT_FALSE(img.empty());
    EXPECT_EQ(img.size(), GetParam().swapped ? cv::Size(960, 1280) : cv::Size(1280, 960));
}

// Whole turns drop out: 450 acts as 90 and 630 as 270. Negative angles turn the other way, and -90
// still exchanges the sides.
INSTANTIATE_TEST_SUITE_P(Degrees, Turns,
                         ::testing::Values(Turn { 0, false }, Turn { 90, true }, Turn { 180, false },
                                           Turn { 270, true }, Turn { -90, true }, Turn { -180, false },
                                           Turn { -270, true }, Turn { 360, false }, Turn { 450, true },
                                           Turn { 540, false }, Turn { 630, true }),
                         [](const ::testing::TestParamInfo<Turn>& param) {
                             // A minus sign isn't allowed in a test name, so -90 becomes
                             // "minus90".
                             return (param.param.degrees < 0 ? "minus" : "")
                                 + std::to_string(std::abs(param.param.degrees));
                         });

// The frame counter's dark box sits at the desk's top-left; a clockwise turn takes it to
// the top-right, an anticlockwise one to the bottom-left.
TEST_F(Stills, PositiveTurnsAreClockwise)
{
    // Takes the mean grey of an 8x8 patch around a point given as fractions of the size, so one
    // call fits upright and turned stills. At 1280x960, 0.03 and 0.03 give the patch starting at
    // (34, 24). The point must lie at least 4 pixels inside the edges.
    auto darkAt = [](const cv::Mat& img, double fx, double fy) {
        const cv::Rect r(int(img.cols * fx) - 4, int(img.rows * fy) - 4, 8, 8);
        cv::Mat gray;
        cv::cvtColor(img(r), gray, cv::COLOR_RGB2GRAY);
        return cv::mean(gray)[0] < 30;
    };
    IMAGEPARAM p = sdktest::zeroParam();
    const cv::Mat upright = capture("upright.png", p);
    ASSERT_FALSE(upright.empty());
    EXPECT_TRUE(darkAt(upright, 0.03, 0.03));
    p.nRotate = 90;
    const cv::Mat cw = capture("cw.png", p);
    ASSERT_FALSE(cw.empty());
    EXPECT_TRUE(darkAt(cw, 0.97, 0.03));
    // Looking at the opposite corner too makes a turn in the wrong direction fail.
    EXPECT_FALSE(darkAt(cw, 0.03, 0.97));
    p.nRotate = -90;
    const cv::Mat ccw = capture("ccw.png", p);
    ASSERT_FALSE(ccw.empty());
    EXPECT_TRUE(darkAt(ccw, 0.03, 0.97));
    EXPECT_FALSE(darkAt(ccw, 0.97, 0.03));
}

TEST_F(Stills, ImpossibleTurnsAreBadInput)
{
    // 45 and 91 are no quarter turns. -360 and 720 are, but lie one step outside the accepted
    // range, which the Turns cases show to reach from -270 to 630.
    for (int degrees : { 45, 91, -360, 720, 900, -1000 }) {
        IMAGEPARAM p = sdktest::zeroParam();
        p.nRotate = degrees;
        EXPECT_EQ(Cam_CameraCaptureFile(0, dir.file("x.jpg").c_str(), p), CAM_ERR_INPUT) << degrees;
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

double grayPercentile(const cv::Mat& rgb, double fraction)
{
    cv::Mat gray;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    std::vector<uchar> v(gray.begin<uchar>(), gray.end<uchar>());
    // nth_element puts in place only the value that a full sort would leave at this index, which
    // is enough here and cheaper. For 100 pixels and 0.5 that is index 50. The fraction must be
    // below 1, or the index falls past the end.
    std::nth_element(v.begin(), v.begin() + long(v.size() * fraction), v.end());
    return v[size_t(v.size() * fraction)];
}

double borderMean(const cv::Mat& rgb, int inset)
{
    cv::Mat gray;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    const int w = gray.cols, h = gray.rows;
    // Four strips, 3 pixels thick, run inset pixels inside the edges. Each side counts equally
    // whatever its length. The picture must be at least 2 * inset + 3 pixels wide and high.
    const double sum = cv::mean(gray(cv::Rect(inset, inset, w - 2 * inset, 3)))[0]
        + cv::mean(gray(cv::Rect(inset, h - inset - 3, w - 2 * inset, 3)))[0]
        + cv::mean(gray(cv::Rect(inset, inset, 3, h - 2 * inset)))[0]
        + cv::mean(gray(cv::Rect(w - inset - 3, inset, 3, h - 2 * inset)))[0];
    return sum / 4;
}

TEST_F(Stills, CropMakesThePageFillTheStill)
{
    IMAGEPARAM p = sdktest::zeroParam();
    const cv::Mat whole = capture("whole.png", p);
    p.nCropType = 1;
    const cv::Mat page = capture("page.png", p);
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(page.empty());
    // An A4 page standing upright, 80% of the frame's height.
    EXPECT_NEAR(page.rows, 768, 40);
    EXPECT_NEAR(double(page.rows) / page.cols, 1.414, 0.08);
    EXPECT_LT(borderMean(whole, 4), 90) << "the desk frames the whole picture";
    EXPECT_GT(borderMean(page, 4), 150) << "paper right up to the edges";
}

TEST_F(Stills, CropAndTurnTogether)
{
    IMAGEPARAM p = sdktest::zeroParam();
    p.nCropType = 1;
    const cv::Mat upright = capture("a.png", p);
    p.nRotate = 270;
    const cv::Mat turned = capture("b.png", p);
    ASSERT_FALSE(turned.empty());
    EXPECT_EQ(turned.size(), cv::Size(upright.rows, upright.cols));
    // The same pixels, turned: compare with OpenCV's own quarter turn.
    cv::Mat expected;
    // The library's 270 is clockwise, which equals 90 degrees the other way.
    cv::rotate(upright, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::Mat diff;
    cv::absdiff(expected, turned, diff);
    // The two stills are separate captures, each cropped for itself, so a small mean difference is
    // allowed instead of none.
    EXPECT_LT(cv::mean(diff)[0], 6.0);
}

TEST_F(Stills, OptimisationWhitensTheDeskFreeBackground)
{
    IMAGEPARAM p = sdktest::zeroParam();
    p.nCropType = 1;
    const cv::Mat plain = capture("plain.png", p);
    p.bIsTextEn = true;
    const cv::Mat clean = capture("clean.png", p);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(clean.empty());
    // Most of the page is paper, so the median stands for the paper's grey. The darkest hundredth,
    // used below, stands for the ink.
    EXPECT_LT(grayPercentile(plain, 0.5), 230) << "the paper under uneven light is greyish";
    EXPECT_GE(grayPercentile(clean, 0.5), 250) << "optimised paper is white";
    EXPECT_LT(grayPercentile(clean, 0.01), 60) << "the text stays dark";
    // Even lighting: the paper is as white near the far corner as near the lamp.
    const cv::Rect nearLamp(clean.cols / 10, clean.rows / 10, 20, 20);
    const cv::Rect farCorner(clean.cols * 8 / 10, clean.rows * 9 / 10, 20, 20);
    EXPECT_GE(cv::mean(clean(farCorner))[0], 245);
    EXPECT_GE(cv::mean(clean(nearLamp))[0], 245);
    EXPECT_GT(cv::mean(plain(nearLamp))[0] - cv::mean(plain(farCorner))[0], 15);
}

struct Colour
{
    const char* label;
    int r, g, b;
};

class WatermarkColours : public Stills, public ::testing::WithParamInterface<Colour>
{
};

// Counts pixels close to the colour in each quadrant band; the text goes bottom-right.
TEST_P(WatermarkColours, AppearInTheBottomRightCorner)
{
    const Colour c = GetParam();
    // A string of its own, because the parameter takes a pointer to writable characters. It has to
    // live until the capture returns.
    std::string text = "Folium 水印";
    IMAGEPARAM p = sdktest::zeroParam();
    p.bIsWater = true;
    p.nR = c.r;
    p.nG = c.g;
    p.nB = c.b;
    p.nFont = 40;
    p.szWaterContent = text.data();
    const cv::Mat img = capture("mark.png", p);
    ASSERT_FALSE(img.empty());
    cv::Mat near;
    // Allows 30 levels either way in each channel. Softened letter edges, mixed with the page
    // behind them, may fall outside and aren't counted.
    cv::inRange(img, cv::Scalar(c.r - 30, c.g - 30, c.b - 30), cv::Scalar(c.r + 30, c.g + 30, c.b + 30), near);
    // For 1280x960 this is the right half of the lowest 80 rows. The second check below wants no
    // matching pixel elsewhere, so it also relies on the scene having none of these colours.
    const cv::Rect corner(img.cols / 2, img.rows - 80, img.cols / 2, 80);
    const int inCorner = cv::countNonZero(near(corner));
    EXPECT_GT(inCorner, 300);
    EXPECT_EQ(cv::countNonZero(near) - inCorner, 0);
}

// Red and Blue would trade places if the channels were swapped. Magenta looks the same either way,
// but tests a colour with no channel at 0 or 255.
INSTANTIATE_TEST_SUITE_P(Colours, WatermarkColours,
                         ::testing::Values(Colour { "Red", 255, 0, 0 }, Colour { "Green", 0, 255, 0 },
                                           Colour { "Blue", 0, 0, 255 }, Colour { "Magenta", 250, 40, 250 }),
                         [](const ::testing::TestParamInfo<Colour>& param) { return std::string(param.param.label); });

TEST_F(Stills, WatermarkOffOrEmptyDrawsNothing)
{
    std::string text = "hidden";
    IMAGEPARAM p = sdktest::zeroParam();
    const cv::Mat plain = capture("plain.png", p);
    p.szWaterContent = text.data();
    p.nR = 255;
    // Text and colour are set but the switch is off. The next still has the switch on and no text.
    // Either one alone must leave the picture unmarked.
    const cv::Mat off = capture("off.png", p); // bIsWater false
    p.bIsWater = true;
    p.szWaterContent = nullptr;
    const cv::Mat none = capture("none.png", p);
    ASSERT_FALSE(plain.empty());
    // Frames differ only in the counter box; compare the corner where a watermark goes.
    const cv::Rect corner(plain.cols / 2, plain.rows / 2, plain.cols / 2, plain.rows / 2);
    // NORM_INF is the largest single difference, so 0 means that every pixel is equal. PNG loses
    // nothing, which makes this possible.
    EXPECT_EQ(cv::norm(plain(corner), off(corner), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(plain(corner), none(corner), cv::NORM_INF), 0);
}

// Chinese glyphs come from the system's CJK font, not a placeholder.
TEST(Watermark, DrawsChineseGlyphs)
{
    // Each text is drawn on a fresh white picture of the same size, so the results can be compared
    // pixel by pixel.
    auto drawn = [](const std::string& text) {
        cv::Mat img(120, 400, CV_8UC3, cv::Scalar(255, 255, 255));
        lensel::Watermark::draw(img, text, cv::Scalar(0, 0, 0), 60);
        return img;
    };
    const cv::Mat shui = drawn("水");
    const cv::Mat yin = drawn("印");
    const cv::Mat unknown = drawn("?");
    const cv::Mat blank(120, 400, CV_8UC3, cv::Scalar(255, 255, 255));
    EXPECT_GT(cv::norm(shui, blank, cv::NORM_L1), 0);
    // A font without these characters would draw the same placeholder for both, and this
    // difference would be 0.
    EXPECT_GT(cv::norm(shui, yin, cv::NORM_L1), 0);
    EXPECT_GT(cv::norm(shui, unknown, cv::NORM_L1), 0);
}

// A watermark too big for the picture at its size is drawn smaller, whole, in the
// bottom-right corner (200 pixels on a 640x480 still showed "CO" and the rest was cut).
struct TooBig
{
    cv::Size picture;
    const char* text;
    // The size asked for, before any scaling down.
    int pixels;
};

class WatermarkTooBig : public ::testing::TestWithParam<TooBig>
{
};

TEST_P(WatermarkTooBig, IsScaledDownIntoTheCorner)
{
    const TooBig c = GetParam();
    cv::Mat img(c.picture, CV_8UC3, cv::Scalar(255, 255, 255));
    lensel::Watermark::draw(img, c.text, cv::Scalar(0, 0, 0), c.pixels);
    cv::Mat grey, ink;
    cv::cvtColor(img, grey, cv::COLOR_RGB2GRAY);
    // Inverted, so the dark text becomes the non-zero part that boundingRect encloses. With
    // nothing drawn the box has no area.
    cv::threshold(grey, ink, 128, 255, cv::THRESH_BINARY_INV);
    const cv::Rect box = cv::boundingRect(ink);
    ASSERT_GT(box.area(), 0) << "nothing drawn";
    // Inside the picture with room on every side: nothing cut at an edge.
    EXPECT_GE(box.x, 2);
    EXPECT_GE(box.y, 2);
    EXPECT_LE(box.br().x, img.cols - 2);
    EXPECT_LE(box.br().y, img.rows - 2);
    // In the bottom-right corner (its margins grow with the size), as large as the room
    // lets it be.
    EXPECT_GT(box.br().x, img.cols * 3 / 4);
    EXPECT_GT(box.br().y, img.rows / 2);
    // Either side may be the one that limits the text. On 640x480 a width over 213 is enough; in
    // the flat 1600x120 picture the height stops it first, and over 30 is enough. This rules out a
    // text shrunk far more than needed.
    EXPECT_TRUE(box.width > img.cols / 3 || box.height > img.rows / 4) << box.width << "x" << box.height;
}

// The shapes differ on purpose: in the flat picture the height runs out first, in the narrow one
// of 320x2000 the width.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WatermarkTooBig,
    ::testing::Values(TooBig { { 640, 480 }, "COPYRIGHT FOLIUM", 200 },
                      TooBig { { 640, 480 }, "\xe6\xb0\xb4\xe5\x8d\xb0 \xe8\x8d\x89\xe7\xa8\xbf", 200 },
                      TooBig { { 1600, 120 }, "DRAFT", 200 }, TooBig { { 320, 2000 }, "CONFIDENTIAL", 120 }));

TEST(Watermark, ThatFitsKeepsItsSize)
{
    // The same text at a size that fits is as high as before and does not move.
    cv::Mat big(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
    lensel::Watermark::draw(big, "Hg", cv::Scalar(0, 0, 0), 80);
    cv::Mat grey, ink;
    cv::cvtColor(big, grey, cv::COLOR_RGB2GRAY);
    cv::threshold(grey, ink, 128, 255, cv::THRESH_BINARY_INV);
    const cv::Rect box = cv::boundingRect(ink);
    EXPECT_GT(box.height, 80 / 2);
    // The gap to the right edge must be the margin for size 80, give or take 8 pixels, as the ink
    // doesn't have to fill its letter's box exactly. A text scaled down needlessly would also fail
    // the height check above.
    EXPECT_GE(big.cols - box.br().x, lensel::Watermark::margin(80) - 8);
    EXPECT_LE(big.cols - box.br().x, lensel::Watermark::margin(80) + 8);
}

TEST(Watermark, OddInputIsHarmless)
{
    cv::Mat tiny(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
    lensel::Watermark::draw(tiny, "a very long watermark that cannot fit", cv::Scalar(255, 0, 0), 500);
    // The length of 15 ends the string after two bytes of a three-byte character, and two bytes
    // before that can't occur in UTF-8. The size is negative as well.
    lensel::Watermark::draw(tiny, std::string("bad \xff\xfe utf-8 \xe6\xb0", 15), cv::Scalar(255, 0, 0), -3);
    cv::Mat empty;
    lensel::Watermark::draw(empty, "x", cv::Scalar(), 20);
    // Nothing is checked about the pixels. The test passes when all three calls return, the last
    // one with a picture that has no pixels.
    SUCCEED();
}

TEST(PageDetector, FindsNoPageOnAFlatPictureSoCropKeepsItWhole)
{
    const cv::Mat flat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
    EXPECT_FALSE(lensel::PageDetector::detect(flat).has_value());
    lensel::StillOptions options;
    options.crop = true;
    // Asking for a crop is no error when there is no page: the picture comes out at its full size.
    EXPECT_EQ(lensel::StillProcessor::process(flat, options).size(), flat.size());
}

TEST(PageDetector, FindsADrawnSheet)
{
    cv::Mat img(600, 800, CV_8UC3, cv::Scalar(50, 40, 30));
    // Clockwise from the top-left corner, the order in which detect() must return them, since the
    // loop below compares them index by index.
    const std::vector<cv::Point> sheet = { { 200, 100 }, { 560, 120 }, { 540, 520 }, { 180, 500 } };
    cv::fillConvexPoly(img, sheet, cv::Scalar(230, 230, 230));
    const auto quad = lensel::PageDetector::detect(img);
    ASSERT_TRUE(quad.has_value());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(quad->quad[i].x, sheet[i].x, 4) << i;
        EXPECT_NEAR(quad->quad[i].y, sheet[i].y, 4) << i;
    }
}

struct Failure
{
    const char* label;
    // A function and not a string, because the temporary folder exists only once the test runs,
    // after the cases have been listed. The lambdas capture nothing, so they convert to this plain
    // pointer.
    std::string (*path)(const std::string& dir);
    int64_t status;
};

class Failures : public Stills, public ::testing::WithParamInterface<Failure>
{
};

TEST_P(Failures, LeaveNoFileBehind)
{
    // Both obstacles are made for each case and before the first listing, so they belong to the
    // expected content.
    fs::create_directory(dir.file("sub.jpg")); // a folder where a file would go
    {
        std::FILE* f = std::fopen(dir.file("plain").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const std::vector<std::string> before = filesIn(dir.path());
    const std::string path = GetParam().path(dir.path());
    EXPECT_EQ(Cam_CameraCaptureFile(0, path.c_str(), sdktest::zeroParam()), GetParam().status);
    std::vector<std::string> after = filesIn(dir.path());
    // The listing comes in no fixed order, so both sides are sorted before they are compared.
    std::sort(after.begin(), after.end());
    std::vector<std::string> expected = before;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    // filesIn doesn't look into subfolders, so something left in this one needs its own check.
    EXPECT_TRUE(fs::is_empty(dir.file("sub.jpg")));
}

// A name without one of the known extensions is CAM_ERR_INPUT; a good name that the file system
// won't take is CAM_ERR_IO. In "sub.jpg/image" the dot belongs to the folder, so the file has no
// extension.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(
        Failure { "MissingFolder", [](const std::string& d) { return d + "/missing/image.jpg"; }, CAM_ERR_IO },
        Failure { "FolderIsAFile", [](const std::string& d) { return d + "/plain/image.png"; }, CAM_ERR_IO },
        Failure { "TargetIsAFolder", [](const std::string& d) { return d + "/sub.jpg"; }, CAM_ERR_IO },
        Failure { "UnknownExtension", [](const std::string& d) { return d + "/image.gif"; }, CAM_ERR_INPUT },
        Failure { "Jpeg4Letters", [](const std::string& d) { return d + "/image.jpeg"; }, CAM_ERR_INPUT },
        Failure { "NoExtension", [](const std::string& d) { return d + "/image"; }, CAM_ERR_INPUT },
        Failure { "DotInFolderOnly", [](const std::string& d) { return d + "/sub.jpg/image"; }, CAM_ERR_INPUT },
        Failure { "Empty", [](const std::string&) { return std::string(); }, CAM_ERR_INPUT }),
    [](const ::testing::TestParamInfo<Failure>& param) { return std::string(param.param.label); });

TEST_F(Stills, NullPathIsBadInput)
{
    EXPECT_EQ(Cam_CameraCaptureFile(0, nullptr, sdktest::zeroParam()), CAM_ERR_INPUT);
}

TEST_F(Stills, UnwritableFolder)
{
    // Permission bits don't stop root, so the capture would succeed and the test would say
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    const std::string ro = dir.file("ro");
    fs::create_directory(ro);
    // Reading and entering stay allowed, so the folder can still be listed at the end. Only
    // creating files in it is refused.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Cam_CameraCaptureFile(0, (ro + "/image.jpg").c_str(), sdktest::zeroParam()), CAM_ERR_IO);
    EXPECT_TRUE(fs::is_empty(ro));
}

TEST_F(Stills, NoStreamIsOutOfOrder)
{
    // The device stays set up, so the missing stream alone must cause CAM_ERR_ORDER.
    ASSERT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    capture("none.jpg", sdktest::zeroParam(), CAM_ERR_ORDER);
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST_F(Stills, TheDeviceSetUpLastMustBeTheStreamingOne)
{
    // Spare (device 1) is set up but not streaming.
    ASSERT_EQ(Cam_SetCameraResolution(1, 640, 480), CAM_OK);
    capture("spare.jpg", sdktest::zeroParam(), CAM_ERR_ORDER);
    // An unknown device.
    EXPECT_EQ(Cam_SetCameraResolution(7, 640, 480), CAM_ERR_DEVICE);
    capture("unknown.jpg", sdktest::zeroParam(), CAM_ERR_DEVICE);
    EXPECT_TRUE(filesIn(dir.path()).empty());
    // Back on the streaming device.
    ASSERT_EQ(Cam_SetCameraResolution(0, 640, 480), CAM_OK);
    EXPECT_EQ(capture("desk.jpg", sdktest::zeroParam()).size(), cv::Size(640, 480));
}

} // namespace
