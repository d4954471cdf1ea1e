#ifndef LENSEL_JPEGENCODER_H
#define LENSEL_JPEGENCODER_H

#include <opencv2/core.hpp>

#include <vector>

namespace lensel {

// The JPEG encoding of the stills and of the virtual cameras' MJPEG frames.
class JpegEncoder
{
public:
    // A CV_8UC3 R, G, B picture (or a CV_8UC1 grey one) as baseline JPEG, 4:2:0, with a restart marker every
    // restartRows MCU rows (none for 0), which lets a reader decode horizontal strips
    // of the picture side by side. False on failure.
    static bool encode(const cv::Mat& rgb, std::vector<unsigned char>& bytes, int restartRows = restartRowsDefault);

    static constexpr int quality = 92;
    // One restart interval per MCU row: costs about 0.1% in file size.
    static constexpr int restartRowsDefault = 1;
};

} // namespace lensel

#endif // LENSEL_JPEGENCODER_H
