#include "framethread.h"

#include "cameradevice.h"
#include "liveoutline.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <pthread.h>
#include <vector>

namespace lensel {

namespace {
thread_local bool t_onFrameThread = false;

// One side of the outline as a band `thickness` pixels wide, a run across the side at
// each step along it, extended by half the band at both ends so that the corners close.
// cv::polylines draws a thick line as a filled polygon with round caps, which on a full
// frame costs the frame thread several times as much.
void drawBand(cv::Mat& rgb, cv::Point2f a, cv::Point2f b, int thickness, const cv::Vec3b& colour)
{
    const cv::Point2f d = b - a;
    const float length = std::hypot(d.x, d.y);
    if (!(length > 0.f))
        return;
    const cv::Point2f u = d / length;
    const float half = 0.5f * float(thickness);
    a -= u * half;
    b += u * half;
    const bool steep = std::abs(d.y) > std::abs(d.x);
    // Walk the major axis; the run covers the band across it.
    const float from = steep ? a.y : a.x, to = steep ? b.y : b.x;
    const float slope = steep ? d.x / d.y : d.y / d.x;
    const float base = steep ? a.x : a.y;
    const int major = steep ? rgb.rows : rgb.cols;
    const int minor = steep ? rgb.cols : rgb.rows;
    const int lo = std::max(0, int(std::floor(std::min(from, to) + 0.5f)));
    const int hi = std::min(major - 1, int(std::floor(std::max(from, to) + 0.5f)));
    // A slanted band is wider across the major axis than along its normal.
    const float across = half * std::sqrt(1.f + slope * slope);
    for (int m = lo; m <= hi; ++m) {
        const float centre = base + (float(m) - from) * slope;
        const int first = std::max(0, int(std::floor(centre - across + 0.5f)));
        const int last = std::min(minor - 1, int(std::floor(centre + across - 0.5f)));
        for (int n = first; n <= last; ++n)
            (steep ? rgb.at<cv::Vec3b>(m, n) : rgb.at<cv::Vec3b>(n, m)) = colour;
    }
}

void drawOutline(cv::Mat& rgb, const PageQuad& quad)
{
    const int thickness = std::max(2, std::max(rgb.cols, rgb.rows) / 400);
    const cv::Vec3b colour(0, 230, 60);
    for (size_t i = 0; i < quad.size(); ++i)
        drawBand(rgb, quad[i], quad[(i + 1) % quad.size()], thickness, colour);
}
} // namespace

FrameThread::~FrameThread()
{
    stop();
}

bool FrameThread::onFrameThread()
{
    return t_onFrameThread;
}

void FrameThread::start(CameraDevice* device, int64_t deviceIndex, int format, CamFrameCallback callback,
                        const std::atomic<bool>* autoCrop)
{
    stop();
    m_device = device;
    m_deviceIndex = deviceIndex;
    m_format = format;
    m_callback = callback;
    m_autoCrop = autoCrop;
    m_status = CAM_OK;
    m_stop.clear();
    // Everything above is written before the thread exists and only read by it.
    m_thread = std::thread(&FrameThread::run, this);
}

void FrameThread::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.raise();
    // The join is the hand-over back: once it returns the callback has finished for good
    // (docs/threads.md, 1).
    m_thread.join();
}

void FrameThread::run()
{
    pthread_setname_np(pthread_self(), "frame");
    t_onFrameThread = true;
    // Made when auto-crop is first on, ended with the stream.
    std::unique_ptr<LiveOutline> outline;
    bool wasCropping = false;
    cv::Mat frame;
    while (!m_stop.raised()) {
        const int64_t rc = m_device->readFrame(frame, m_stop);
        if (rc != CAM_OK) {
            if (!m_stop.raised())
                m_status = rc;
            break;
        }
        if (frame.empty() || frame.type() != CV_8UC3 || !frame.isContinuous())
            continue;
        const bool cropping = m_autoCrop && m_autoCrop->load(std::memory_order_relaxed);
        if (cropping) {
            if (!outline)
                outline = std::make_unique<LiveOutline>();
            else if (!wasCropping)
                outline->forget(); // the page may have moved while auto-crop was off
            outline->offer(frame);
            if (const auto quad = outline->latest(frame.size()))
                drawOutline(frame, *quad);
        }
        wasCropping = cropping;
        m_callback(frame.data, int32_t(frame.total() * 3), frame.cols, frame.rows, m_format);
    }
}

} // namespace lensel
