#include "liveoutline.h"

#include "still/pagedetector.h"

#include <pthread.h>

namespace lensel {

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
    {
        std::lock_guard<std::mutex> lock(m_handOver);
        if (m_busy || !m_pending.empty())
            return;
    }
    // Only the frame thread gives the worker work, so it stays idle while the copy is
    // made outside the lock.
    cv::Mat reduced = PageDetector::reduce(rgb);
    {
        // Hand-over to the worker, under m_handOver (see docs/threads.md).
        std::lock_guard<std::mutex> lock(m_handOver);
        m_pending = std::move(reduced);
        m_pendingSize = rgb.size();
    }
    m_work.notify_one();
}

std::optional<PageQuad> LiveOutline::latest(cv::Size frameSize) const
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
        m_found = page ? std::optional<PageQuad>(page->quad) : std::nullopt;
        m_foundSize = size;
    }
}

} // namespace lensel
