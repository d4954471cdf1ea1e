#include "imagewriter.h"

#include "lensel.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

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

// libjpeg's output, straight into a growing vector.
struct JpegSink
{
    jpeg_destination_mgr mgr; // first, so that libjpeg's pointer is ours
    std::vector<unsigned char>* bytes;
};

// A libjpeg error jumps back to the call that set up the encoder.
struct JpegFailure
{
    jpeg_error_mgr mgr; // first, as for the sink
    std::jmp_buf jump;
};

void startSink(j_compress_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    sink->mgr.next_output_byte = sink->bytes->data();
    sink->mgr.free_in_buffer = sink->bytes->size();
}

boolean growSink(j_compress_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    const size_t used = sink->bytes->size();
    bool grown = true;
    try {
        sink->bytes->resize(used * 2);
    } catch (const std::exception&) {
        grown = false;
    }
    // Outside the catch block: the error handler leaves through longjmp.
    if (!grown)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    sink->mgr.next_output_byte = sink->bytes->data() + used;
    sink->mgr.free_in_buffer = sink->bytes->size() - used;
    return TRUE;
}

void finishSink(j_compress_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    sink->bytes->resize(sink->bytes->size() - sink->mgr.free_in_buffer);
}

[[noreturn]] void failJpeg(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

// Everything libjpeg may leave through longjmp happens here; no object with a destructor
// lives in this frame.
bool compressJpeg(jpeg_compress_struct& cinfo, JpegFailure& failure, JpegSink& sink, JSAMPARRAY rows, JDIMENSION width,
                  JDIMENSION height, int restartRows)
{
    if (setjmp(failure.jump))
        return false;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &sink.mgr;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_RGB;
    jpeg_set_defaults(&cinfo);
    // As TurboJPEG's 4:2:0 fast-DCT encoding, which the stills used before.
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    jpeg_set_quality(&cinfo, ImageWriter::jpegQuality, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.restart_in_rows = restartRows > 0 ? restartRows : 0;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height)
        jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

bool ImageWriter::encodeJpeg(const cv::Mat& rgb, std::vector<unsigned char>& bytes, int restartRows)
{
    if (rgb.empty() || rgb.type() != CV_8UC3)
        return false;
    std::vector<JSAMPROW> rows(size_t(rgb.rows));
    for (int y = 0; y < rgb.rows; ++y)
        rows[size_t(y)] = const_cast<JSAMPROW>(rgb.ptr<unsigned char>(y));
    // About four bits a pixel; the sink doubles when a picture needs more.
    std::vector<unsigned char> out(size_t(rgb.cols) * size_t(rgb.rows) / 2 + 65536);
    JpegSink sink {};
    sink.mgr.init_destination = startSink;
    sink.mgr.empty_output_buffer = growSink;
    sink.mgr.term_destination = finishSink;
    sink.bytes = &out;
    JpegFailure failure {};
    jpeg_compress_struct cinfo {};
    cinfo.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = failJpeg;
    const bool ok
        = compressJpeg(cinfo, failure, sink, rows.data(), JDIMENSION(rgb.cols), JDIMENSION(rgb.rows), restartRows);
    jpeg_destroy_compress(&cinfo);
    if (ok)
        bytes.swap(out);
    return ok;
}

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
        return encodeJpeg(rgb, bytes);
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
