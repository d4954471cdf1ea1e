#ifndef LENSEL_SAVEDPIXELS_H
#define LENSEL_SAVEDPIXELS_H

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

namespace lensel {

// The pixels of a frame (CV_8UC3) that something is drawn over, kept so that they can be
// put back: the outline drawn for the program's callback leaves a frame that a camera
// draws into again as it was. Runs of pixels along a row, each kept before it is drawn
// over and copied in one piece; put back newest first, so that overlapping runs end as
// they began.
class SavedPixels
{
public:
    // Keeps `count` consecutive pixels of rgb from byte `offset` on (within one row).
    void keep(const cv::Mat& rgb, size_t offset, int count);
    // Writes the kept pixels back into the frame they came from and forgets them.
    void restore(cv::Mat& rgb);
    bool empty() const { return m_runs.empty(); }

private:
    struct Run
    {
        size_t offset;
        size_t bytes;
    };
    std::vector<Run> m_runs;
    std::vector<uchar> m_bytes; // in the runs' order
};

} // namespace lensel

#endif // LENSEL_SAVEDPIXELS_H
