#include "v4l2frameconverter.h"

#include <opencv2/imgproc.hpp>

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <climits>

namespace lensel {

namespace {

// Larger pictures than this are not decoded: no real camera sends them.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// A whole JPEG ends in the EOI marker; some cameras pad the buffer with zeros after it.
bool endsWithEoi(const uint8_t* data, size_t size)
{
    while (size > 2 && data[size - 1] == 0)
        --size;
    return size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

} // namespace

V4l2FrameConverter::V4l2FrameConverter()
    : m_decoder(tjInitDecompress())
{
}

V4l2FrameConverter::~V4l2FrameConverter()
{
    if (m_decoder)
        tjDestroy(m_decoder);
}

bool V4l2FrameConverter::supported(uint32_t fourcc)
{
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
        const char c = char((fourcc >> (8 * i)) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

bool V4l2FrameConverter::convert(const Frame& frame, Resolution target, cv::Mat& rgb)
{
    if (!frame.data || frame.size == 0 || target.width <= 0 || target.height <= 0)
        return false;
    switch (frame.fourcc) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return decodeJpeg(frame, target, rgb);
    case V4L2_PIX_FMT_YUYV:
        return convertYuyv(frame, target, rgb);
    default:
        return false;
    }
}

bool V4l2FrameConverter::decodeJpeg(const Frame& frame, Resolution target, cv::Mat& rgb)
{
    if (!m_decoder || frame.size > size_t(INT_MAX))
        return false;
    const auto size = static_cast<unsigned long>(frame.size);
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(m_decoder, frame.data, size, &width, &height, &subsamp, &colorspace) != 0 || width <= 0
        || height <= 0 || int64_t(width) * height > kMaxPixels)
        return false;
    const bool direct = width == target.width && height == target.height;
    cv::Mat& out = direct ? rgb : m_scratch;
    out.create(height, width, CV_8UC3);
    if (tjDecompress2(m_decoder, frame.data, size, out.data, width, int(out.step), height, TJPF_RGB, 0) != 0) {
        // Warnings are common with webcams ("extraneous bytes before marker") and leave a
        // whole picture; a frame cut short also only warns, but lacks its end marker.
        if (tjGetErrorCode(m_decoder) != TJERR_WARNING || !endsWithEoi(frame.data, frame.size))
            return false;
    }
    if (!direct)
        fit(m_scratch, target, rgb);
    return true;
}

bool V4l2FrameConverter::convertYuyv(const Frame& frame, Resolution target, cv::Mat& rgb)
{
    const int width = frame.width;
    const int height = frame.height;
    if (width <= 0 || height <= 0 || width % 2 != 0 || int64_t(width) * height > kMaxPixels)
        return false;
    const size_t rowBytes = size_t(width) * 2;
    const size_t stride = frame.bytesPerLine > 0 ? size_t(frame.bytesPerLine) : rowBytes;
    if (stride < rowBytes || frame.size < stride * size_t(height - 1) + rowBytes)
        return false; // short frame: the bottom rows are missing
    const cv::Mat yuyv(height, width, CV_8UC2, const_cast<uint8_t*>(frame.data), stride);
    const bool direct = width == target.width && height == target.height;
    cv::Mat& out = direct ? rgb : m_scratch;
    out.create(height, width, CV_8UC3);
    cv::cvtColor(yuyv, out, cv::COLOR_YUV2RGB_YUYV);
    if (!direct)
        fit(m_scratch, target, rgb);
    return true;
}

void V4l2FrameConverter::fit(const cv::Mat& picture, Resolution target, cv::Mat& rgb)
{
    const bool shrink = picture.cols > target.width || picture.rows > target.height;
    rgb.create(target.height, target.width, CV_8UC3);
    cv::resize(picture, rgb, cv::Size(target.width, target.height), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
}

} // namespace lensel
