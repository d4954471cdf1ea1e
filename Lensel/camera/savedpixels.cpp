#include "savedpixels.h"

namespace lensel {

void SavedPixels::keep(const cv::Mat& rgb, size_t offset, size_t stride, int count)
{
    if (count <= 0)
        return;
    m_runs.push_back(Run { offset, stride, count });
    const uchar* p = rgb.data + offset;
    for (int i = 0; i < count; ++i, p += stride)
        m_bytes.insert(m_bytes.end(), p, p + 3);
}

void SavedPixels::restore(cv::Mat& rgb)
{
    size_t end = m_bytes.size();
    for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
        end -= size_t(run->count) * 3;
        const uchar* from = m_bytes.data() + end;
        uchar* p = rgb.data + run->offset;
        for (int i = 0; i < run->count; ++i, p += run->stride, from += 3) {
            p[0] = from[0];
            p[1] = from[1];
            p[2] = from[2];
        }
    }
    // The buffers keep their room for the next frame's outline.
    m_runs.clear();
    m_bytes.clear();
}

} // namespace lensel
