#include "savedpixels.h"

#include <cstring>

namespace lensel {

void SavedPixels::keep(const cv::Mat& rgb, size_t offset, int count)
{
    if (count <= 0)
        return;
    const size_t bytes = size_t(count) * 3;
    m_runs.push_back(Run { offset, bytes });
    const uchar* p = rgb.data + offset;
    m_bytes.insert(m_bytes.end(), p, p + bytes);
}

void SavedPixels::restore(cv::Mat& rgb)
{
    size_t end = m_bytes.size();
    // The runs lie a row or more apart, each in another memory page, where the processor
    // does not fetch ahead by itself; the frame has just been through the program's hands.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < kAhead && i < m_runs.size(); ++i)
        __builtin_prefetch(rgb.data + m_runs[m_runs.size() - 1 - i].offset, 1);
    for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
        if (size_t(m_runs.rend() - run) > kAhead)
            __builtin_prefetch(rgb.data + (run + kAhead)->offset, 1);
        end -= run->bytes;
        std::memcpy(rgb.data + run->offset, m_bytes.data() + end, run->bytes);
    }
    // The buffers keep their room for the next frame's outline.
    m_runs.clear();
    m_bytes.clear();
}

} // namespace lensel
