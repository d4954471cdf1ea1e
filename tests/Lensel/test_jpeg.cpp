// Cam_readBufFromJpegBuf: scaled decoding sizes, pixel order, bad input.
#include "sdktest.h"

#include <turbojpeg.h>

#include <cstdlib>
#include <vector>

namespace {

// One solid colour, compressed as 4:2:0 at quality 90. With no detail to lose, it decodes to
// within a few levels of the given colour, so the tests can compare pixels with a small tolerance.
std::vector<unsigned char> makeJpeg(int w, int h, unsigned char r = 200, unsigned char g = 100, unsigned char b = 50)
{
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    tjhandle tj = tjInitCompress();
    // Null makes TurboJPEG allocate the output, which therefore goes back through tjFree once the
    // bytes are copied out.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0), 0);
    std::vector<unsigned char> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// A source size, the size asked for and the size that must come out. Example: 3264x2448 asked for
// 200x200 gives 408x306 at 1/8; a preset width of 409 rules that out, and 2/8 gives 816x612.
struct Scaling
{
    int w, h;
    int64_t presetW, presetH;
    int64_t expectW, expectH;
};

class ScaledDecoding : public ::testing::TestWithParam<Scaling>
{
};

TEST_P(ScaledDecoding, SmallestScaleThatReachesBothPresets)
{
    const Scaling s = GetParam();
    const std::vector<unsigned char> jpeg = makeJpeg(s.w, s.h);
    // These carry the requested minimum in and the decoded size out, so the buffer arithmetic
    // below uses the real dimensions.
    int64_t w = s.presetW, h = s.presetH;
    unsigned char* pixels = nullptr;
    ASSERT_EQ(Cam_readBufFromJpegBuf(jpeg.data(), int64_t(jpeg.size()), &w, &h, &pixels), CAM_OK);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, s.expectW);
    EXPECT_EQ(h, s.expectH);
    // Packed R, G, B, every byte of it written (the last pixel too).
    const unsigned char* last = pixels + (w * h - 1) * 3;
    EXPECT_NEAR(last[0], 200, 6);
    EXPECT_NEAR(last[1], 100, 6);
    EXPECT_NEAR(last[2], 50, 6);
    // The caller owns the buffer and releases it with free, not delete[].
    std::free(pixels);
}

// Zero and negative presets are met by the smallest scale, 1/8; presets beyond the picture stop at
// full size, as nothing is enlarged. 1001x777 needs 3/8 because 2/8 gives 251x195, five rows short
// of 200; 640x480 needs 1/2 because 3/8 gives only 180 rows.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ScaledDecoding,
    ::testing::Values(Scaling { 3264, 2448, 200, 200, 408, 306 }, // the thumbnail case
                      Scaling { 3264, 2448, 0, 0, 408, 306 }, Scaling { 3264, 2448, -5, -5, 408, 306 },
                      Scaling { 3264, 2448, 409, 200, 816, 612 }, Scaling { 3264, 2448, 408, 307, 816, 612 },
                      Scaling { 3264, 2448, 3264, 2448, 3264, 2448 }, Scaling { 3264, 2448, 5000, 5000, 3264, 2448 },
                      Scaling { 1001, 777, 200, 200, 376, 292 }, // 3/8, rounded up
                      Scaling { 640, 480, 200, 200, 320, 240 }, Scaling { 100, 50, 200, 200, 100, 50 }));

struct Bad
{
    const char* label;
    // A plain function pointer, so the lambdas below must not capture; the test calls it to build
    // its input.
    std::vector<unsigned char> (*bytes)();
    int64_t sizeDelta; // added to the byte count passed
};

class BadJpeg : public ::testing::TestWithParam<Bad>
{
};

TEST_P(BadJpeg, GivesAnErrorANullBufferAndZeroSizes)
{
    const std::vector<unsigned char> bytes = GetParam().bytes();
    int64_t w = 200, h = 200;
    unsigned char* pixels = reinterpret_cast<unsigned char*>(&w); // must be overwritten with null
    // data() of an empty vector need not be null, so null is passed explicitly.
    const unsigned char* data = bytes.empty() ? nullptr : bytes.data();
    const int64_t rc = Cam_readBufFromJpegBuf(data, int64_t(bytes.size()) + GetParam().sizeDelta, &w, &h, &pixels);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// The delta shapes the size passed: Null claims 0 + 100 bytes behind a null pointer, ZeroSize
// cancels to 0 and NegativeSize ends at -10. Labels become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BadJpeg,
    ::testing::Values(Bad { "Null", [] { return std::vector<unsigned char>(); }, 100 },
                      Bad { "ZeroSize", [] { return makeJpeg(64, 64); }, -int64_t(makeJpeg(64, 64).size()) },
                      Bad { "NegativeSize", [] { return makeJpeg(64, 64); }, -int64_t(makeJpeg(64, 64).size()) - 10 },
                      Bad { "Garbage",
                            [] {
                                std::vector<unsigned char> v(5000);
                                for (size_t i = 0; i < v.size(); ++i)
                                    v[i] = static_cast<unsigned char>(i * 131 + 7);
                                return v;
                            },
                            0 },
                      Bad { "OnlyTheStartMarker",
                            [] {
                                return std::vector<unsigned char> { 0xFF, 0xD8 };
                            },
                            0 },
                      Bad { "TruncatedToTheHeader",
                            [] {
                                auto v = makeJpeg(800, 600);
                                // Must stay below the encoded length, since resize would otherwise
                                // pad with zeros.
                                v.resize(700);
                                return v;
                            },
                            0 },
                      Bad { "TruncatedHalfway",
                            [] {
                                auto v = makeJpeg(800, 600);
                                v.resize(v.size() / 2);
                                return v;
                            },
                            0 }),
    [](const ::testing::TestParamInfo<Bad>& param) { return std::string(param.param.label); });

// With one size pointer missing, the outputs that can be written must still be cleared: the width
// goes from 10 to 0.
TEST(ScaledDecoding, NullSizePointersAreBadInput)
{
    const std::vector<unsigned char> jpeg = makeJpeg(64, 64);
    int64_t w = 10;
    unsigned char* pixels = nullptr;
    EXPECT_EQ(Cam_readBufFromJpegBuf(jpeg.data(), int64_t(jpeg.size()), &w, nullptr, &pixels), CAM_ERR_INPUT);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 0);
    int64_t h = 10;
    EXPECT_EQ(Cam_readBufFromJpegBuf(jpeg.data(), int64_t(jpeg.size()), &w, &h, nullptr), CAM_ERR_INPUT);
}

// Presets equal to the picture force full size, as 7/8 would give only 56x42. The single grey
// channel has to be repeated into R, G and B.
TEST(ScaledDecoding, GreyscaleComesOutAsRgb)
{
    std::vector<unsigned char> grey(64 * 48, 120);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, grey.data(), 64, 64, 48, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 90, 0), 0);
    std::vector<unsigned char> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    int64_t w = 64, h = 48;
    unsigned char* pixels = nullptr;
    ASSERT_EQ(Cam_readBufFromJpegBuf(jpeg.data(), int64_t(jpeg.size()), &w, &h, &pixels), CAM_OK);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_NEAR(pixels[0], 120, 3);
    EXPECT_NEAR(pixels[1], 120, 3);
    EXPECT_NEAR(pixels[2], 120, 3);
    std::free(pixels);
}

} // namespace
