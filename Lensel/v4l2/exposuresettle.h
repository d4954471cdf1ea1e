#ifndef LENSEL_EXPOSURESETTLE_H
#define LENSEL_EXPOSURESETTLE_H

#include <opencv2/core.hpp>

#include <chrono>
#include <deque>

namespace lensel {

// Whether a camera's automatic exposure has settled since its stream started: the first
// frames after STREAMON (or a switch to another size) are dark while it finds the light.
// Settled once the brightness of a few frames in a row stays within a few levels, or at
// the latest after a cap of frames or time, whatever the picture does. Fed the stream's
// whole frames in order; used by one thread at a time.
class ExposureSettle
{
public:
    using Clock = std::chrono::steady_clock;

    void restart();
    // A whole frame (packed R, G, B) that arrived at `when`.
    void feed(const cv::Mat& rgb, Clock::time_point when = Clock::now());
    bool settled() const { return m_settled; }

    // Mean brightness (0-255) of a frame, from a sparse grid of its pixels.
    static double brightness(const cv::Mat& rgb);

    static constexpr int stableFrames = 3;
    static constexpr int capFrames = 30;
    // From the first frame on: a camera at under one frame a second settles by time, but
    // not before a few frames more than a steady picture needs: its first frames are its
    // exposure finding the light, however slowly they come.
    static constexpr int capMs = 2000;
    static constexpr int capMsFrames = stableFrames + 2;

private:
    std::deque<double> m_recent;
    int m_frames = 0;
    Clock::time_point m_first;
    bool m_settled = false;
};

} // namespace lensel

#endif // LENSEL_EXPOSURESETTLE_H
