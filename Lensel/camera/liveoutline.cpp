#include "liveoutline.h"

#include "inlineloops.h"

#include "still/pagedetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <pthread.h>
#include <vector>

namespace lensel {

namespace {

// A side of the outline (or the gutter) as a band `thickness` pixels wide, extended by
// half the band at both ends so that the corners close: a parallelogram, drawn row by row.
struct Band
{
    struct Edge
    {
        float top, bottom, x, y, dxdy; // through (x, y), dxdy along it
    };
    std::array<Edge, 4> edge;
    size_t edges = 0; // the level ones are left out
    int firstRow = 0, lastRow = -1;
};

std::optional<Band> band(cv::Point2f a, cv::Point2f b, float half)
{
    const cv::Point2f d = b - a;
    const float length = std::hypot(d.x, d.y);
    if (!(length > 0.f))
        return std::nullopt;
    const cv::Point2f u = d / length, n(-u.y, u.x);
    a -= u * half;
    b += u * half;
    const std::array<cv::Point2f, 4> corner { a + n * half, b + n * half, b - n * half, a - n * half };
    Band out;
    float top = corner[0].y, bottom = top;
    for (size_t i = 0; i < corner.size(); ++i) {
        const cv::Point2f p = corner[i], q = corner[(i + 1) % corner.size()];
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
        if (p.y != q.y)
            out.edge[out.edges++] = { std::min(p.y, q.y), std::max(p.y, q.y), p.x, p.y, (q.x - p.x) / (q.y - p.y) };
    }
    // Pixel centres lie on whole coordinates: the rows whose centre is inside.
    out.firstRow = int(std::ceil(top));
    out.lastRow = int(std::ceil(bottom)) - 1;
    return out;
}

// The pixels of row y inside the band, [first, last]; none when first > last.
void span(const Band& band, float y, int& first, int& last)
{
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < band.edges; ++i) {
        const Band::Edge& e = band.edge[i];
        if (y < e.top || y > e.bottom)
            continue;
        const float x = e.x + (y - e.y) * e.dxdy;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    first = lo <= hi ? int(std::ceil(lo)) : 1;
    last = lo <= hi ? int(std::ceil(hi)) - 1 : 0;
}

// Rows fetched ahead of the one drawn.
constexpr int kAhead = 16;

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
    const float half = 0.5f * float(thickness);
    const cv::Vec3b colour(0, 230, 60);
    // The four sides and the gutter as pieces of rows, each kept and drawn as one copy
    // along its row, whatever the band's slant. cv::polylines draws a thick line as a
    // filled polygon with round caps, which on a full frame costs several times as much.
    std::array<Band, 5> bands;
    size_t count = 0;
    const auto add = [&](cv::Point2f a, cv::Point2f b) {
        if (auto made = band(a, b, half))
            bands[count++] = *made;
    };
    for (size_t i = 0; i < quad.size(); ++i)
        add(quad[i], quad[(i + 1) % quad.size()]);
    if (gutter)
        add((*gutter)[0], (*gutter)[1]);
    if (count == 0 || rgb.empty())
        return;
    // A row of the colour, copied into each piece.
    std::vector<uchar> paint(size_t(rgb.cols) * 3);
    for (size_t i = 0; i < paint.size(); i += 3) {
        paint[i] = colour[0];
        paint[i + 1] = colour[1];
        paint[i + 2] = colour[2];
    }
    // Band by band: each walks down the rows at a steady stride, which costs less than
    // rows that jump between the bands (measured).
    for (size_t i = 0; i < count; ++i) {
        const Band& b = bands[i];
        const int top = std::max(b.firstRow, 0), bottom = std::min(b.lastRow, rgb.rows - 1);
        for (int y = top; y <= bottom; ++y) {
            int first, last;
            span(b, float(y), first, last);
            first = std::max(first, 0);
            last = std::min(last, rgb.cols - 1);
            if (first > last)
                continue;
            const size_t offset = size_t(y) * rgb.step[0] + size_t(first) * 3;
            const int length = last - first + 1;
            // A row down is in another memory page, where the processor does not fetch
            // ahead by itself: a frame just handed over is seldom in its cache.
            if (y + kAhead <= bottom)
                __builtin_prefetch(rgb.data + offset + kAhead * rgb.step[0], 1);
            if (under)
                under->keep(rgb, offset, length);
            std::memcpy(rgb.data + offset, paint.data(), size_t(length) * 3);
        }
    }
}

} // namespace lensel
