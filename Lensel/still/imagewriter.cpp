/*
 * Turns OpenCV pictures into JPEG, PNG, BMP or TIFF bytes, the format taken from the path's
 * ending, and puts them on disk so that a half-written file doesn't appear under its final name.
 * Encoding happens wholly in memory; the bytes then go to a hidden temporary file beside the
 * target, which is renamed into place. The batch call writes the temporaries for the whole list
 * before it renames the first. The colour mode must agree with the picture's channel count, and it
 * also decides whether PNG, BMP and TIFF store one bit per pixel.
 */
#include "imagewriter.h"

#include "colourmode.h"
#include "tiffcodec.h"

#include "jpeg/jpegencoder.h"
#include "lensel.h"

#include <png.h>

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
    // Stays in force when the status file can't be opened or has no Umask line; new files then
    // come out as 0644.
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

// libpng's output, into a growing vector.
void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    // The pointer is the vector that pngOf hands to png_set_write_fn; libpng calls this repeatedly
    // with successive pieces.
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Empty because a vector has nothing to flush. It must still be passed: given a null flush
// function, libpng falls back to its own, which treats the output pointer as a FILE.
void flushPng(png_structp) { }

// rows: each row's bytes as PNG wants them; depth 8 or 1; colour PNG_COLOR_TYPE_*.
// Everything libpng may leave through longjmp happens here, between setjmp and the
// end; the rows are the caller's.
bool pngOf(png_structp png, png_infop info, const std::vector<png_bytep>& rows, int width, int height, int depth,
           int colour, std::vector<unsigned char>& out)
{
    // An error inside libpng jumps back here and makes setjmp return non-zero. That jump runs no
    // destructors, so objects that own memory belong in the caller.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, appendPng, flushPng);
    png_set_compression_level(png, 3); // as the stills had it: quick, a little larger
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    return true;
}

// Prepares the row pointers and owns the libpng structs around pngOf, which does the writing. The
// result is built in a local vector and swapped into out only on success, so a failure leaves out
// as it was.
bool encodePng(const cv::Mat& picture, imaging::ColourMode mode, std::vector<unsigned char>& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures: without png, info is null too, and png_destroy_write_struct accepts a
    // null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(size_t(picture.rows));
    std::vector<unsigned char> packed;
    int depth = 8;
    int colour = picture.channels() == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    if (mode == imaging::ColourMode::BlackWhite) {
        // One bit a pixel, 0 black as PNG's grey has it: the bitmap's ink bits inverted.
        const imaging::Bitmap bits = StillColour::bitmapOf(picture);
        packed = bits.bits;
        for (unsigned char& b : packed)
            b = static_cast<unsigned char>(~b);
        depth = 1;
        // The pointers lead into packed, which must not be resized until pngOf has returned.
        for (int y = 0; y < picture.rows; ++y)
            rows[size_t(y)] = packed.data() + size_t(y) * size_t(bits.bytesPerRow);
    } else {
        // Taking each row's own address allows for a picture whose rows are not contiguous. The
        // const_cast only suits libpng's signature; writing doesn't alter the rows.
        for (int y = 0; y < picture.rows; ++y)
            rows[size_t(y)] = const_cast<png_bytep>(picture.ptr<unsigned char>(y));
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(size_t(picture.total() * picture.elemSize()) / 2);
    const bool ok = pngOf(png, info, rows, picture.cols, picture.rows, depth, colour, bytes);
    png_destroy_write_struct(&png, &info);
    if (ok)
        out.swap(bytes);
    return ok;
}

// Appends the lowest bytes of value, least significant first, whatever the machine's own byte
// order: 1078 (0x436) in 4 bytes becomes 36 04 00 00.
void littleEndian(std::vector<unsigned char>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// BMP: the file and info headers, a palette for grey (256 greys) and black and white
// (black, white), then the rows bottom up, each padded to four bytes.
bool encodeBmp(const cv::Mat& picture, imaging::ColourMode mode, std::vector<unsigned char>& out)
{
    const bool oneBit = mode == imaging::ColourMode::BlackWhite;
    const int bits = oneBit ? 1 : picture.channels() == 3 ? 24 : 8;
    const uint32_t colours = bits == 24 ? 0 : 1u << bits;
    // Rounds the row up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32
    // = 8 words, so 32 bytes with 2 of padding.
    const size_t rowBytes = (size_t(picture.cols) * size_t(bits) + 31) / 32 * 4;
    // Where the pixels start, after both headers and the palette: 54 for colour, 62 for black and
    // white, 1078 for grey.
    const uint32_t offset = 14 + 40 + 4 * colours;
    const uint64_t size = offset + rowBytes * size_t(picture.rows);
    // The header holds the file size in 32 bits, so a larger picture is refused before anything is
    // allocated.
    if (size > 0xFFFFFFFFu)
        return false;
    std::vector<unsigned char> bmp;
    bmp.reserve(size_t(size));
    bmp.push_back('B');
    bmp.push_back('M');
    littleEndian(bmp, uint32_t(size), 4);
    littleEndian(bmp, 0, 4);
    littleEndian(bmp, offset, 4);
    littleEndian(bmp, 40, 4);
    littleEndian(bmp, uint32_t(picture.cols), 4);
    littleEndian(bmp, uint32_t(picture.rows), 4); // positive: bottom up
    littleEndian(bmp, 1, 2);
    littleEndian(bmp, uint32_t(bits), 2);
    littleEndian(bmp, 0, 4); // no compression
    littleEndian(bmp, uint32_t(rowBytes * size_t(picture.rows)), 4);
    littleEndian(bmp, 0, 4); // no resolution
    littleEndian(bmp, 0, 4);
    littleEndian(bmp, colours, 4);
    littleEndian(bmp, 0, 4);
    for (uint32_t c = 0; c < colours; ++c) {
        // With one bit the two entries are 0 and 255; with eight bits each entry equals its index,
        // so grey values serve directly as palette indices.
        const auto level = static_cast<unsigned char>(oneBit ? 255 * c : c);
        bmp.insert(bmp.end(), { level, level, level, 0 });
    }
    const imaging::Bitmap ink = oneBit ? StillColour::bitmapOf(picture) : imaging::Bitmap();
    // One buffer serves all rows. For grey and colour only the pixel bytes are overwritten, so the
    // padding stays zero.
    std::vector<unsigned char> row(rowBytes, 0);
    for (int y = picture.rows - 1; y >= 0; --y) {
        const unsigned char* in = picture.ptr<unsigned char>(y);
        if (oneBit) {
            // Palette entry 1 is white: the ink bits inverted.
            const uint8_t* bitsRow = ink.row(y);
            // Needs bytesPerRow to be no more than rowBytes, the length of the buffer.
            for (int i = 0; i < ink.bytesPerRow; ++i)
                row[size_t(i)] = static_cast<unsigned char>(~bitsRow[i]);
        } else if (bits == 8) {
            std::memcpy(row.data(), in, size_t(picture.cols));
        } else {
            for (int x = 0; x < picture.cols; ++x) { // B, G, R
                row[size_t(3 * x)] = in[3 * x + 2];
                row[size_t(3 * x + 1)] = in[3 * x + 1];
                row[size_t(3 * x + 2)] = in[3 * x];
            }
        }
        bmp.insert(bmp.end(), row.begin(), row.end());
    }
    out.swap(bmp);
    return true;
}

bool encodeTiff(const cv::Mat& picture, imaging::ColourMode mode, std::vector<unsigned char>& out)
{
    if (mode == imaging::ColourMode::BlackWhite)
        return imaging::TiffCodec::encodeBitmap(StillColour::bitmapOf(picture), 0, out);
    // Copied row by row, because the picture's rows may lie further apart in memory than their
    // width.
    if (picture.channels() == 1) {
        imaging::GreyImage grey(picture.cols, picture.rows);
        for (int y = 0; y < picture.rows; ++y)
            std::memcpy(grey.row(y), picture.ptr<unsigned char>(y), size_t(picture.cols));
        return imaging::TiffCodec::encodeGrey(grey, 0, out);
    }
    return imaging::TiffCodec::encodeRgb(picture.ptr<unsigned char>(0), picture.cols, picture.rows,
                                         int(picture.step[0]), 0, out);
}

} // namespace

// Only a dot after the last slash counts, so "/a.b/page" has no format. Case is ignored for ASCII
// letters, and just the four three-letter endings are known: "jpeg" and "tiff" give None.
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

// Accepts three 8-bit channels in Colour mode and one in the other modes; an empty picture or
// another type fails before an encoder is called. JPEG isn't told the mode, so black and white
// goes to it as a one-channel picture.
bool ImageWriter::encode(const cv::Mat& picture, Format format, std::vector<unsigned char>& bytes,
                         imaging::ColourMode mode)
{
    const bool colour = mode == imaging::ColourMode::Colour;
    if (picture.empty() || picture.type() != (colour ? CV_8UC3 : CV_8UC1))
        return false;
    switch (format) {
    case Format::Jpeg:
        return JpegEncoder::encode(picture, bytes);
    case Format::Png:
        return encodePng(picture, mode, bytes);
    case Format::Bmp:
        return encodeBmp(picture, mode, bytes);
    case Format::Tiff:
        return encodeTiff(picture, mode, bytes);
    case Format::None:
        break;
    }
    return false;
}

// Writes the bytes under a hidden, unique name in the target's own directory, since rename can't
// cross file systems: "/out/a.png" gives "/out/.a.png." plus six characters chosen by mkostemp.
// Returns that name, which the caller must then rename or remove, or an empty string on failure,
// with the partial file removed.
std::string ImageWriter::writeTemporary(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return std::string();
    std::string temp = dir + (dir == "/" ? "" : "/") + "." + name + ".XXXXXX";
    // mkostemp writes the chosen name into its argument, so it needs a modifiable, null-terminated
    // buffer.
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    const int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0)
        return std::string();
    temp = templ.data();

    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just advances done and the loop goes on; zero counts as failure, as it
        // would otherwise loop without progress.
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // A temporary file is private (0600); the picture gets the usual permissions.
    ok = ok && ::fchmod(fd, 0666 & ~currentUmask()) == 0;
    // close comes first in the expression so that the descriptor is released even after an earlier
    // failure. Its own result counts too, as a write error may only be reported here.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return std::string();
    }
    return temp;
}

// An existing file at path is replaced in one step by the rename: a reader opens either the old
// contents or the new, not a mixture.
int64_t ImageWriter::writeAtomically(const std::string& path, const std::vector<unsigned char>& bytes)
{
    if (path.empty() || path.back() == '/')
        return CAM_ERR_INPUT;
    const std::string temp = writeTemporary(path, bytes);
    if (temp.empty())
        return CAM_ERR_IO;
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return CAM_ERR_IO;
    }
    return CAM_OK;
}

int64_t ImageWriter::writeAll(const std::vector<std::string>& paths, const std::vector<cv::Mat>& pictures,
                              imaging::ColourMode mode, bool replace)
{
    if (paths.size() != pictures.size())
        return CAM_ERR_INPUT;
    // The order of the two tests matters: formatOf gives None for an empty path, so back() isn't
    // reached on an empty string.
    for (const std::string& path : paths)
        if (formatOf(path) == Format::None || path.back() == '/')
            return CAM_ERR_INPUT;
    std::vector<std::string> temps;
    // Undoes what was done, keeping the errno of the failure.
    auto undo = [&](size_t placed) {
        const int error = errno;
        for (size_t j = 0; j < placed; ++j)
            ::unlink(paths[j].c_str());
        // From placed on, the files still carry their temporary names. While encoding, temps may
        // be shorter than paths, hence its own size as the limit.
        for (size_t j = placed; j < temps.size(); ++j)
            ::unlink(temps[j].c_str());
        errno = error;
        return CAM_ERR_IO;
    };
    for (size_t i = 0; i < paths.size(); ++i) {
        std::vector<unsigned char> bytes;
        std::string temp;
        // Encoding can fail without setting errno, so a default is set for each picture; a failing
        // system call in writeTemporary puts its own value in its place.
        errno = EIO;
        if (encode(pictures[i], formatOf(paths[i]), bytes, mode))
            temp = writeTemporary(paths[i], bytes);
        if (temp.empty())
            return undo(0);
        temps.push_back(temp);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        // With RENAME_NOREPLACE the kernel checks and moves in one step and fails with EEXIST if
        // the target exists. A path listed twice therefore fails at its second turn when replace
        // is false.
        const int moved = replace
            ? std::rename(temps[i].c_str(), paths[i].c_str())
            : ::renameat2(AT_FDCWD, temps[i].c_str(), AT_FDCWD, paths[i].c_str(), RENAME_NOREPLACE);
        // The ones already in place go again: all of them or none.
        if (moved != 0)
            return undo(i);
    }
    return CAM_OK;
}

// An unknown ending is an input error, while a picture the encoder refuses, even for a type that
// doesn't fit the mode, is reported as CAM_ERR_IO. Encoding is finished before the disk is
// touched, and an existing file is replaced.
int64_t ImageWriter::write(const std::string& path, const cv::Mat& picture, imaging::ColourMode mode)
{
    const Format format = formatOf(path);
    if (format == Format::None)
        return CAM_ERR_INPUT;
    std::vector<unsigned char> bytes;
    if (!encode(picture, format, bytes, mode))
        return CAM_ERR_IO;
    return writeAtomically(path, bytes);
}

} // namespace lensel
