#ifndef LENSEL_LIVEOUTLINE_H
#define LENSEL_LIVEOUTLINE_H

#include "savedpixels.h"
#include "still/pagequad.h"

#include <opencv2/core.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace lensel {

// The page outline on the live picture, found off the frame thread so that frames keep
// their pace: the frame thread offers each frame, a reduced copy of every third one (and
// no more than five a second, so every sixth at 30 fps) goes to a worker when it is idle,
// and the frame thread draws the outline the worker found last (a few frames behind).
// The worker runs from construction to destruction.
class LiveOutline
{
public:
    LiveOutline();
    ~LiveOutline();
    LiveOutline(const LiveOutline&) = delete;
    LiveOutline& operator=(const LiveOutline&) = delete;

    // Frame thread: hands a reduced copy of the frame to the worker when it is idle.
    void offer(const cv::Mat& rgb);
    // What the worker found: the page's outline, and for an open book the gutter (its top
    // and bottom end) as well.
    struct Found
    {
        PageQuad quad;
        std::optional<std::array<cv::Point2f, 2>> gutter;
    };
    // Frame thread: the latest outline found on frames of this size, if there is a page.
    std::optional<Found> latest(cv::Size frameSize) const;
    // Forgets the outline (auto-crop was off for a while).
    void forget();
    // Draws an outline into a frame: green bands, a little wider on larger frames; with a
    // gutter, the line between a spread's pages too. under: keeps the pixels drawn over.
    static void draw(cv::Mat& rgb, const PageQuad& quad, const std::array<cv::Point2f, 2>* gutter = nullptr,
                     SavedPixels* under = nullptr);

    static constexpr unsigned kEvery = 3;
    // A page on a desk seldom moves faster than five outlines a second follow it: a
    // faster camera gains nothing from more detections, which would cost it more.
    static constexpr std::chrono::milliseconds kMinInterval { 180 };

private:
    void run();

    unsigned m_offered = 0; // frame thread only, as the next one
    std::chrono::steady_clock::time_point m_lastHandedOver {};

    // The one lock between the frame thread and the worker: it guards everything below.
    mutable std::mutex m_handOver;
    std::condition_variable m_work;
    cv::Mat m_pending; // a reduced copy waiting for the worker
    cv::Size m_pendingSize; // the size of the frame it was made from
    bool m_busy = false; // the worker has a copy
    bool m_stop = false;
    std::optional<Found> m_found;
    cv::Size m_foundSize;
    uint64_t m_generation = 0; // bumped by forget: a detection begun before it is dropped

    std::thread m_worker;
};

} // namespace lensel

#endif // LENSEL_LIVEOUTLINE_H
