/*
 * Reads a picture file into R, G, B order, opening it first as a plain stream because imread()
 * gives an empty matrix without saying why.
 */
#include "pictureinput.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace pagedetect {

cv::Mat readPicture(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return cv::Mat();
    }
    file.close();
    // IMREAD_COLOR gives three 8-bit channels whatever the file holds, turned by its EXIF
    // orientation.
    const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (bgr.empty()) {
        error = path + " is not a picture it can read (JPEG, PNG, BMP or TIFF)";
        return bgr;
    }
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

} // namespace pagedetect
