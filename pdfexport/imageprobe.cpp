/*
 * Tells a picture's format from its first bytes and gathers its size, resolution, orientation and
 * fitness for embedding from its headers. The probe picks a parser for the format; a parser that
 * fails leaves the format Unknown, which the probe turns into an empty result. JPEG headers go
 * through libjpeg, whose errors jump back into readJpegHeader, while the other formats are read at
 * fixed or computed offsets through Bytes. One TIFF reader serves both TIFF files and the EXIF
 * block of a JPEG. Pictures that may have to be decoded are then checked against what Qt's reader
 * reports.
 */
#include "imageprobe.h"

#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace pdfexport {

namespace {

// Past this many pixels a picture is refused rather than decoded (about 1 GiB as RGBA).
constexpr qint64 kMaxPixels = qint64(1) << 28;

// Random access to bytes, so that one TIFF reader serves TIFF files and EXIF blocks.
class Bytes
{
public:
    virtual ~Bytes() = default;
    // True means that all n bytes were stored at out. After false, out may hold part of them and
    // must not be used.
    virtual bool read(qint64 offset, void* out, qint64 n) = 0;

    bool u8(qint64 offset, uint8_t& v) { return read(offset, &v, 1); }
    // Leaves v as it was when the read fails. The bytes 2A 00 give 42 in little-endian order and
    // 0x2A00 in big-endian order.
    bool u16(qint64 offset, bool bigEndian, uint16_t& v)
    {
        uint8_t b[2];
        if (!read(offset, b, 2))
            return false;
        v = bigEndian ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
        return true;
    }
    bool u32(qint64 offset, bool bigEndian, uint32_t& v)
    {
        uint8_t b[4];
        if (!read(offset, b, 4))
            return false;
        // Each byte is widened before the shift, as a byte promoted to int and shifted by 24 could
        // run into the sign bit.
        v = bigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                      : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
        return true;
    }
};

class MemoryBytes : public Bytes
{
public:
    explicit MemoryBytes(const QByteArray& data)
        : m_data(data)
    {
    }
    bool read(qint64 offset, void* out, qint64 n) override
    {
        // Compares n with what is left after offset instead of adding the two, so a huge offset
        // cannot overflow the sum.
        if (offset < 0 || n < 0 || offset > m_data.size() || n > m_data.size() - offset)
            return false;
        std::memcpy(out, m_data.constData() + offset, size_t(n));
        return true;
    }

private:
    // A reference, not a copy: the array must outlive this reader.
    const QByteArray& m_data;
};

// Seeks before each read, so reads may come in any order, but the device's position is moved. A
// short read counts as a failure.
class DeviceBytes : public Bytes
{
public:
    explicit DeviceBytes(QIODevice& device)
        : m_device(device)
    {
    }
    bool read(qint64 offset, void* out, qint64 n) override
    {
        return offset >= 0 && m_device.seek(offset) && m_device.read(static_cast<char*>(out), n) == n;
    }

private:
    QIODevice& m_device;
};

// Converts a resolution to dots per inch: 100 per centimetre becomes 254. Zero stands for no
// usable resolution.
double perInch(double value, int unit)
{
    // 2: inch, 3: centimetre; anything else carries no size.
    if (value <= 0)
        return 0;
    if (unit == 2)
        return value;
    if (unit == 3)
        return value * 2.54;
    return 0;
}

// The first directory of a TIFF structure (a TIFF file or an EXIF block): size,
// orientation and resolution.
struct TiffFacts
{
    // Set once the whole directory has been read. While it is false the other fields may be half
    // filled, so test it first.
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int orientation = 1;
    double dpiX = 0;
    double dpiY = 0;
};

// Offsets count from the start of the given bytes, so an EXIF block has to be passed without its
// prefix. An entry that cannot be read ends the work with ok still false.
TiffFacts readTiff(Bytes& in)
{
    TiffFacts facts;
    uint8_t order[2];
    uint16_t magic = 0;
    uint32_t ifd = 0;
    if (!in.read(0, order, 2))
        return facts;
    bool big;
    if (order[0] == 'I' && order[1] == 'I')
        big = false;
    else if (order[0] == 'M' && order[1] == 'M')
        big = true;
    else
        return facts;
    // The number 42 is read in the byte order just found, so a wrong order mark shows up here as
    // 0x2A00.
    if (!in.u16(2, big, magic) || magic != 42 || !in.u32(4, big, ifd))
        return facts;
    uint16_t count = 0;
    if (!in.u16(ifd, big, count))
        return facts;

    // A rational takes eight bytes and does not fit in the entry, which holds its offset instead.
    // For example, 720000 over 10000 gives 72; a zero denominator or a failed read gives 0.
    auto rational = [&](uint32_t offset) -> double {
        uint32_t num = 0, den = 0;
        if (!in.u32(offset, big, num) || !in.u32(offset + 4, big, den) || den == 0)
            return 0;
        return double(num) / double(den);
    };
    double xres = 0, yres = 0;
    int unit = 2; // inch when the tag is absent
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each after the 2-byte count: with the directory at 8 they start at
        // 10, 22 and so on. The sum is made in 64 bits so that a large directory offset cannot
        // wrap.
        const qint64 entry = qint64(ifd) + 2 + 12 * qint64(i);
        uint16_t tag = 0, type = 0;
        uint32_t n = 0, value32 = 0;
        if (!in.u16(entry, big, tag) || !in.u16(entry + 2, big, type) || !in.u32(entry + 4, big, n)
            || !in.u32(entry + 8, big, value32))
            return facts;
        // A SHORT fills the first two bytes of the four-byte value field. In big-endian order 00
        // 06 00 00 is 6 as a SHORT but 0x00060000 as a LONG. The result needs no check, as these
        // bytes were just read.
        uint16_t value16 = 0;
        in.u16(entry + 8, big, value16);
        const uint32_t number = type == 3 ? value16 : value32; // SHORT or LONG
        switch (tag) {
        case 256:
            facts.width = number;
            break;
        case 257:
            facts.height = number;
            break;
        case 274:
            facts.orientation = value16;
            break;
        case 282:
            xres = type == 5 ? rational(value32) : 0;
            break;
        case 283:
            yres = type == 5 ? rational(value32) : 0;
            break;
        case 296:
            unit = value16;
            break;
        default:
            break;
        }
    }
    // Converted after the loop because the unit's tag, 296, is numbered above the two resolutions
    // and normally follows them.
    facts.dpiX = perInch(xres, unit);
    facts.dpiY = perInch(yres, unit);
    // A resolution known along one axis alone is dropped, so callers get both values or neither.
    if (facts.dpiX <= 0 || facts.dpiY <= 0)
        facts.dpiX = facts.dpiY = 0;
    facts.ok = true;
    return facts;
}

// libjpeg's input, pulled from the device a little at a time: the headers are all it
// reads, so the picture's data stays on the disk.
struct DeviceSource
{
    jpeg_source_mgr mgr; // first, so that libjpeg's pointer is ours
    QIODevice* device;
    char buffer[16384];
};

// Nothing to prepare: the source starts zeroed, so its empty buffer makes libjpeg call fillSource
// for the first byte.
void startSource(j_decompress_ptr) { }

// Returning TRUE tells libjpeg that there are bytes to go on with; FALSE would ask it to suspend.
boolean fillSource(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<DeviceSource*>(cinfo->src);
    const qint64 n = source->device->read(source->buffer, sizeof source->buffer);
    if (n <= 0) {
        // Cut short: an end marker, so that libjpeg stops with an error of its own.
        static const JOCTET end[] = { 0xFF, JPEG_EOI };
        source->mgr.next_input_byte = end;
        source->mgr.bytes_in_buffer = sizeof end;
        // With warnProbe installed this warning does not return: it jumps back to readJpegHeader,
        // which reports failure.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        return TRUE;
    }
    source->mgr.next_input_byte = reinterpret_cast<const JOCTET*>(source->buffer);
    source->mgr.bytes_in_buffer = size_t(n);
    return TRUE;
}

// Skips within the buffer if it can, otherwise moves the device, so large markers are passed over
// without being read.
void skipSource(j_decompress_ptr cinfo, long count)
{
    auto* source = reinterpret_cast<DeviceSource*>(cinfo->src);
    if (count <= 0)
        return;
    if (size_t(count) <= source->mgr.bytes_in_buffer) {
        source->mgr.next_input_byte += count;
        source->mgr.bytes_in_buffer -= size_t(count);
        return;
    }
    // The device already stands after the buffered bytes, so only the rest is skipped there: 20000
    // with 5000 buffered moves it by 15000.
    const qint64 beyond = count - qint64(source->mgr.bytes_in_buffer);
    source->mgr.bytes_in_buffer = 0;
    // If the seek fails, going to the end makes the next fill find no data and take the cut-short
    // path.
    if (!source->device->seek(source->device->pos() + beyond))
        source->device->seek(source->device->size());
}

void endSource(j_decompress_ptr) { }

// A libjpeg error (or a warning: a damaged header is not worth guessing at) jumps back
// to the call that read the header.
struct ProbeFailure
{
    jpeg_error_mgr mgr; // first, as for the source
    std::jmp_buf jump;
};

// libjpeg requires that its error exit does not return. The jump is valid only while the
// readJpegHeader call that set it is still running.
[[noreturn]] void failProbe(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ProbeFailure*>(cinfo->err)->jump, 1);
}

// Negative levels are warnings and end the probe; trace messages are dropped, so nothing is
// printed.
void warnProbe(j_common_ptr cinfo, int level)
{
    if (level < 0)
        failProbe(cinfo);
}

// Everything libjpeg may leave through longjmp happens here; no object with a destructor
// lives in this frame.
bool readJpegHeader(jpeg_decompress_struct& cinfo, ProbeFailure& failure, DeviceSource& source)
{
    // The first pass gets 0 and goes on; a jump from failProbe arrives here with 1.
    if (setjmp(failure.jump))
        return false;
    // Creating the object clears it except for its error handler and client data, so err must be
    // set before this call and src after it.
    jpeg_create_decompress(&cinfo);
    cinfo.src = &source.mgr;
    // Without this libjpeg would skip the EXIF marker. The limit is above the longest data a
    // marker can hold, so the block is kept whole.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF); // EXIF
    return jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
}

ImageFacts probeJpeg(QIODevice& device)
{
    ImageFacts facts;
    if (!device.seek(0))
        return facts;
    DeviceSource source {};
    source.mgr.init_source = startSource;
    source.mgr.fill_input_buffer = fillSource;
    source.mgr.skip_input_data = skipSource;
    source.mgr.resync_to_restart = jpeg_resync_to_restart;
    source.mgr.term_source = endSource;
    source.device = &device;
    ProbeFailure failure {};
    // Zeroed so that destroying it is harmless even if creation fails before any memory is set up.
    jpeg_decompress_struct cinfo {};
    cinfo.err = jpeg_std_error(&failure.mgr);
    // Replaces two of the handlers that jpeg_std_error has just filled in, so it has to come after
    // that call.
    failure.mgr.error_exit = failProbe;
    failure.mgr.emit_message = warnProbe;
    if (!readJpegHeader(cinfo, failure, source) || cinfo.image_width == 0 || cinfo.image_height == 0) {
        jpeg_destroy_decompress(&cinfo);
        return facts;
    }

    facts.format = ImageFacts::Format::Jpeg;
    facts.size = QSize(int(cinfo.image_width), int(cinfo.image_height));
    const int components = cinfo.num_components;
    facts.jpegComponents = components;
    // Baseline, extended and progressive Huffman pictures; PDF readers do not all
    // decode arithmetic-coded ones (libjpeg refuses lossless and hierarchical ones).
    facts.jpegEmbeddable
        = cinfo.data_precision == 8 && !cinfo.arith_code && (components == 1 || components == 3 || components == 4);
    facts.jpegAdobeCmyk = cinfo.saw_Adobe_marker && components == 4;

    double exifX = 0, exifY = 0;
    int exifOrientation = 1;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        // The length is tested before the prefix is compared, which keeps the comparison inside
        // the data. Other uses of this marker, such as XMP, are passed over; the first EXIF block
        // ends the search.
        if (m->marker != JPEG_APP0 + 1 || m->data_length <= 6 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        // A named variable because MemoryBytes keeps a reference to it. The six prefix bytes are
        // left out, as TIFF offsets count from after them.
        const QByteArray tiff(reinterpret_cast<const char*>(m->data) + 6, int(m->data_length) - 6);
        MemoryBytes bytes(tiff);
        const TiffFacts exif = readTiff(bytes);
        if (exif.ok) {
            exifOrientation = exif.orientation;
            exifX = exif.dpiX;
            exifY = exif.dpiY;
        }
        break;
    }
    // JFIF density units 1: per inch, 2: per centimetre, 0: only an aspect ratio.
    const int units = cinfo.saw_JFIF_marker ? cinfo.density_unit : 0;
    // Adding one turns JFIF's unit into the numbering perInch takes: 1 becomes 2 for inches, 2
    // becomes 3 for centimetres.
    const double jfifX = units == 1 || units == 2 ? perInch(cinfo.X_density, units + 1) : 0;
    const double jfifY = units == 1 || units == 2 ? perInch(cinfo.Y_density, units + 1) : 0;
    // This frees the saved markers too, so everything needed from cinfo has been copied out by
    // now.
    jpeg_destroy_decompress(&cinfo);
    // The JFIF density wins over the EXIF one, provided that it gives both axes.
    if (jfifX > 0 && jfifY > 0) {
        facts.dpiX = jfifX;
        facts.dpiY = jfifY;
    } else if (exifX > 0 && exifY > 0) {
        facts.dpiX = exifX;
        facts.dpiY = exifY;
    }
    facts.orientation = ImageProbe::fromExifOrientation(exifOrientation);
    return facts;
}

// Walks the chunks, each a length, a type, the data and a 4-byte checksum, starting after the
// 8-byte signature. A file that ends before its IEND chunk fails a read and is refused.
ImageFacts probePng(QIODevice& device)
{
    ImageFacts facts;
    DeviceBytes in(device);
    qint64 at = 8;
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colour = 0, interlace = 0;
    bool transparency = false;
    for (int chunk = 0; chunk < 100000; ++chunk) {
        uint32_t length = 0;
        char type[4];
        if (!in.u32(at, true, length) || !in.read(at + 4, type, 4) || length > 0x7FFFFFFF)
            return facts;
        const qint64 data = at + 8;
        // The header chunk must come first. Its data holds the width at 0, the height at 4, the
        // bit depth at 8, the colour type at 9 and interlacing at 12.
        if (chunk == 0) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length < 13 || !in.u32(data, true, width)
                || !in.u32(data + 4, true, height) || !in.u8(data + 8, depth) || !in.u8(data + 9, colour)
                || !in.u8(data + 12, interlace))
                return facts;
        } else if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9) {
            uint32_t x = 0, y = 0;
            uint8_t unit = 0;
            if (in.u32(data, true, x) && in.u32(data + 4, true, y) && in.u8(data + 8, unit) && unit == 1 && x > 0
                && y > 0) {
                // Unit 1 is the metre, and an inch is 0.0254 m: 11811 per metre is about 300 dpi.
                facts.dpiX = x * 0.0254;
                facts.dpiY = y * 0.0254;
            }
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            transparency = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // Only the position is noted. The chunks are pieces of one compressed stream, so their
            // order in the file must be kept.
            facts.pngData.append({ data, qint64(length) });
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        // The 4 is the checksum, which is not verified. A header chunk at 8 with 13 bytes has its
        // data at 16, and the next chunk is at 33.
        at = data + qint64(length) + 4;
    }
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || facts.pngData.isEmpty()
        || at > device.size())
        return {};
    facts.format = ImageFacts::Format::Png;
    facts.size = QSize(int(width), int(height));
    // Colour type 0: grey, any depth; 2: RGB, 8 or 16 bits. Palettes and alpha are
    // decoded instead.
    const bool grey = colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16);
    const bool rgb = colour == 2 && (depth == 8 || depth == 16);
    facts.pngEmbeddable = (grey || rgb) && interlace == 0 && !transparency;
    // Meaningful only for an embeddable picture: palette and alpha pictures get 3 here as well.
    facts.pngComponents = grey ? 1 : 3;
    facts.pngBits = depth;
    return facts;
}

ImageFacts probeBmp(QIODevice& device)
{
    ImageFacts facts;
    DeviceBytes in(device);
    uint32_t header = 0;
    // The size of the information header follows the 14-byte file header and tells the layouts
    // apart: 12 means 16-bit dimensions and no resolution.
    if (!in.u32(14, false, header))
        return facts;
    // 64 bits, so that negating the lowest 32-bit height gives 2147483648, which the range check
    // below then refuses.
    int64_t width = 0, height = 0;
    if (header == 12) {
        uint16_t w = 0, h = 0;
        if (!in.u16(18, false, w) || !in.u16(20, false, h))
            return facts;
        width = w;
        height = h;
    } else if (header >= 40) {
        uint32_t w = 0, h = 0, x = 0, y = 0;
        if (!in.u32(18, false, w) || !in.u32(22, false, h) || !in.u32(38, false, x) || !in.u32(42, false, y))
            return facts;
        width = int32_t(w);
        height = int32_t(h);
        if (height < 0)
            height = -height; // stored top-down
        // Dots per metre, read as signed so that negative values count as missing: 3780 gives
        // about 96 dpi.
        if (int32_t(x) > 0 && int32_t(y) > 0) {
            facts.dpiX = int32_t(x) * 0.0254;
            facts.dpiY = int32_t(y) * 0.0254;
        }
    } else {
        return facts;
    }
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return {};
    facts.format = ImageFacts::Format::Bmp;
    facts.size = QSize(int(width), int(height));
    return facts;
}

// Sets no embeddable flag, so the probe goes on to ask Qt whether it can decode the picture.
ImageFacts probeTiff(QIODevice& device)
{
    ImageFacts facts;
    DeviceBytes in(device);
    const TiffFacts tiff = readTiff(in);
    if (!tiff.ok || tiff.width == 0 || tiff.height == 0 || tiff.width > INT32_MAX || tiff.height > INT32_MAX)
        return facts;
    facts.format = ImageFacts::Format::Tiff;
    facts.size = QSize(int(tiff.width), int(tiff.height));
    facts.dpiX = tiff.dpiX;
    facts.dpiY = tiff.dpiY;
    facts.orientation = ImageProbe::fromExifOrientation(tiff.orientation);
    return facts;
}

} // namespace

// The signature is peeked at the device's current position, while the parsers use offsets from the
// start, so the device must stand at 0.
ImageFacts ImageProbe::probe(QIODevice& device)
{
    // Told apart by their first bytes, not by the file name.
    const QByteArray head = device.peek(8);
    ImageFacts facts;
    // The TIFF marks are given with their length because they contain a zero byte, at which a
    // plain C string would end.
    if (head.startsWith("\xFF\xD8"))
        facts = probeJpeg(device);
    else if (head.startsWith("\x89PNG\r\n\x1A\n"))
        facts = probePng(device);
    else if (head.startsWith("BM"))
        facts = probeBmp(device);
    else if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        facts = probeTiff(device);
    // Multiplied in 64 bits, as the product of two int sizes can overflow. Exactly 16384 by 16384
    // is still accepted.
    if (facts.format == ImageFacts::Format::Unknown
        || qint64(facts.size.width()) * qint64(facts.size.height()) > kMaxPixels)
        return {};
    // CMYK pictures go in as they are only into a plain PDF: a PDF/A file's colours are sRGB.
    const bool mayDecode = !facts.pngEmbeddable && !(facts.jpegEmbeddable && facts.jpegComponents != 4);
    // A four-component JPEG that can be embedded comes here too, since it may go either way. For
    // pictures that are certain to be embedded, pixelFormat stays invalid.
    if (mayDecode) {
        // Decoded and stored again: Qt must be able to read it (TIFF needs its plugin).
        device.seek(0);
        // The parser has moved the device, hence the seek back to the start before Qt reads it.
        QImageReader reader(&device);
        reader.setAutoTransform(false);
        facts.pixelFormat = reader.imageFormat();
        // A different size means that Qt does not see the picture the headers described, so its
        // answer cannot be used.
        if (facts.pixelFormat == QImage::Format_Invalid || reader.size() != facts.size) {
            if (!facts.jpegEmbeddable)
                return {};
            facts.pixelFormat = QImage::Format_Invalid; // as it is, or not at all
        }
    }
    facts.fileSize = device.size();
    return facts;
}

// A file that cannot be opened gives the same Unknown result as one that is not a picture.
ImageFacts ImageProbe::probeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return probe(file);
}

// Values 5 to 8 swap width and height when applied, while the size in ImageFacts stays as stored.
// Value 1 and anything out of range mean no change.
QImageIOHandler::Transformations ImageProbe::fromExifOrientation(int value)
{
    switch (value) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    // Flipped top to bottom, then turned clockwise, a pixel at (x, y) ends up at (y, x).
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

} // namespace pdfexport
