// Strip decoding of JPEGs with row-aligned restart markers: the same bytes as one decode
// of the whole file, the stills that carry such markers, the files that are decoded
// whole instead, and damaged input.
#include "jpegencoder.h"
#include "jpegstrips.h"
#include "sdktest.h"
#include "stripdecoder.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Detail at every scale: gradients, fine noise, hard edges and a few text-like bars.
cv::Mat testPicture(int w, int h, unsigned seed = 7)
{
    cv::Mat rgb(h, w, CV_8UC3);
    // The fixed seed gives the same picture on each run, so a mismatch can be reproduced.
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = rgb.ptr<unsigned char>(y);
        for (int x = 0; x < w; ++x) {
            const unsigned noise = rng() & 31;
            // Bars fill 9 of every 27 rows and 15 of every 20 columns, right of the first quarter
            // of the width.
            const bool bar = (y / 9) % 3 == 0 && (x / 5) % 4 != 0 && x > w / 4;
            // No channel wraps in the cast: the gradient reaches at most 199 and the noise 31, so
            // 230 is the highest value.
            row[3 * x] = static_cast<unsigned char>(bar ? 20 + noise : x * 200 / w + noise);
            row[3 * x + 1] = static_cast<unsigned char>(bar ? 30 : y * 200 / h + noise);
            row[3 * x + 2] = static_cast<unsigned char>(((x / 13 + y / 11) % 2) * 120 + noise);
        }
    }
    return rgb;
}

// How a test file is coded (luma sampling factors; chroma is always 1x1).
struct Coding
{
    int components = 3; // 1: grey
    int h = 2;
    int v = 2;
    int restartRows = 1; // MCU rows per restart interval
    // With this and restartRows both 0, the file has no restart markers at all.
    int restartMcus = 0; // instead of rows when positive
    bool progressive = false;
    bool arithmetic = false;
};

// The error manager must stay the first member: libjpeg only hands back a pointer to it, and
// fail() casts that pointer to the whole struct to reach the jump buffer.
struct Failure
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// Replaces libjpeg's error_exit, which must not return and by default ends the process. The jump
// lands in compress(), whose frame is still active for as long as libjpeg calls made from there
// can fail.
[[noreturn]] void fail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Failure*>(cinfo->err)->jump, 1);
}

// libjpeg may leave through longjmp: nothing here has a destructor.
bool compress(jpeg_compress_struct& cinfo, Failure& failure, const cv::Mat& pixels, const Coding& c,
              unsigned char** out, unsigned long* size)
{
    // Zero on the direct call; non-zero when fail() jumps back here. The caller cleans up in both
    // cases.
    if (setjmp(failure.jump))
        return false;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = JDIMENSION(pixels.cols);
    cinfo.image_height = JDIMENSION(pixels.rows);
    cinfo.input_components = c.components;
    cinfo.in_color_space = c.components == 1 ? JCS_GRAYSCALE : JCS_EXT_RGB;
    // Needs the input colour space set above, and resets sampling, restart and entropy coding
    // settings, so the overrides have to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.comp_info[0].h_samp_factor = c.h;
    cinfo.comp_info[0].v_samp_factor = c.v;
    // A positive restart_in_rows makes libjpeg recompute restart_interval when compression starts,
    // so it must be 0 for an MCU count to take effect.
    cinfo.restart_in_rows = c.restartMcus > 0 ? 0 : c.restartRows;
    cinfo.restart_interval = c.restartMcus > 0 ? unsigned(c.restartMcus) : 0;
    cinfo.arith_code = c.arithmetic ? TRUE : FALSE;
    if (c.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them here. Going row by row also keeps any
        // padding between the matrix rows out of the file.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.ptr<unsigned char>(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

Bytes encode(const cv::Mat& rgb, const Coding& c)
{
    // Shares the pixels of rgb. The grey conversion changes the type, so OpenCV gives it a new
    // buffer and the caller's picture stays as it was.
    cv::Mat pixels = rgb;
    if (c.components == 1)
        cv::cvtColor(rgb, pixels, cv::COLOR_RGB2GRAY);
    // Both structs live here rather than in compress(), so they are still valid for the cleanup
    // after a jump. Zeroing them lets the destroy call cope with a failure early in creation.
    Failure failure {};
    jpeg_compress_struct cinfo {};
    cinfo.err = jpeg_std_error(&failure.mgr);
    // Has to come after jpeg_std_error, which fills in all the handlers, this one included.
    failure.mgr.error_exit = fail;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = compress(cinfo, failure, pixels, c, &out, &size);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes;
    if (ok)
        bytes.assign(out, out + size);
    // The output buffer is not part of cinfo, so destroying that does not release it. On failure
    // the returned vector is empty and the test is marked as failed.
    std::free(out);
    EXPECT_TRUE(ok) << "test file not encoded";
    return bytes;
}

// One TurboJPEG decode of the whole file at width x height: what strips must equal.
bool decodeWhole(const Bytes& jpeg, int width, int height, Bytes& pixels)
{
    pixels.assign(size_t(width) * size_t(height) * 3, 0);
    tjhandle tj = tjInitDecompress();
    // TurboJPEG picks the scale from the size asked for. It also returns non-zero for warnings
    // such as data ending early, so a picture that was only partly recovered counts as failed.
    const bool ok = tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(), width,
                                  width * 3, height, TJPF_RGB, 0)
        == 0;
    tjDestroy(tj);
    return ok;
}

bool decodeStrips(const Bytes& jpeg, int width, int height, int strips, Bytes& pixels)
{
    // Cleared first, so rows that no strip writes show up as a difference from the whole decode
    // instead of leftovers from an earlier call.
    pixels.assign(size_t(width) * size_t(height) * 3, 0);
    return lensel::StripDecoder::decode(jpeg.data(), jpeg.size(), width, height, pixels.data(), strips);
}

// The scales that decoding ever picks: full size and below.
std::vector<tjscalingfactor> downScales()
{
    int count = 0;
    // The list also holds enlarging factors such as 2/1 and 15/8, which the filter drops.
    const tjscalingfactor* f = tjGetScalingFactors(&count);
    std::vector<tjscalingfactor> out;
    for (int i = 0; i < count; ++i)
        if (f[i].num <= f[i].denom)
            out.push_back(f[i]);
    return out;
}

// Every scale below and at full size, two to four strips: byte for byte the whole decode.
void expectStripsMatchWhole(const Bytes& jpeg, int w, int h, std::vector<int> stripCounts = { 2, 3, 4 })
{
    for (const tjscalingfactor& f : downScales()) {
        // TJSCALED rounds up: 1001 at 3/8 is 375.375 and becomes 376. Both decoders must be given
        // the same rounded size.
        const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);
        Bytes whole, strips;
        ASSERT_TRUE(decodeWhole(jpeg, sw, sh, whole));
        for (int k : stripCounts) {
            // A strip decoder that declines is a failure here, so a file that falls back to whole
            // decoding cannot pass unnoticed. The assertion leaves only this helper, not the test
            // that called it.
            ASSERT_TRUE(decodeStrips(jpeg, sw, sh, k, strips)) << f.num << "/" << f.denom << ", " << k << " strips";
            EXPECT_TRUE(strips == whole) << f.num << "/" << f.denom << ", " << k << " strips";
        }
    }
}

struct Case
{
    const char* label;
    int w, h;
    Coding coding;
};

// GoogleTest finds this by overload when it prints a parameter; without it the struct would be
// shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.label;
}

class StripsMatchWhole : public ::testing::TestWithParam<Case>
{
};

TEST_P(StripsMatchWhole, AtEveryScaleAndStripCount)
{
    const Case c = GetParam();
    const Bytes jpeg = encode(testPicture(c.w, c.h), c.coding);
    // Checked on its own so that a refused header is told apart from a failure while decoding.
    ASSERT_TRUE(lensel::JpegStrips::parse(jpeg.data(), jpeg.size()).has_value());
    expectStripsMatchWhole(jpeg, c.w, c.h);
}

Coding sampling(int h, int v, int restartRows = 1)
{
    Coding c;
    c.h = h;
    c.v = v;
    c.restartRows = restartRows;
    return c;
}

Coding grey(int restartRows = 1)
{
    Coding c;
    c.components = 1;
    // Overrides the 2x2 default, which is meant for luma beside subsampled chroma. Grey then works
    // in units of 8 rows.
    c.h = c.v = 1;
    c.restartRows = restartRows;
    return c;
}

// 1001x777 leaves partial MCUs at the right and bottom edges. GreyFiveRowsAnInterval has intervals
// of 5 * 8 = 40 pixel rows, 50 in all. Sub420FourIntervals has 61 rows, so 4 intervals, just as
// many as the most strips asked for; Sub420Wide has 40 rows, so only 3, and asking for 4 strips
// must still work.
INSTANTIATE_TEST_SUITE_P(
    Codings, StripsMatchWhole,
    ::testing::Values(Case { "Sub420", 1001, 777, sampling(2, 2) }, Case { "Sub444", 1001, 777, sampling(1, 1) },
                      Case { "Sub422TwoRowsAnInterval", 1001, 777, sampling(2, 1, 2) },
                      Case { "Sub440", 1001, 777, sampling(1, 2) }, Case { "Sub411", 1001, 777, sampling(4, 1) },
                      Case { "Grey", 1001, 777, grey() }, Case { "GreyFiveRowsAnInterval", 17, 2000, grey(5) },
                      Case { "Sub420MultipleOfTheMcu", 640, 480, sampling(2, 2, 3) },
                      Case { "Sub444Tall", 333, 1000, sampling(1, 1) },
                      Case { "Sub420FourIntervals", 50, 61, sampling(2, 2) },
                      Case { "Sub420Wide", 3000, 40, sampling(2, 2) }),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

// Files that are decoded whole: the strip decoder declines them, the SDK still decodes them.
class DecodedWhole : public ::testing::TestWithParam<Case>
{
};

TEST_P(DecodedWhole, StripsDeclineAndTheResultIsUnchanged)
{
    const Case c = GetParam();
    const Bytes jpeg = encode(testPicture(c.w, c.h), c.coding);
    // The size at 1/8, rounded up: 200x150 for these pictures. The presets of 1x1 below make the
    // SDK choose the same scale.
    const int sw = (c.w + 7) / 8, sh = (c.h + 7) / 8;
    Bytes whole, strips;
    ASSERT_TRUE(decodeWhole(jpeg, sw, sh, whole));
    EXPECT_FALSE(decodeStrips(jpeg, sw, sh, 4, strips));
    int64_t w = 1, h = 1;
    unsigned char* pixels = nullptr;
    ASSERT_EQ(Cam_readBufFromJpegBuf(jpeg.data(), int64_t(jpeg.size()), &w, &h, &pixels), CAM_OK);
    // The sizes must be confirmed before the comparison, which reads whole.size() bytes from the
    // SDK's buffer.
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    EXPECT_TRUE(Bytes(pixels, pixels + whole.size()) == whole);
    std::free(pixels);
}

Coding noRestarts()
{
    Coding c;
    c.restartRows = 0;
    return c;
}
Coding progressive()
{
    Coding c;
    c.progressive = true;
    return c;
}
Coding arithmetic()
{
    Coding c;
    c.arithmetic = true;
    return c;
}
Coding restartMcus(int mcus)
{
    Coding c;
    // restartRows keeps its default of 1, which compress() ignores when an MCU count is given.
    c.restartMcus = mcus;
    return c;
}

// At 4:2:0 a row of 1600 pixels is 100 MCUs. Intervals of 7 therefore straddle rows, while 50 fits
// twice into each row but still does not start every interval on a new one. OneInterval asks for
// 100 MCU rows where the picture has 75, which leaves no marker to split at.
INSTANTIATE_TEST_SUITE_P(Codings, DecodedWhole,
                         ::testing::Values(Case { "NoRestartMarkers", 1600, 1200, noRestarts() },
                                           Case { "Progressive", 1600, 1200, progressive() },
                                           Case { "Arithmetic", 1600, 1200, arithmetic() },
                                           Case { "IntervalsAcrossRows", 1600, 1200, restartMcus(7) },
                                           Case { "HalfARowAnInterval", 1600, 1200, restartMcus(50) },
                                           Case { "OneInterval", 1600, 1200, sampling(2, 2, 100) },
                                           Case { "GreyWithTallMcusRowByRow", 1600, 1200,
                                                  [] {
                                                      // In a scan with a single component an MCU is one
                                                      // 8x8 block whatever the sampling factors, so each
                                                      // restart interval covers 8 pixel rows, half of what
                                                      // the 2x2 factors make the decoder handle at once.
                                                      Coding c = grey();
                                                      c.h = c.v = 2; // decoded 16 rows at a time
                                                      return c;
                                                  }() }),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

// An 8 MP still as the SDK writes it.
class OurStill : public ::testing::Test
{
protected:
    // Runs once for the suite, so the tests share a single capture and must not modify it. If a
    // step fails, still() stays empty.
    static void SetUpTestSuite()
    {
        sdktest::useCameras("Desk");
        sdktest::TempDir dir;
        const std::string path = dir.file("still.jpg");
        ASSERT_EQ(Cam_SetCameraResolution(0, 3264, 2448), CAM_OK);
        ASSERT_EQ(sdktest::startStreaming(0), CAM_OK);
        const int64_t rc = Cam_CameraCaptureFile(0, path.c_str(), sdktest::zeroParam());
        // Comes before the check of rc, because a failing assertion returns at once and would
        // leave the stream running.
        Cam_CameraCaptureStop();
        ASSERT_EQ(rc, CAM_OK);
        std::ifstream in(path, std::ios::binary);
        still().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static Bytes& still()
    {
        static Bytes bytes;
        return bytes;
    }
};

TEST_F(OurStill, HasOneRestartIntervalPerMcuRow)
{
    const auto strips = lensel::JpegStrips::parse(still().data(), still().size());
    ASSERT_TRUE(strips.has_value());
    EXPECT_EQ(strips->width(), 3264);
    EXPECT_EQ(strips->height(), 2448);
    EXPECT_EQ(strips->intervalRows(), 16);
    // 153 intervals, with no partial one at the bottom.
    EXPECT_EQ(strips->intervals(), 2448 / 16);
}

TEST_F(OurStill, StripsMatchWholeAtEveryScale)
{
    expectStripsMatchWhole(still(), 3264, 2448, { 2, 4 });
}

TEST_F(OurStill, SdkDecodeIsTheWholeDecode)
{
    struct Preset
    {
        int64_t w, h, expectW, expectH;
    };
    // For 1000x900, 2/8 gives only 816x612, so 3/8 is chosen, at 1224x918.
    for (const Preset p : { Preset { 200, 200, 408, 306 }, Preset { 409, 200, 816, 612 },
                            Preset { 1000, 900, 1224, 918 }, Preset { 3264, 2448, 3264, 2448 } }) {
        int64_t w = p.w, h = p.h;
        unsigned char* pixels = nullptr;
        ASSERT_EQ(Cam_readBufFromJpegBuf(still().data(), int64_t(still().size()), &w, &h, &pixels), CAM_OK);
        ASSERT_EQ(w, p.expectW);
        ASSERT_EQ(h, p.expectH);
        Bytes whole;
        ASSERT_TRUE(decodeWhole(still(), int(w), int(h), whole));
        EXPECT_TRUE(Bytes(pixels, pixels + whole.size()) == whole) << w << "x" << h;
        std::free(pixels);
    }
}

// Noise codes to more than the writer's first guess at the size, so its buffer grows.
cv::Mat noise(int w, int h)
{
    cv::Mat rgb(h, w, CV_8UC3);
    // The upper bound is exclusive, so values run from 0 to 255.
    cv::randu(rgb, 0, 256);
    return rgb;
}

// Byte equality holds only while both sides use the same quality, 4:2:0 sampling and fast DCT; a
// change to any of these in the encoder has to be repeated in the call below.
TEST(StillWriter, WithoutRestartMarkersTheBytesOfTurboJpeg)
{
    for (const cv::Mat& pic : { testPicture(1001, 777), noise(512, 512) }) {
        Bytes ours;
        ASSERT_TRUE(lensel::JpegEncoder::encode(pic, ours, 0));
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // The matrix step is passed as the pitch because it may be larger than three bytes per
        // pixel times the width.
        ASSERT_EQ(tjCompress2(tj, pic.data, pic.cols, int(pic.step), pic.rows, TJPF_RGB, &out, &size, TJSAMP_420,
                              lensel::JpegEncoder::quality, TJFLAG_FASTDCT),
                  0);
        const Bytes turbo(out, out + size);
        tjFree(out);
        tjDestroy(tj);
        EXPECT_TRUE(ours == turbo) << pic.cols << "x" << pic.rows << ": " << ours.size() << " bytes";
    }
}

TEST(StillWriter, RestartMarkersChangeNoPixel)
{
    for (const cv::Size size : { cv::Size(1001, 777), cv::Size(64, 48), cv::Size(8, 8) }) {
        const cv::Mat pic = testPicture(size.width, size.height);
        Bytes plain, marked;
        ASSERT_TRUE(lensel::JpegEncoder::encode(pic, plain, 0));
        ASSERT_TRUE(lensel::JpegEncoder::encode(pic, marked));
        EXPECT_FALSE(lensel::JpegStrips::parse(plain.data(), plain.size()).has_value());
        const auto strips = lensel::JpegStrips::parse(marked.data(), marked.size());
        ASSERT_TRUE(strips.has_value()) << size;
        // Rounded up to whole MCU rows: 777 gives 49, 48 gives 3 and 8 gives 1. Even a picture
        // with one interval, which has no marker inside its scan, must parse.
        EXPECT_EQ(strips->intervals(), (size.height + 15) / 16);
        // A restart marker and a byte's padding or so per row.
        EXPECT_LT(marked.size(), plain.size() + 4 * size_t(strips->intervals()) + 6);
        // Markers restart the entropy coding but leave the coefficients alone, so both files must
        // decode alike at each scale.
        for (const tjscalingfactor& f : downScales()) {
            Bytes a, b;
            const int sw = TJSCALED(size.width, f), sh = TJSCALED(size.height, f);
            ASSERT_TRUE(decodeWhole(plain, sw, sh, a));
            ASSERT_TRUE(decodeWhole(marked, sw, sh, b));
            EXPECT_TRUE(a == b) << size << " at " << f.num << "/" << f.denom;
        }
    }
}

TEST(StillWriter, EmptyOrWrongTypeIsRefused)
{
    Bytes bytes;
    EXPECT_FALSE(lensel::JpegEncoder::encode(cv::Mat(), bytes));
    EXPECT_FALSE(lensel::JpegEncoder::encode(cv::Mat(8, 8, CV_8UC4, cv::Scalar(0)), bytes));
    EXPECT_FALSE(lensel::JpegEncoder::encode(cv::Mat(8, 8, CV_16UC3, cv::Scalar(0)), bytes));
    // Grey pictures (grey and black-and-white stills) are grey JPEG files.
    ASSERT_TRUE(lensel::JpegEncoder::encode(cv::Mat(8, 8, CV_8UC1, cv::Scalar(90)), bytes));
    // IMREAD_UNCHANGED keeps the file's own channel count; the default mode would turn grey into
    // three channels and hide a wrong file type.
    const cv::Mat back = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(back.type(), CV_8UC1);
}

TEST(StripCount, SmallPicturesAreDecodedWholeAndNeverMoreThanTheCap)
{
    EXPECT_EQ(lensel::StripDecoder::stripsFor(640, 480), 1);
    EXPECT_EQ(lensel::StripDecoder::stripsFor(0, 0), 1);
    const int big = lensel::StripDecoder::stripsFor(3264, 2448);
    EXPECT_GE(big, 1);
    EXPECT_LE(big, lensel::StripDecoder::maxStrips);
    // hardware_concurrency may return 0 when the count is unknown, so two strips are demanded only
    // where two threads are reported.
    if (std::thread::hardware_concurrency() >= 2) {
        EXPECT_GE(big, 2);
    }
}

// Damaged input: an error, a null buffer and sizes of 0 through the SDK; the strips never
// succeed where the whole decode fails, and give its bytes where both succeed.
class Damaged : public ::testing::Test
{
protected:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 960;

    void SetUp() override { ASSERT_TRUE(lensel::JpegEncoder::encode(testPicture(kWidth, kHeight), good)); }

    // Offsets of the restart markers.
    std::vector<size_t> restartMarkers() const
    {
        std::vector<size_t> at;
        for (size_t i = 0; i + 1 < good.size(); ++i)
            if (good[i] == 0xFF && good[i + 1] >= 0xD0 && good[i + 1] <= 0xD7)
                at.push_back(i);
        return at;
    }

    static void expectError(const Bytes& jpeg, const std::string& what)
    {
        int64_t w = kWidth / 8, h = kHeight / 8;
        unsigned char* pixels = nullptr;
        EXPECT_LT(Cam_readBufFromJpegBuf(jpeg.data(), int64_t(jpeg.size()), &w, &h, &pixels), 0) << what;
        EXPECT_EQ(pixels, nullptr) << what;
        EXPECT_EQ(w, 0) << what;
        EXPECT_EQ(h, 0) << what;
        // Does nothing for the expected null, and avoids a leak if the call wrongly returned a
        // picture.
        std::free(pixels);
        Bytes strips;
        EXPECT_FALSE(decodeStrips(jpeg, kWidth / 8, kHeight / 8, 4, strips)) << what;
    }

    // Strips and the whole decode agree; so does the SDK.
    static void expectAgreement(const Bytes& jpeg, const std::string& what)
    {
        Bytes whole, strips;
        const bool wholeOk = decodeWhole(jpeg, kWidth / 8, kHeight / 8, whole);
        const bool stripsOk = decodeStrips(jpeg, kWidth / 8, kHeight / 8, 4, strips);
        // One-sided on purpose: strips may decline a damaged file that the whole decode still
        // accepts, but must not accept one that it rejects.
        if (stripsOk) {
            EXPECT_TRUE(wholeOk) << what;
            EXPECT_TRUE(strips == whole) << what;
        }
        int64_t w = kWidth / 8, h = kHeight / 8;
        unsigned char* pixels = nullptr;
        const int64_t rc = Cam_readBufFromJpegBuf(jpeg.data(), int64_t(jpeg.size()), &w, &h, &pixels);
        if (rc == CAM_OK) {
            EXPECT_TRUE(wholeOk) << what;
            EXPECT_EQ(w, kWidth / 8) << what;
            EXPECT_EQ(h, kHeight / 8) << what;
            // The expectations above do not stop the test, so this guards the read of whole.size()
            // bytes, 160 * 120 * 3 = 57600, from a buffer that might be missing or smaller.
            const bool sized = pixels && w == kWidth / 8 && h == kHeight / 8;
            EXPECT_TRUE(sized && Bytes(pixels, pixels + whole.size()) == whole) << what;
        } else {
            // Together with the branch above, this requires the SDK to succeed exactly when the
            // whole decode does.
            EXPECT_FALSE(wholeOk) << what;
            EXPECT_EQ(pixels, nullptr) << what;
            EXPECT_EQ(w, 0) << what;
            EXPECT_EQ(h, 0) << what;
        }
        std::free(pixels);
    }

    Bytes good;
};

TEST_F(Damaged, TruncatedAroundEveryRestartMarkerAndInTheHeader)
{
    const std::vector<size_t> markers = restartMarkers();
    // 960 rows make 60 intervals with a marker between neighbours, so 59. The count also shows
    // that the search matched nothing in the header.
    ASSERT_EQ(markers.size(), size_t(kHeight / 16 - 1));
    std::vector<size_t> cuts;
    for (const size_t at : markers)
        for (size_t d = 0; d < 7; ++d)
            cuts.push_back(at + d - 3);
    for (size_t at = 0; at < markers.front(); at += 23)
        cuts.push_back(at);
    for (size_t d = 1; d <= 8; ++d)
        cuts.push_back(good.size() - d);
    for (const size_t cut : cuts)
        expectError(Bytes(good.begin(), good.begin() + long(cut)), "cut at " + std::to_string(cut));
}

TEST_F(Damaged, RestartMarkersOutOfOrderOrMissing)
{
    const std::vector<size_t> markers = restartMarkers();
    ASSERT_GT(markers.size(), 10u);
    Bytes swapped = good;
    // Markers are numbered modulo 8, so these two hold 3 and 4, and the sequence becomes 2, 4, 3,
    // 5. Whether that is recoverable is left to the whole decode, hence agreement rather than an
    // error.
    std::swap(swapped[markers[3] + 1], swapped[markers[4] + 1]);
    expectAgreement(swapped, "two markers swapped");
    Bytes dropped = good;
    dropped.erase(dropped.begin() + long(markers[5]), dropped.begin() + long(markers[5]) + 2);
    expectAgreement(dropped, "a marker taken out");
    Bytes doubled = good;
    // Marker 6 carries 0xD6, so the inserted pair is an exact duplicate directly before it.
    doubled.insert(doubled.begin() + long(markers[6]), { 0xFF, 0xD6 });
    expectAgreement(doubled, "a marker given twice");
}

TEST_F(Damaged, RandomDamageNeverGivesMoreThanTheWholeDecode)
{
    std::mt19937 rng(20240601);
    const std::vector<size_t> markers = restartMarkers();
    for (int round = 0; round < 300; ++round) {
        Bytes bad = good;
        const size_t at = rng() % bad.size();
        std::string what;
        // Each of the six kinds of damage gets 50 of the 300 rounds.
        switch (round % 6) {
        case 0:
            bad[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
            what = "bit flipped";
            break;
        case 1:
            bad[at] = 0xFF;
            what = "0xFF written";
            break;
        case 2: {
            // The 2 skips the marker itself, so the change hits one of the 40 bytes after it; the
            // modulo below keeps the index in range near the end of the file.
            const size_t m = markers[rng() % markers.size()] + 2 + rng() % 40;
            bad[m % bad.size()] = static_cast<unsigned char>(rng());
            what = "byte changed after a marker";
            break;
        }
        case 3:
            for (size_t i = at; i < std::min(bad.size(), at + 1 + rng() % 64); ++i)
                bad[i] = 0;
            what = "run zeroed";
            break;
        case 4:
            // Removes 1 to 16 bytes, fewer if the file ends first. As at is below the size, the
            // range is never empty.
            bad.erase(bad.begin() + long(at), bad.begin() + long(std::min(bad.size(), at + 1 + rng() % 16)));
            what = "bytes taken out";
            break;
        default:
            bad.insert(bad.begin() + long(at), { 0xFF, static_cast<unsigned char>(0xD0 + rng() % 8) });
            what = "marker put in";
            break;
        }
        expectAgreement(bad, what + " at " + std::to_string(at));
    }
}

} // namespace
