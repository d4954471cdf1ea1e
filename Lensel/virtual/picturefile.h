#ifndef LENSEL_PICTUREFILE_H
#define LENSEL_PICTUREFILE_H

#include "camera/resolution.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>

namespace lensel {

// A JPEG or PNG file as packed R, G, B (CV_8UC3), turned as a JPEG's EXIF orientation
// says: libjpeg-turbo and libpng, so that the replay camera does not need OpenCV's
// image-codec library (and the hundred libraries behind it) in every program that loads
// the SDK. Alpha is dropped and 16-bit samples keep their high byte, as OpenCV read them.
class PictureFile
{
public:
    // Empty when the file cannot be read or is neither JPEG nor PNG.
    static cv::Mat read(const std::string& path);
    // The size read() would give, from the file's header alone.
    static std::optional<Resolution> size(const std::string& path);
};

} // namespace lensel

#endif // LENSEL_PICTUREFILE_H
