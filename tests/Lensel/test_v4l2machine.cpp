// The real V4L2 path on this machine: with LENSEL_CAMERAS unset the library looks for
// the machine's own cameras, and the system-call seam behaves as the rest expects.
#include "sdktest.h"
#include "v4l2backend.h"
#include "v4l2sysio.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

int videoNodes()
{
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        if (std::regex_match(entry.path().filename().string(), std::regex("video[0-9]+")))
            ++n;
    }
    return n;
}

int openDescriptors()
{
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

TEST(V4l2Machine, UnsetListsTheMachinesCamerasThroughTheCInterface)
{
    sdktest::useCameras(nullptr);
    int64_t count = -1;
    ASSERT_EQ(Cam_GetDevCount(&count), CAM_OK);
    const int nodes = videoNodes();
    if (nodes > 0) {
        // A machine with cameras: at most one per node (metadata nodes are left out).
        EXPECT_LE(count, nodes);
        for (int64_t d = 0; d < count; ++d) {
            char name[256] = {};
            ASSERT_EQ(Cam_GetDevName(d, name), CAM_OK);
            EXPECT_STRNE(name, "");
        }
        return;
    }
    // This machine has no video device: no camera, and every call on one says so.
    EXPECT_EQ(count, 0);
    char name[256] = "untouched";
    int64_t out = 7;
    EXPECT_EQ(Cam_GetDevName(0, name), CAM_ERR_DEVICE);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(Cam_GetDevAccess(0, &out), CAM_ERR_DEVICE);
    EXPECT_EQ(Cam_GetCameraFormatCount(0, &out), CAM_ERR_DEVICE);
    EXPECT_EQ(Cam_CameraCaptureStart(0, [](void*, int32_t, int32_t, int32_t, int32_t) -> int32_t { return 0; }),
              CAM_ERR_DEVICE);
    EXPECT_EQ(Cam_CameraCaptureStop(), CAM_OK);
    EXPECT_EQ(out, 7);
}

// The system-call side over a made-up /dev and sysfs: which names count as nodes, how
// attributes read, and that a file that is no V4L2 device is not taken for a camera.
TEST(V4l2Machine, SystemCallsOverOrdinaryFiles)
{
    sdktest::TempDir dev, sys;
    for (const char* name : { "video0", "video12", "video", "videoX", "video1a", "vbi0", "media0" })
        std::ofstream(dev.file(name)) << "not a device";
    fs::create_directories(sys.file("video0"));
    std::ofstream(sys.file("video0/name")) << "Desk Visualiser: Desk Visual\n";
    std::ofstream(sys.file("video0/index")) << "0\n";

    auto io = std::make_shared<lensel::V4l2SysIo>(dev.path(), sys.path());
    auto nodes = io->nodes();
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(nodes, (std::vector<std::string> { "video0", "video12" }));
    EXPECT_EQ(io->attribute("video0", "name"), "Desk Visualiser: Desk Visual");
    EXPECT_EQ(io->attribute("video0", "index"), "0");
    EXPECT_EQ(io->attribute("video12", "name"), "");
    EXPECT_EQ(io->open("video3"), -ENOENT);

    const int fd = io->open("video0");
    ASSERT_GE(fd, 0);
    v4l2_capability cap {};
    EXPECT_EQ(io->ioctl(fd, VIDIOC_QUERYCAP, &cap), -ENOTTY);
    io->close(fd);

    const int before = openDescriptors();
    EXPECT_TRUE(lensel::V4l2Backend(io).enumerate().empty());
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
