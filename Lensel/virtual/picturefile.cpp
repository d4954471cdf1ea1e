/*
 * Decodes a JPEG or PNG into an RGB picture, or finds just its size. The whole file is loaded
 * first and its leading bytes, not its name, choose the decoder. Both ways share the header
 * checks, so a picture over the pixel limit is refused before memory for it is taken. JPEGs are
 * decoded and then turned by their EXIF orientation, while PNGs are gone through twice, once for
 * the size and once for the pixels.
 */
#include "picturefile.h"

#include <libexif/exif-data.h>
#include <png.h>
#include <turbojpeg.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace lensel {

namespace {

// Larger pictures than this are refused rather than allocated.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// A file that cannot be opened gives an empty vector, which then fails both signature tests.
std::vector<unsigned char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isJpeg(const std::vector<unsigned char>& b)
{
    return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool isPng(const std::vector<unsigned char>& b)
{
    // The length is tested first because png_sig_cmp reads eight bytes.
    return b.size() > 8 && png_sig_cmp(b.data(), 0, 8) == 0;
}

// The EXIF orientation of a JPEG (1 to 8), 1 when it has none.
int orientationOf(const std::vector<unsigned char>& jpeg)
{
    // libexif takes the length as an unsigned int, so a larger size would be cut short by the
    // cast.
    if (jpeg.size() > UINT_MAX)
        return 1;
    ExifData* exif = exif_data_new_from_data(jpeg.data(), unsigned(jpeg.size()));
    if (!exif)
        return 1;
    int orientation = 1;
    if (ExifEntry* e = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION)) {
        // The entry's type and count come from the file, so they are checked before exif_get_short
        // reads two bytes from its data.
        if (e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data)
            orientation = exif_get_short(e->data, exif_data_get_byte_order(exif));
    }
    exif_data_unref(exif);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Upright, as cameras mean their orientation tag (and as OpenCV turned such files).
void turnUpright(cv::Mat& picture, int orientation)
{
    // Flip code 1 mirrors left to right, 0 top to bottom and -1 both. Orientations 5 to 8 also
    // transpose, which swaps width and height; size() has to agree with that.
    switch (orientation) {
    case 2:
        cv::flip(picture, picture, 1);
        break;
    case 3:
        cv::flip(picture, picture, -1);
        break;
    case 4:
        cv::flip(picture, picture, 0);
        break;
    case 5:
        cv::transpose(picture, picture);
        break;
    // A quarter turn clockwise: rows "abc" and "def" become "ad", "be", "cf" by the transpose,
    // then "da", "eb", "fc" by the flip.
    case 6:
        cv::transpose(picture, picture);
        cv::flip(picture, picture, 1);
        break;
    case 7:
        cv::transpose(picture, picture);
        cv::flip(picture, picture, -1);
        break;
    case 8:
        cv::transpose(picture, picture);
        cv::flip(picture, picture, 0);
        break;
    default:
        break;
    }
}

bool jpegHeader(tjhandle tj, const std::vector<unsigned char>& jpeg, int& width, int& height)
{
    int subsamp = 0, colorspace = 0;
    // The product is taken in 64 bits, as two large int sides could overflow before the
    // comparison. The limit of 2^28 pixels equals 16384 x 16384.
    return jpeg.size() <= ULONG_MAX
        && tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height, &subsamp,
                               &colorspace)
        == 0
        && width > 0 && height > 0 && int64_t(width) * height <= kMaxPixels;
}

cv::Mat readJpeg(const std::vector<unsigned char>& jpeg)
{
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return {};
    cv::Mat rgb;
    int width = 0, height = 0;
    if (jpegHeader(tj, jpeg, width, height)) {
        rgb.create(height, width, CV_8UC3);
        // A photograph with a flaw libjpeg can mend (a few bytes missing at its end)
        // is shown as decoded, as picture viewers do.
        if (tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgb.data, width, int(rgb.step),
                          height, TJPF_RGB, 0)
                != 0
            && tjGetErrorCode(tj) != TJERR_WARNING)
            rgb.release();
    }
    // The handle is destroyed only now because tjGetErrorCode above still needs it.
    tjDestroy(tj);
    if (!rgb.empty())
        turnUpright(rgb, orientationOf(jpeg));
    return rgb;
}

struct PngSource
{
    const std::vector<unsigned char>* bytes;
    size_t at;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // at never passes the size, so the subtraction cannot wrap. png_error does not return: it
    // jumps back to the setjmp in pngPass.
    if (length > src->bytes->size() - src->at)
        png_error(png, "truncated");
    std::copy_n(src->bytes->data() + src->at, length, out);
    src->at += length;
}

// Everything libpng may leave through longjmp happens here, between setjmp and the
// end. With `rows` (one per row of the size the header gave, made by the caller, so
// that nothing is allocated past setjmp) the pixels are read into them; without, only
// the header.
bool pngPass(png_structp png, png_infop info, PngSource& source, const std::vector<png_bytep>* rows, int& width,
             int& height)
{
    // setjmp gives 0 when first called; a libpng error comes back here with another value and ends
    // the pass as failed.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &source, readPngBytes);
    png_read_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels)
        return false;
    if (!rows)
        return true;
    png_set_expand(png); // palettes, low-bit greys and tRNS to 8-bit samples
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // libpng writes this many bytes into each row, so they must match the three per pixel that the
    // caller provided: 1920 for a width of 640.
    if (png_get_rowbytes(png, info) != size_t(width) * 3 || rows->size() != size_t(height))
        return false;
    png_read_image(png, const_cast<png_bytepp>(rows->data()));
    png_read_end(png, nullptr);
    return true;
}

bool readPngPass(const std::vector<unsigned char>& bytes, const std::vector<png_bytep>* rows, int& width, int& height)
{
    // With no error handlers given, libpng falls back on its own, which print a message and then
    // longjmp.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Each pass starts from the first byte with new libpng structures, since a read cannot be
    // rewound.
    PngSource source { &bytes, 0 };
    const bool ok = pngPass(png, info, source, rows, width, height);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

cv::Mat readPng(const std::vector<unsigned char>& bytes)
{
    int width = 0, height = 0;
    if (!readPngPass(bytes, nullptr, width, height))
        return {};
    cv::Mat rgb(height, width, CV_8UC3);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // libpng writes straight into the matrix through these pointers, so rgb must not be
    // reallocated before the second pass ends.
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = rgb.ptr<png_byte>(y);
    int w = 0, h = 0;
    // The rows were laid out for the first pass's size, so the second must report the same one.
    if (!readPngPass(bytes, &rows, w, h) || w != width || h != height)
        return {};
    return rgb;
}

} // namespace

cv::Mat PictureFile::read(const std::string& path)
{
    const std::vector<unsigned char> bytes = bytesOf(path);
    if (isJpeg(bytes))
        return readJpeg(bytes);
    if (isPng(bytes))
        return readPng(bytes);
    return {};
}

std::optional<Resolution> PictureFile::size(const std::string& path)
{
    const std::vector<unsigned char> bytes = bytesOf(path);
    int width = 0, height = 0;
    if (isJpeg(bytes)) {
        tjhandle tj = tjInitDecompress();
        const bool ok = tj && jpegHeader(tj, bytes, width, height);
        if (tj)
            tjDestroy(tj);
        if (!ok)
            return std::nullopt;
        // Same turn as turnUpright makes: a 4000 x 3000 file with orientation 6 is reported as
        // 3000 x 4000.
        if (orientationOf(bytes) >= 5) // a quarter turn
            std::swap(width, height);
        return Resolution { width, height };
    }
    if (isPng(bytes) && readPngPass(bytes, nullptr, width, height))
        return Resolution { width, height };
    return std::nullopt;
}

} // namespace lensel
