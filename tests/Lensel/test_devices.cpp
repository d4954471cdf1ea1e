// Device, format and resolution lists from LENSEL_CAMERAS; access; unknown indices.
#include "cameraconfig.h"
#include "sdktest.h"

#include <climits>
#include <vector>

using lensel::Resolution;

namespace {

struct Camera
{
    std::string name;
    int64_t access;
    std::vector<Resolution> resolutions;
};

struct Config
{
    const char* label;
    const char* env; // nullptr: unset
    std::vector<Camera> cameras;
};

const std::vector<Resolution> kDefault
    = { { 3264, 2448 }, { 2592, 1944 }, { 2048, 1536 }, { 1600, 1200 }, { 1280, 960 }, { 1024, 768 }, { 640, 480 } };

std::vector<Config> configs()
{
    return {
        { "Unset", nullptr, {} },
        { "Empty", "", {} },
        { "OnlySeparators", " ; ;", {} },
        { "OneDefault", "Desk Camera", { { "Desk Camera", CAM_ACCESS_OK, kDefault } } },
        { "TwoOneDenied",
          "Desk Camera;Spare Camera:denied,res=1920x1080/640x480",
          { { "Desk Camera", CAM_ACCESS_OK, kDefault },
            { "Spare Camera", CAM_ACCESS_DENIED, { { 1920, 1080 }, { 640, 480 } } } } },
        { "BusyFpsAndNoise",
          "A:busy,fps=30;;B:res=bogus/800x600/12x12/800x600,colour=red",
          { { "A", CAM_ACCESS_BUSY, kDefault }, { "B", CAM_ACCESS_OK, { { 800, 600 } } } } },
        { "ChineseNameTrimmed", "  文档相机 :res=1024x768", { { "文档相机", CAM_ACCESS_OK, { { 1024, 768 } } } } },
        { "AllDenied",
          "X:denied;Y:denied",
          { { "X", CAM_ACCESS_DENIED, kDefault }, { "Y", CAM_ACCESS_DENIED, kDefault } } },
    };
}

class DeviceLists : public ::testing::TestWithParam<Config>
{
};

TEST_P(DeviceLists, MatchTheConfiguration)
{
    const Config& c = GetParam();
    sdktest::useCameras(c.env);
    int64_t count = -1;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    ASSERT_EQ(count, int64_t(c.cameras.size()));
    for (int64_t d = 0; d < count; ++d) {
        const Camera& cam = c.cameras[size_t(d)];
        char name[256] = {};
        ASSERT_EQ(Cam_GetDevName(d, name), CAM_OK);
        EXPECT_EQ(std::string(name), cam.name);
        int64_t access = -1;
        ASSERT_EQ(Cam_GetDevAccess(d, &access), CAM_OK);
        EXPECT_EQ(access, cam.access);

        int64_t formats = 0;
        ASSERT_EQ(Cam_GetCameraFormatCount(d, &formats), CAM_OK);
        ASSERT_EQ(formats, 2);
        char format[256] = {};
        ASSERT_EQ(Cam_GetCameraFormatName(0, format), CAM_OK);
        EXPECT_STREQ(format, "MJPG");
        ASSERT_EQ(Cam_GetCameraFormatName(1, format), CAM_OK);
        EXPECT_STREQ(format, "YUYV");
        EXPECT_EQ(Cam_GetCameraFormatName(2, format), CAM_ERR_INPUT);

        for (int64_t f = 0; f < formats; ++f) {
            int64_t n = 0;
            ASSERT_EQ(Cam_GetCameraResolutionCount(d, f, &n), CAM_OK);
            ASSERT_EQ(n, int64_t(cam.resolutions.size()));
            for (int64_t i = 0; i < n; ++i) {
                int64_t w = 0, h = 0;
                ASSERT_EQ(Cam_GetCameraResolutionName(i, &w, &h), CAM_OK);
                EXPECT_EQ(w, cam.resolutions[size_t(i)].width);
                EXPECT_EQ(h, cam.resolutions[size_t(i)].height);
            }
            int64_t w = 0, h = 0;
            EXPECT_EQ(Cam_GetCameraResolutionName(n, &w, &h), CAM_ERR_INPUT);
            EXPECT_EQ(Cam_GetCameraResolutionName(-1, &w, &h), CAM_ERR_INPUT);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Configs, DeviceLists, ::testing::ValuesIn(configs()),
                         [](const ::testing::TestParamInfo<Config>& param) { return std::string(param.param.label); });

TEST(DeviceLists, NameListsFollowTheLatestCountCall)
{
    sdktest::useCameras("Big:res=3264x2448/640x480;Small:res=320x240");
    int64_t n = 0, w = 0, h = 0;
    ASSERT_EQ(Cam_GetCameraResolutionCount(1, 0, &n), CAM_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(Cam_GetCameraResolutionName(0, &w, &h), CAM_OK);
    EXPECT_EQ(w, 320);
    ASSERT_EQ(Cam_GetCameraResolutionCount(0, 0, &n), CAM_OK);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(Cam_GetCameraResolutionName(1, &w, &h), CAM_OK);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST(DeviceLists, NameListsBeforeAnyCountCallAreOutOfOrder)
{
    sdktest::useCameras("Desk");
    char name[256] = {};
    int64_t w = 0, h = 0;
    EXPECT_EQ(Cam_GetCameraFormatName(0, name), CAM_ERR_ORDER);
    EXPECT_EQ(Cam_GetCameraResolutionName(0, &w, &h), CAM_ERR_ORDER);
}

TEST(DeviceLists, InitTwiceKeepsTheSameCameras)
{
    sdktest::useCameras("One;Two");
    setenv("LENSEL_CAMERAS", "Other", 1); // read once: a second window sees the same list
    EXPECT_EQ(Cam_Init(), CAM_OK);
    int64_t count = 0;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    EXPECT_EQ(count, 2);
    char name[256] = {};
    ASSERT_EQ(Cam_GetDevName(1, name), CAM_OK);
    EXPECT_STREQ(name, "Two");
}

TEST(DeviceLists, LongNamesAreCutOnACharacterBoundary)
{
    std::string longName;
    for (int i = 0; i < 100; ++i)
        longName += "相"; // 3 bytes each: 255 bytes hold 85 of them
    sdktest::useCameras(longName.c_str());
    char name[256];
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(Cam_GetDevName(0, name), CAM_OK);
    EXPECT_EQ(std::strlen(name), 255u);
    EXPECT_EQ(std::string(name), longName.substr(0, 255));
}

// Every call that takes a device index rejects indices outside 0..count-1.
TEST(DeviceLists, UnknownDeviceIndices)
{
    sdktest::useCameras("A;B:denied");
    auto start = [](void*, int32_t, int32_t, int32_t, int32_t) -> int32_t { return 0; };
    for (int64_t bad : { int64_t(-1), int64_t(2), int64_t(3), int64_t(INT64_MIN), int64_t(INT64_MAX) }) {
        SCOPED_TRACE(bad);
        int64_t out = 77;
        char name[256] = "untouched";
        EXPECT_EQ(Cam_GetDevAccess(bad, &out), CAM_ERR_DEVICE);
        EXPECT_EQ(Cam_GetDevName(bad, name), CAM_ERR_DEVICE);
        EXPECT_EQ(Cam_GetCameraFormatCount(bad, &out), CAM_ERR_DEVICE);
        EXPECT_EQ(Cam_GetCameraResolutionCount(bad, 0, &out), CAM_ERR_DEVICE);
        EXPECT_EQ(Cam_SetCameraResolution(bad, 640, 480), CAM_ERR_DEVICE);
        EXPECT_EQ(Cam_SetCameraFormat(bad, 0), CAM_ERR_DEVICE);
        EXPECT_EQ(Cam_CameraCaptureStart(bad, start), CAM_ERR_DEVICE);
        EXPECT_EQ(out, 77);
        EXPECT_STREQ(name, "untouched");
    }
}

TEST(DeviceLists, NoCameraAtAll)
{
    sdktest::useCameras(nullptr);
    int64_t count = -1, out = 0;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Cam_GetDevAccess(0, &out), CAM_ERR_DEVICE);
    EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
}

TEST(DeviceLists, BadArguments)
{
    sdktest::useCameras("A:res=640x480");
    int64_t n = 0;
    EXPECT_EQ(Cam_GetDevCount(nullptr), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_GetDevAccess(0, nullptr), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_GetDevName(0, nullptr), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_GetCameraFormatCount(0, nullptr), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_GetCameraResolutionCount(0, 2, &n), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_GetCameraResolutionCount(0, -1, &n), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_SetCameraResolution(0, 641, 480), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_SetCameraResolution(0, 0, 0), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_SetCameraFormat(0, 2), CAM_ERR_INPUT);
    EXPECT_EQ(Cam_CameraCaptureStart(0, nullptr), CAM_ERR_INPUT);
    ASSERT_EQ(Cam_GetCameraResolutionCount(0, 0, &n), CAM_OK);
    int64_t w = 0;
    EXPECT_EQ(Cam_GetCameraResolutionName(0, &w, nullptr), CAM_ERR_INPUT);
}

// The parser on its own: options, defaults and what it ignores.
TEST(CameraConfig, Options)
{
    const auto cams = lensel::CameraConfig::parse("A:fps=30,res=100x50;B:fps=0,fps=x;C:fps=121;D:res=20000x10;E:");
    ASSERT_EQ(cams.size(), 5u);
    EXPECT_EQ(cams[0].fps, 30);
    EXPECT_EQ(cams[0].resolutions, (std::vector<Resolution> { { 100, 50 } }));
    EXPECT_EQ(cams[1].fps, lensel::CameraConfig::defaultFps);
    EXPECT_EQ(cams[2].fps, lensel::CameraConfig::defaultFps);
    EXPECT_EQ(cams[3].resolutions, lensel::CameraConfig::defaultResolutions());
    EXPECT_EQ(cams[4].name, "E");
    EXPECT_FALSE(cams[4].denied);
}

} // namespace
