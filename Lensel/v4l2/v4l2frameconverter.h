#ifndef LENSEL_V4L2FRAMECONVERTER_H
#define LENSEL_V4L2FRAMECONVERTER_H

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace lensel {

// Turns one V4L2 frame (MJPEG or YUYV) into packed R, G, B at the frame's own size.
// Frames are never scaled: a picture is never larger than what the camera sent.
class V4l2FrameConverter
{
public:
    // A frame as the device filled it.
    struct Frame
    {
        const uint8_t* data = nullptr;
        size_t size = 0; // bytes used
        uint32_t fourcc = 0;
        int width = 0; // as the driver set the format
        int height = 0;
        int bytesPerLine = 0; // 0: packed rows
    };

    // The formats convert() understands.
    static bool supported(uint32_t fourcc);
    // Lower sorts first: the order the formats are offered in.
    static int preference(uint32_t fourcc);
    static std::string fourccName(uint32_t fourcc);

    // rgb becomes frame.height x frame.width, CV_8UC3, continuous. False for a frame
    // that holds no whole picture of that size (a damaged or truncated JPEG, one of
    // another size, short YUYV data); rgb is then unspecified.
    static bool convert(const Frame& frame, cv::Mat& rgb);

private:
    static bool decodeJpeg(const Frame& frame, cv::Mat& rgb);
    static bool convertYuyv(const Frame& frame, cv::Mat& rgb);
};

} // namespace lensel

#endif // LENSEL_V4L2FRAMECONVERTER_H
