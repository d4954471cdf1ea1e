/*
 * Turns pixel rows into TIFF bytes without a disk file, by giving libtiff callbacks that treat a
 * byte vector as its file. The public functions choose the tags and meet in encode, which sets
 * them, writes the rows, closes the file and then hands its bytes over. Group 4 code takes one
 * more round: the finished file is opened again and its single strip lifted out undecoded. On
 * failure the result is false and the caller's buffer stays as it was.
 */
#include "tiffcodec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

// A growing buffer that libtiff reads and writes as a file.
struct MemoryFile
{
    std::vector<uint8_t> bytes;
    // May lie past the end after a seek: a read there gives 0 bytes, a write fills the gap with
    // zeros.
    toff_t at = 0;
};

tsize_t readMemory(thandle_t h, tdata_t data, tsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (n < 0 || f->at >= f->bytes.size())
        return 0;
    // A request past the end is cut short: 100 bytes asked for at 90 of 120 give 30.
    const size_t count = std::min(size_t(n), size_t(f->bytes.size() - f->at));
    std::memcpy(data, f->bytes.data() + f->at, count);
    f->at += count;
    return tsize_t(count);
}

tsize_t writeMemory(thandle_t h, tdata_t data, tsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (n < 0)
        return -1;
    // libtiff goes back to patch offsets, so a write may land inside the file, which grows only by
    // what passes its end: 4 bytes at 4 leave a file of 8 as it is, 10 bytes at 8 make it 18.
    if (f->at + size_t(n) > f->bytes.size())
        f->bytes.resize(size_t(f->at) + size_t(n));
    std::memcpy(f->bytes.data() + f->at, data, size_t(n));
    f->at += toff_t(n);
    return n;
}

toff_t seekMemory(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? toff_t(f->bytes.size()) : 0;
    f->at = base + offset;
    return f->at;
}

// Nothing to release: the caller owns the MemoryFile, which must outlive the TIFF handle, since
// closing may still write through it.
int closeMemory(thandle_t)
{
    return 0;
}

toff_t sizeMemory(thandle_t h)
{
    return toff_t(static_cast<MemoryFile*>(h)->bytes.size());
}

// 0 means that no mapping is offered, so libtiff uses the read callback instead.
int mapMemory(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}

void unmapMemory(thandle_t, tdata_t, toff_t) { }

struct TiffClose
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

Tiff openMemory(MemoryFile& file, const char* mode)
{
    // libtiff's warnings and errors go to standard error by default: the caller's
    // result says enough.
    static const bool quiet = [] {
        // The handlers belong to the whole process, so they are set just once, at the first open.
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
        return true;
    }();
    (void)quiet;
    return Tiff(TIFFClientOpen("memory", mode, &file, readMemory, writeMemory, seekMemory, closeMemory, sizeMemory,
                               mapMemory, unmapMemory));
}

void setResolution(TIFF* tiff, double dpi)
{
    if (dpi <= 0)
        return;
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(dpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(dpi));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
}

// Rows of `bytesPerRow` bytes through one strip; false on any failure.
bool writeRows(TIFF* tiff, const uint8_t* first, int height, int stride)
{
    // Rows go in order from the top, as the compressing codecs need them. libtiff takes only the
    // row's own bytes, so padding is left out: 10 RGB pixels at a stride of 32 give 30.
    for (int y = 0; y < height; ++y) {
        auto* row = const_cast<uint8_t*>(first + size_t(y) * size_t(stride));
        if (TIFFWriteScanline(tiff, row, uint32_t(y), 0) < 0)
            return false;
    }
    return true;
}

bool encode(const uint8_t* first, int width, int height, int stride, int samples, int bits, uint16_t photometric,
            uint16_t compression, double dpi, bool oneStrip, std::vector<uint8_t>& out)
{
    if (!first || width <= 0 || height <= 0)
        return false;
    MemoryFile file;
    {
        Tiff tiff = openMemory(file, "w");
        if (!tiff)
            return false;
        // TIFFSetField is variadic and converts nothing, so each value is cast to the type libtiff
        // reads for its tag.
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        // Must come before the predictor, a tag that libtiff knows only once the LZW codec is in
        // place.
        TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, compression);
        if (compression == COMPRESSION_LZW)
            TIFFSetField(tiff.get(), TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
        // The default strip size is worked out from the row's length, so width, samples and bits
        // must be set by now.
        TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP,
                     oneStrip ? uint32_t(height) : TIFFDefaultStripSize(tiff.get(), uint32_t(-1)));
        setResolution(tiff.get(), dpi);
        // The directory is written here, not left to TIFFClose, which returns nothing and could
        // not report a failure.
        if (!writeRows(tiff.get(), first, height, stride) || !TIFFWriteDirectory(tiff.get()))
            return false;
    }
    // The bytes are taken only after the block above has closed the TIFF and its last writes are
    // done.
    out.swap(file.bytes);
    return true;
}

} // namespace

bool TiffCodec::encodeRgb(const uint8_t* rgb, int width, int height, int stride, double dpi, std::vector<uint8_t>& out)
{
    return encode(rgb, width, height, stride, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, dpi, false, out);
}

bool TiffCodec::encodeGrey(const GreyImage& grey, double dpi, std::vector<uint8_t>& out)
{
    return encode(grey.pixels.data(), grey.width, grey.height, grey.stride, 1, 8, PHOTOMETRIC_MINISBLACK,
                  COMPRESSION_LZW, dpi, false, out);
}

bool TiffCodec::encodeBitmap(const Bitmap& bitmap, double dpi, std::vector<uint8_t>& out)
{
    return encode(bitmap.bits.data(), bitmap.width, bitmap.height, bitmap.bytesPerRow, 1, 1, PHOTOMETRIC_MINISWHITE,
                  COMPRESSION_CCITTFAX4, dpi, false, out);
}

bool TiffCodec::group4(const Bitmap& bitmap, std::vector<uint8_t>& out)
{
    // Written as a one-strip TIFF file, whose strip is then the bare code.
    std::vector<uint8_t> tiffFile;
    if (!encode(bitmap.bits.data(), bitmap.width, bitmap.height, bitmap.bytesPerRow, 1, 1, PHOTOMETRIC_MINISWHITE,
                COMPRESSION_CCITTFAX4, 0, true, tiffFile))
        return false;
    MemoryFile file;
    file.bytes.swap(tiffFile);
    // The "m" turns memory mapping off. The handle is declared after the file, so it is closed
    // first.
    Tiff tiff = openMemory(file, "rm");
    if (!tiff || TIFFNumberOfStrips(tiff.get()) != 1)
        return false;
    // Points into libtiff's own array, valid while the handle is open and not to be freed here.
    uint64_t* counts = nullptr;
    if (!TIFFGetField(tiff.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        return false;
    std::vector<uint8_t> code(static_cast<size_t>(counts[0]));
    // The raw read skips decoding; a short count is a failure.
    if (TIFFReadRawStrip(tiff.get(), 0, code.data(), tmsize_t(code.size())) != tmsize_t(code.size()))
        return false;
    out.swap(code);
    return true;
}

} // namespace imaging
