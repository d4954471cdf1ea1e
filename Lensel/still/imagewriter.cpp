#include "imagewriter.h"

#include "jpeg/jpegencoder.h"
#include "lensel.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lensel {

namespace {

// The process's file-creation mask without changing it (umask() would, for a moment,
// for every thread).
mode_t currentUmask()
{
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

} // namespace

ImageWriter::Format ImageWriter::formatOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return Format::None;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "jpg")
        return Format::Jpeg;
    if (ext == "bmp")
        return Format::Bmp;
    if (ext == "tif")
        return Format::Tiff;
    if (ext == "png")
        return Format::Png;
    return Format::None;
}

bool ImageWriter::encode(const cv::Mat& rgb, Format format, std::vector<unsigned char>& bytes)
{
    if (rgb.empty() || rgb.type() != CV_8UC3)
        return false;
    if (format == Format::Jpeg)
        return JpegEncoder::encode(rgb, bytes);
    const char* ext = format == Format::Bmp ? ".bmp"
        : format == Format::Tiff            ? ".tif"
        : format == Format::Png             ? ".png"
                                            : nullptr;
    if (!ext)
        return false;
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::vector<int> options;
    if (format == Format::Png)
        options = { cv::IMWRITE_PNG_COMPRESSION, 3 };
    try {
        return cv::imencode(ext, bgr, bytes, options);
    } catch (const cv::Exception&) {
        return false;
    }
}

int64_t ImageWriter::writeAtomically(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return CAM_ERR_INPUT;
    std::string temp = dir + (dir == "/" ? "" : "/") + "." + name + ".XXXXXX";
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    const int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0)
        return CAM_ERR_IO;
    temp = templ.data();

    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // A temporary file is private (0600); the picture gets the usual permissions.
    ok = ok && ::fchmod(fd, 0666 & ~currentUmask()) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return CAM_ERR_IO;
    }
    return CAM_OK;
}

int64_t ImageWriter::write(const std::string& path, const cv::Mat& rgb)
{
    const Format format = formatOf(path);
    if (format == Format::None)
        return CAM_ERR_INPUT;
    std::vector<unsigned char> bytes;
    if (!encode(rgb, format, bytes))
        return CAM_ERR_IO;
    return writeAtomically(path, bytes);
}

} // namespace lensel
