#ifndef PAGEDETECT_PICTUREINPUT_H
#define PAGEDETECT_PICTUREINPUT_H

#include <opencv2/core.hpp>

#include <string>

namespace pagedetect {

// A picture file as the camera would deliver it: packed R, G, B (CV_8UC3), turned
// as its EXIF orientation says. Empty, with the reason in error, when the file cannot be
// read as a picture.
cv::Mat readPicture(const std::string& path, std::string& error);

} // namespace pagedetect

#endif // PAGEDETECT_PICTUREINPUT_H
