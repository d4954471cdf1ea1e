#include "liveoutline.h"

#include "inlineloops.h"

#include "still/pagedetector.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>

namespace lensel {

namespace {

// One side of the outline as a band `thickness` pixels wide, a run across the side at
// each step along it, extended by half the band at both ends so that the corners close.
// cv::polylines draws a thick line as a filled polygon with round caps, which on a full
// frame costs the frame thread several times as much.
void drawBand(cv::Mat& rgb, cv::Point2f a, cv::Point2f b, int thickness, const cv::Vec3b& colour, SavedPixels* under)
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
    // Through pointers: a step along the run is a pixel across a row, or a row down.
    const size_t row = rgb.step[0];
    const size_t alongRun = steep ? 3 : row, alongMajor = steep ? row : 3;
    uchar* const origin = rgb.data;
    const uchar c0 = colour[0], c1 = colour[1], c2 = colour[2];
    for (int m = lo; m <= hi; ++m) {
        const float centre = base + (float(m) - from) * slope;
        const int first = std::max(0, int(std::floor(centre - across + 0.5f)));
        const int last = std::min(minor - 1, int(std::floor(centre + across - 0.5f)));
        const size_t offset = size_t(m) * alongMajor + size_t(first) * alongRun;
        if (under)
            under->keep(rgb, offset, alongRun, last - first + 1);
        uchar* p = origin + offset;
        for (int n = first; n <= last; ++n, p += alongRun) {
            p[0] = c0;
            p[1] = c1;
            p[2] = c2;
        }
    }
}

} // namespace

LiveOutline::LiveOutline()
    : m_worker(&LiveOutline::run, this)
{
}

LiveOutline::~LiveOutline()
{
    {
        std::lock_guard<std::mutex> lock(m_handOver);
        m_stop = true;
    }
    m_work.notify_one();
    m_worker.join();
}

void LiveOutline::offer(const cv::Mat& rgb)
{
    // A reduced copy costs the frame thread about a tenth of a frame's copy: not on
    // every frame. A page on a desk seldom moves faster than the outline follows.
    if (m_offered++ % kEvery != 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastHandedOver < kMinInterval) {
        m_offered = 0; // the next frame is tried again
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_handOver);
        if (m_busy || !m_pending.empty())
            return;
    }
    // Only the frame thread gives the worker work, so it stays idle while the copy is
    // made outside the lock.
    cv::Mat reduced;
    {
        const InlineLoops inlineLoops; // no pool for it (inlineloops.h)
        reduced = PageDetector::reduce(rgb);
    }
    {
        // Hand-over to the worker, under m_handOver (see docs/threads.md).
        std::lock_guard<std::mutex> lock(m_handOver);
        m_pending = std::move(reduced);
        m_pendingSize = rgb.size();
    }
    m_lastHandedOver = now;
    m_work.notify_one();
}

std::optional<LiveOutline::Found> LiveOutline::latest(cv::Size frameSize) const
{
    // The worker's answer, read under m_handOver.
    std::lock_guard<std::mutex> lock(m_handOver);
    if (!m_found || m_foundSize != frameSize)
        return std::nullopt;
    return m_found;
}

void LiveOutline::forget()
{
    std::lock_guard<std::mutex> lock(m_handOver);
    m_found.reset();
    m_pending.release();
    ++m_generation;
}

void LiveOutline::run()
{
    pthread_setname_np(pthread_self(), "outline");
    const InlineLoops inlineLoops; // the detection on 320 pixels keeps to this thread
    std::unique_lock<std::mutex> lock(m_handOver);
    while (true) {
        m_work.wait(lock, [this] { return m_stop || !m_pending.empty(); });
        if (m_stop)
            return;
        // Taken from the frame thread under m_handOver; detected without it.
        const cv::Mat reduced = std::move(m_pending);
        m_pending.release();
        const cv::Size size = m_pendingSize;
        const uint64_t generation = m_generation;
        m_busy = true;
        lock.unlock();
        const std::optional<PageFinding> page = PageDetector::find(reduced, size);
        lock.lock();
        m_busy = false;
        if (generation != m_generation)
            continue;
        // The answer back to the frame thread, under m_handOver (see docs/threads.md).
        m_found.reset();
        if (PageDetector::sureEnough(page)) {
            m_found = Found { page->quad, std::nullopt };
            if (page->kind == PageKind::Spread)
                m_found->gutter = page->gutter;
        }
        m_foundSize = size;
    }
}

void LiveOutline::draw(cv::Mat& rgb, const PageQuad& quad, const std::array<cv::Point2f, 2>* gutter, SavedPixels* under)
{
    const int thickness = std::max(2, std::max(rgb.cols, rgb.rows) / 400);
    const cv::Vec3b colour(0, 230, 60);
    for (size_t i = 0; i < quad.size(); ++i)
        drawBand(rgb, quad[i], quad[(i + 1) % quad.size()], thickness, colour, under);
    if (gutter)
        drawBand(rgb, (*gutter)[0], (*gutter)[1], thickness, colour, under);
}

} // namespace lensel
