#ifndef LENSEL_V4L2FRAMECONVERTER_H
#define LENSEL_V4L2FRAMECONVERTER_H

#include "camera/resolution.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace lensel {

// Turns one V4L2 frame (MJPEG or YUYV) into packed R, G, B at a given size. Holds a
// decoder, so each thread that converts needs its own converter.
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

    V4l2FrameConverter();
    ~V4l2FrameConverter();
    V4l2FrameConverter(const V4l2FrameConverter&) = delete;
    V4l2FrameConverter& operator=(const V4l2FrameConverter&) = delete;

    // The formats convert() understands.
    static bool supported(uint32_t fourcc);
    // Lower sorts first: the order the formats are offered in.
    static int preference(uint32_t fourcc);
    static std::string fourccName(uint32_t fourcc);

    // rgb becomes target.height x target.width, CV_8UC3, continuous. False for a frame
    // that holds no whole picture (truncated or corrupt JPEG, short YUYV data); rgb is
    // then unspecified.
    bool convert(const Frame& frame, Resolution target, cv::Mat& rgb);

private:
    bool decodeJpeg(const Frame& frame, Resolution target, cv::Mat& rgb);
    bool convertYuyv(const Frame& frame, Resolution target, cv::Mat& rgb);
    // Brings a picture of another size to target.
    static void fit(const cv::Mat& picture, Resolution target, cv::Mat& rgb);

    void* m_decoder = nullptr; // tjhandle
    cv::Mat m_scratch; // a picture at the device's size, when that is not the target
};

} // namespace lensel

#endif // LENSEL_V4L2FRAMECONVERTER_H
