#ifndef LENSEL_IMAGEWRITER_H
#define LENSEL_IMAGEWRITER_H

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace lensel {

// Writes a picture in the format its path's extension names (jpg, bmp, tif, png), so
// that the file either appears whole or not at all: the bytes go to a temporary file
// beside the target, which is then renamed over it.
class ImageWriter
{
public:
    enum class Format
    {
        None,
        Jpeg,
        Bmp,
        Tiff,
        Png
    };

    // The format of a path's extension, case-insensitive; None for anything else.
    static Format formatOf(const std::string& path);
    // Encodes a CV_8UC3 R, G, B picture (JPEG through JpegEncoder); false on failure.
    static bool encode(const cv::Mat& rgb, Format format, std::vector<unsigned char>& bytes);
    // CAM_OK, CAM_ERR_INPUT (no usable extension or file name) or CAM_ERR_IO.
    static int64_t write(const std::string& path, const cv::Mat& rgb);
    // Puts bytes at path through a temporary file and a rename. CAM_OK or CAM_ERR_IO.
    static int64_t writeAtomically(const std::string& path, const std::vector<unsigned char>& bytes);
};

} // namespace lensel

#endif // LENSEL_IMAGEWRITER_H
