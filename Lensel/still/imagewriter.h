#ifndef LENSEL_IMAGEWRITER_H
#define LENSEL_IMAGEWRITER_H

#include "pagebitmap.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace lensel {

// Writes a picture in the format its path's extension names (jpg, bmp, tif, png), so
// that the file either appears whole or not at all: the bytes go to a temporary file
// beside the target, which is then renamed over it. PNG through libpng, TIFF through
// libtiff (LZW; black and white as CCITT Group 4), BMP's few header bytes by hand, JPEG
// through JpegEncoder; grey pictures as grey files, black-and-white ones as 1-bit files
// (a JPEG has no such thing: a grey one).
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
    // Encodes a CV_8UC3 R, G, B picture (colour) or a CV_8UC1 one (grey, or black and
    // white: 0 ink, 255 paper); false on failure.
    static bool encode(const cv::Mat& picture, Format format, std::vector<unsigned char>& bytes,
                       imaging::ColourMode mode = imaging::ColourMode::Colour);
    // CAM_OK, CAM_ERR_INPUT (no usable extension or file name) or CAM_ERR_IO.
    static int64_t write(const std::string& path, const cv::Mat& picture,
                         imaging::ColourMode mode = imaging::ColourMode::Colour);
    // Puts bytes at path through a temporary file and a rename. CAM_OK or CAM_ERR_IO.
    static int64_t writeAtomically(const std::string& path, const std::vector<unsigned char>& bytes);
    // Several pictures put in place as one: every file written whole to its temporary
    // first, then all renamed in order; on any failure none of them stays, and errno
    // tells why. replace false: a file already at a path is an error (EEXIST), never
    // replaced.
    static int64_t writeAll(const std::vector<std::string>& paths, const std::vector<cv::Mat>& pictures,
                            imaging::ColourMode mode = imaging::ColourMode::Colour, bool replace = true);

private:
    // bytes in a temporary file beside path, whole and closed: its name, or empty.
    static std::string writeTemporary(const std::string& path, const std::vector<unsigned char>& bytes);
};

} // namespace lensel

#endif // LENSEL_IMAGEWRITER_H
