#ifndef SDKTEST_H
#define SDKTEST_H

// Helpers shared by the SDK's tests: choosing the virtual cameras, temporary folders,
// stills read back.

#include "lensel.h"
#include "sdk.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace sdktest {

// Restarts the library on the given LENSEL_CAMERAS value (nullptr: unset).
inline void useCameras(const char* value)
{
    if (value)
        setenv("LENSEL_CAMERAS", value, 1);
    else
        unsetenv("LENSEL_CAMERAS");
    lensel::Sdk::instance().reload();
    ASSERT_EQ(Cam_Init(), CAM_OK);
}

// A fresh folder, removed with everything in it at the end.
class TempDir
{
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/lensel-test-XXXXXX";
        char* made = mkdtemp(templ.data());
        if (made)
            m_path = made;
    }
    ~TempDir()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Waits, up to a generous limit (not a speed check), until the condition holds.
template<typename Condition> bool waitUntil(Condition done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Starts camera `device` and waits for its first frame. A still waits only a few
// seconds for one, and a sanitizer build on a busy machine can take longer to make the
// first frame of a large scene.
inline int64_t startStreaming(int64_t device = 0)
{
    static std::atomic<int> frames { 0 };
    frames = 0;
    const int64_t rc = Cam_CameraCaptureStart(device, [](void*, int32_t, int32_t, int32_t, int32_t) -> int32_t {
        ++frames;
        return 0;
    });
    if (rc == CAM_OK && !waitUntil([] { return frames.load() > 0; }, std::chrono::seconds(120)))
        return CAM_ERR_IO;
    return rc;
}

inline IMAGEPARAM zeroParam()
{
    IMAGEPARAM p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    return p;
}

// Cam_CameraCaptureFile into dir/name (checked against expect), the file read back as
// R, G, B: empty when none was written.
inline cv::Mat captureStill(const TempDir& dir, const std::string& name, const IMAGEPARAM& param,
                            int64_t expect = CAM_OK)
{
    const std::string path = dir.file(name);
    EXPECT_EQ(Cam_CameraCaptureFile(0, path.c_str(), param), expect) << name;
    cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (bgr.empty())
        return bgr;
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

} // namespace sdktest

#endif // SDKTEST_H
