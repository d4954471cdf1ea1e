#include "exposuresettle.h"

#include <algorithm>
#include <cmath>

namespace lensel {

void ExposureSettle::restart()
{
    m_recent.clear();
    m_frames = 0;
    m_settled = false;
}

double ExposureSettle::brightness(const cv::Mat& rgb)
{
    if (rgb.empty() || rgb.type() != CV_8UC3)
        return 0;
    // About a thousand pixels whatever the size: enough for a mean, cheap on 8 MP.
    const int step = std::max(1, int(std::sqrt(double(rgb.total()) / 1024)));
    double sum = 0;
    long n = 0;
    for (int y = step / 2; y < rgb.rows; y += step) {
        const auto* row = rgb.ptr<cv::Vec3b>(y);
        for (int x = step / 2; x < rgb.cols; x += step) {
            sum += 0.299 * row[x][0] + 0.587 * row[x][1] + 0.114 * row[x][2];
            ++n;
        }
    }
    return n ? sum / double(n) : 0;
}

void ExposureSettle::feed(const cv::Mat& rgb, Clock::time_point when)
{
    if (m_settled)
        return;
    if (m_frames++ == 0)
        m_first = when;
    m_recent.push_back(brightness(rgb));
    if (m_recent.size() > size_t(stableFrames))
        m_recent.pop_front();
    const auto [low, high] = std::minmax_element(m_recent.begin(), m_recent.end());
    // Within 2 levels, or 3% of a bright picture: the noise of a still scene.
    const bool stable = m_recent.size() == size_t(stableFrames) && *high - *low <= std::max(2.0, 0.03 * *high);
    m_settled = stable || m_frames >= capFrames
        || (m_frames >= capMsFrames && when - m_first >= std::chrono::milliseconds(capMs));
}

} // namespace lensel
