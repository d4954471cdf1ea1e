/*
 * Checks a frame's shape, then converts it by its fourcc: both JPEG kinds go to the JPEG decoder,
 * YUYV goes through OpenCV. The functions keep no state; the caller owns the frame's bytes and the
 * result.
 */
#include "v4l2frameconverter.h"

#include "jpeg/camerajpeg.h"

#include <opencv2/imgproc.hpp>

#include <linux/videodev2.h>

#include <climits>

namespace lensel {

namespace {

// Larger pictures than this are not converted: no real camera sends them.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

bool plausible(int width, int height)
{
    // The product is taken in 64 bits, as two large int sides could overflow; 16384 x 16384 is
    // exactly the limit and passes.
    return width > 0 && height > 0 && int64_t(width) * height <= kMaxPixels;
}

} // namespace

bool V4l2FrameConverter::supported(uint32_t fourcc)
{
    // INT_MAX marks an unknown format, so one added to preference also needs its case in convert.
    return preference(fourcc) < INT_MAX;
}

int V4l2FrameConverter::preference(uint32_t fourcc)
{
    // Compressed formats first: they reach the large sizes at the device's full rate.
    switch (fourcc) {
    case V4L2_PIX_FMT_MJPEG:
        return 0;
    case V4L2_PIX_FMT_JPEG:
        return 1;
    case V4L2_PIX_FMT_YUYV:
        return 2;
    default:
        return INT_MAX;
    }
}

std::string V4l2FrameConverter::fourccName(uint32_t fourcc)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first letter: 0x47504A4D reads "MJPG".
        const char c = char((fourcc >> (8 * i)) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

bool V4l2FrameConverter::convert(const Frame& frame, cv::Mat& rgb)
{
    if (!frame.data || frame.size == 0 || !plausible(frame.width, frame.height))
        return false;
    switch (frame.fourcc) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return decodeJpeg(frame, rgb);
    case V4L2_PIX_FMT_YUYV:
        return convertYuyv(frame, rgb);
    default:
        return false;
    }
}

bool V4l2FrameConverter::decodeJpeg(const Frame& frame, cv::Mat& rgb)
{
    rgb.create(frame.height, frame.width, CV_8UC3);
    return CameraJpeg::decode(frame.data, frame.size, frame.width, frame.height, rgb.data, rgb.step);
}

bool V4l2FrameConverter::convertYuyv(const Frame& frame, cv::Mat& rgb)
{
    const int width = frame.width;
    const int height = frame.height;
    // Two neighbouring pixels share their colour samples in four bytes, so a row needs an even
    // width.
    if (width % 2 != 0)
        return false;
    const size_t rowBytes = size_t(width) * 2;
    const size_t stride = frame.bytesPerLine > 0 ? size_t(frame.bytesPerLine) : rowBytes;
    // The last row may come without its padding: 640x480 at a stride of 1344 needs 1344 * 479 +
    // 1280 = 645056 bytes.
    if (stride < rowBytes || frame.size < stride * size_t(height - 1) + rowBytes)
        return false; // short frame: the bottom rows are missing
    const cv::Mat yuyv(height, width, CV_8UC2, const_cast<uint8_t*>(frame.data), stride);
    rgb.create(height, width, CV_8UC3);
    cv::cvtColor(yuyv, rgb, cv::COLOR_YUV2RGB_YUYV);
    return true;
}

} // namespace lensel
