#ifndef V4L2TEST_H
#define V4L2TEST_H

// Helpers shared by the V4L2 tests: fake cameras, known small frames, a frame recorder.

#include "sdk.h"
#include "v4l2backend.h"
#include "v4l2fakeio.h"

#include <opencv2/core.hpp>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace v4l2test {

using lensel::Resolution;
using lensel::V4l2FakeIo;

// A UVC camera's picture node: YUYV listed first (as many do) at small sizes, MJPG up
// to 8 MP, both out of order.
inline V4l2FakeIo::Device camera(const std::string& node, const std::string& card)
{
    V4l2FakeIo::Device d;
    d.node = node;
    d.card = card;
    d.formats = {
        { V4L2_PIX_FMT_YUYV, { { 320, 240 }, { 640, 480 } }, {}, {}, {} },
        { V4L2_PIX_FMT_MJPEG, { { 640, 480 }, { 3264, 2448 }, { 320, 240 }, { 1920, 1080 } }, {}, {}, {} },
    };
    return d;
}

// A control as uvcvideo describes it; for a menu, the items it has.
inline V4l2FakeIo::Control control(uint32_t id, uint32_t type, int32_t minimum, int32_t maximum, int32_t step,
                                   int32_t value, std::vector<uint32_t> menu = {})
{
    V4l2FakeIo::Control c;
    c.query.id = id;
    c.query.type = type;
    c.query.minimum = minimum;
    c.query.maximum = maximum;
    c.query.step = step;
    c.query.default_value = value;
    c.value = value;
    c.menu = std::move(menu);
    return c;
}

// The picture controls of a UVC document camera, at their defaults: automatic focus,
// exposure (aperture priority) and white balance on, 60 Hz mains.
inline std::vector<V4l2FakeIo::Control> uvcControls()
{
    return {
        control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128),
        control(V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1),
        control(V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 0, 250, 5, 0),
        control(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, 0, 3, 1, V4L2_EXPOSURE_APERTURE_PRIORITY,
                { V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY }),
        control(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 3, 2047, 1, 250),
        control(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1),
        control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER, 2000, 6500, 1, 4000),
        control(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, 0, 2, 1, V4L2_CID_POWER_LINE_FREQUENCY_60HZ,
                { 0, 1, 2 }),
    };
}

// The metadata node that a UVC camera brings beside its picture node.
inline V4l2FakeIo::Device metadata(const std::string& node, const std::string& card)
{
    V4l2FakeIo::Device d;
    d.node = node;
    d.card = card;
    d.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    d.sysIndex = "1";
    return d;
}

// Restarts the library on the fake's devices, as if they were the machine's.
inline void useFake(const std::shared_ptr<V4l2FakeIo>& io)
{
    std::vector<std::unique_ptr<lensel::CameraBackend>> backends;
    backends.push_back(std::make_unique<lensel::V4l2Backend>(io));
    lensel::Sdk::instance().reload(std::move(backends));
    ASSERT_EQ(Cam_Init(), CAM_OK);
}

// Four solid quadrants: red, green / blue, white.
inline cv::Mat quadrants(int width, int height)
{
    cv::Mat rgb(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    rgb(cv::Rect(0, 0, width / 2, height / 2)).setTo(cv::Scalar(255, 0, 0));
    rgb(cv::Rect(width / 2, 0, width - width / 2, height / 2)).setTo(cv::Scalar(0, 255, 0));
    rgb(cv::Rect(0, height / 2, width / 2, height - height / 2)).setTo(cv::Scalar(0, 0, 255));
    return rgb;
}

// The colour at the middle of each quadrant, in the order of quadrants().
inline std::vector<cv::Vec3b> quadrantColours(const cv::Mat& rgb)
{
    const int w = rgb.cols, h = rgb.rows;
    return { rgb.at<cv::Vec3b>(h / 4, w / 4), rgb.at<cv::Vec3b>(h / 4, 3 * w / 4), rgb.at<cv::Vec3b>(3 * h / 4, w / 4),
             rgb.at<cv::Vec3b>(3 * h / 4, 3 * w / 4) };
}

inline bool near(const cv::Vec3b& a, const cv::Vec3b& b, int tolerance)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > tolerance)
            return false;
    }
    return true;
}

// An MJPEG frame of a packed R, G, B picture.
inline std::vector<uint8_t> jpeg(const cv::Mat& rgb, int quality = 95)
{
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc
        = tjCompress2(tj, rgb.data, rgb.cols, int(rgb.step), rgb.rows, TJPF_RGB, &out, &size, TJSAMP_444, quality, 0);
    std::vector<uint8_t> bytes;
    if (rc == 0)
        bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// The frame with `stray` inserted before each of its restart markers (RST0..RST7), as
// cheap UVC encoders send them, and, when `beforeEnd`, before its end marker too.
inline std::vector<uint8_t> withStrayBytes(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& stray,
                                           bool beforeEnd = false)
{
    // Markers are looked for only in the scan: the header's segments are walked by their
    // lengths up to the start of scan.
    size_t scan = 2;
    while (scan + 3 < jpeg.size() && jpeg[scan] == 0xFF) {
        const uint8_t code = jpeg[scan + 1];
        scan += 2 + ((size_t(jpeg[scan + 2]) << 8) | jpeg[scan + 3]);
        if (code == 0xDA)
            break;
    }
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + long(std::min(scan, jpeg.size())));
    for (size_t i = out.size(); i < jpeg.size(); ++i) {
        const bool marker = jpeg[i] == 0xFF && i + 1 < jpeg.size();
        const uint8_t code = marker ? jpeg[i + 1] : 0;
        if (marker && ((code >= 0xD0 && code <= 0xD7) || (beforeEnd && code == 0xD9)))
            out.insert(out.end(), stray.begin(), stray.end());
        out.push_back(jpeg[i]);
    }
    return out;
}

// How many restart markers the frame holds.
inline int restartMarkers(const std::vector<uint8_t>& jpeg)
{
    int n = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        n += jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7;
    return n;
}

// A YUYV frame of one colour.
inline std::vector<uint8_t> yuyv(int width, int height, uint8_t y, uint8_t u, uint8_t v, int rowPadding = 0)
{
    std::vector<uint8_t> bytes;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width / 2; ++x)
            bytes.insert(bytes.end(), { y, u, y, v });
        bytes.insert(bytes.end(), size_t(rowPadding), uint8_t(0xEE));
    }
    return bytes;
}

// Records what the frame callback receives. One per test program; reset per test.
class Recorder
{
public:
    static Recorder& instance()
    {
        static Recorder r;
        return r;
    }

    static int32_t onFrame(void* data, int32_t size, int32_t width, int32_t height, int32_t)
    {
        Recorder& r = instance();
        std::lock_guard<std::mutex> lock(r.m_mutex);
        if (r.m_stopped)
            ++r.m_late;
        if (!data || size != width * height * 3)
            ++r.m_bad;
        const cv::Mat frame(height, width, CV_8UC3, data);
        if (r.m_frames.size() < r.m_keep)
            r.m_frames.push_back(frame.clone());
        else
            frame.copyTo(r.m_newest); // reuses its storage: large frames cost no allocation
        ++r.m_count;
        r.m_cond.notify_all();
        return 0;
    }

    // Forgets what came; from now on the first `keep` frames are kept whole.
    void reset(size_t keep = kept)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_keep = keep;
        m_frames.clear();
        m_newest.release();
        m_count = 0;
        m_stopped = false;
        m_late = m_bad = 0;
    }
    // After Cam_CameraCaptureStop has returned: any callback from now on is late.
    void stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    // Waits (generously: not a speed check) until count frames have come.
    bool waitFrames(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(20), [&] { return m_count >= count; });
    }
    // The first frames (up to `keep` of them).
    std::vector<cv::Mat> frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    // How many have come in all, and the newest one.
    size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    cv::Mat newest()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count > m_frames.size())
            return m_newest.clone();
        return m_frames.empty() ? cv::Mat() : m_frames.back();
    }

    // Frames from a camera that keeps sending are counted, but only so many are kept.
    static constexpr size_t kept = 32;
    int late()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_late;
    }
    int bad()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bad;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<cv::Mat> m_frames;
    cv::Mat m_newest;
    size_t m_keep = kept;
    size_t m_count = 0;
    bool m_stopped = false;
    int m_late = 0;
    int m_bad = 0;
};

} // namespace v4l2test

#endif // V4L2TEST_H
