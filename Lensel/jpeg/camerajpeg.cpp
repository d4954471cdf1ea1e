#include "camerajpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace lensel {

namespace {

// Larger pictures than this are not decoded: no real camera sends them.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// libjpeg's errors jump back to the decode; its warnings are judged as they come.
struct Judge
{
    jpeg_error_mgr mgr; // first, so that libjpeg's pointer is ours
    std::jmp_buf jump;
    bool damaged;
    // Restart markers behind the decoder when it last reported stray bytes.
    long markersReported;
};

[[noreturn]] void fail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Judge*>(cinfo->err)->jump, 1);
}

// The restart markers the decoder has passed, when it reports stray bytes before restart
// marker RSTm: only the marker's number modulo 8 is told, and the MCU row being decoded
// bounds how many there can be.
long markersPassed(const jpeg_decompress_struct& cinfo, int m, long before)
{
    const long perInterval = long(cinfo.restart_interval);
    if (perInterval <= 0)
        return -1; // no restart markers in this scan
    // The marker ends an interval that began before the next MCU, which is in this row.
    const long mcusBy = (long(cinfo.input_iMCU_row) + 1) * long(cinfo.MCUs_per_row);
    long index = (mcusBy - 1) / perInterval - 1; // the latest marker it can be
    index -= ((index - m) % 8 + 8) % 8;
    return index >= before ? index + 1 : -1;
}

// How many stray bytes a report may hold: libjpeg adds up the bytes it skips over several
// markers (where its reading ahead had already found the marker it says nothing), so the
// allowance grows with the markers passed since its last report.
bool strayBytesPass(const jpeg_decompress_struct& cinfo, Judge& j)
{
    const long count = j.mgr.msg_parm.i[0];
    const int marker = j.mgr.msg_parm.i[1];
    if (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7) {
        const long passed = markersPassed(cinfo, marker - JPEG_RST0, j.markersReported);
        if (passed < 0)
            return false;
        const long allowed = long(CameraJpeg::strayBytesBeforeRestart) * (passed - j.markersReported);
        j.markersReported = passed;
        return count <= allowed;
    }
    // Before the end marker (or one in the header): a webcam's padding, and what the
    // decoder skipped unreported before the restart markers since its last report.
    long markers = 0;
    if (cinfo.restart_interval > 0) {
        const long mcus = long(cinfo.MCUs_per_row) * long(cinfo.MCU_rows_in_scan);
        markers = (mcus + long(cinfo.restart_interval) - 1) / long(cinfo.restart_interval) - 1;
    }
    const long unreported = std::max(0L, markers - j.markersReported);
    return count <= long(CameraJpeg::strayBytesAllowed) + long(CameraJpeg::strayBytesBeforeRestart) * unreported;
}

// Warnings about the file's metadata leave the picture whole; a few stray bytes before a
// marker too: libjpeg has decoded every block of the interval before it skips them. Data
// lost in an interval shows otherwise: the decoder meets the marker early ("premature
// end of data segment"), the marker is not the one due (a resync), or more bytes are left
// over than an encoder pads with; all damage.
bool harmless(const jpeg_decompress_struct& cinfo, Judge& j)
{
    switch (j.mgr.msg_code) {
    case JWRN_EXTRANEOUS_DATA:
        return strayBytesPass(cinfo, j);
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
        return true;
    default:
        return false;
    }
}

void judge(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    auto* j = reinterpret_cast<Judge*>(cinfo->err);
    if (cinfo->is_decompressor && !harmless(*reinterpret_cast<j_decompress_ptr>(cinfo), *j)) {
        j->damaged = true;
        std::longjmp(j->jump, 1); // the rest of a damaged frame is not worth decoding
    }
}

void quiet(j_common_ptr) { }

// Everything libjpeg may leave through longjmp happens here; no object with a destructor
// lives in this frame.
bool decompress(jpeg_decompress_struct& cinfo, Judge& judgeMgr, const uint8_t* data, size_t size, int width, int height,
                uint8_t* out, size_t stride)
{
    if (setjmp(judgeMgr.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (cinfo.image_width != JDIMENSION(width) || cinfo.image_height != JDIMENSION(height))
        return false;
    cinfo.out_color_space = JCS_EXT_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != JDIMENSION(width) || cinfo.output_height != JDIMENSION(height)
        || cinfo.output_components != 3)
        return false;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = out + size_t(first + i) * stride;
        if (jpeg_read_scanlines(&cinfo, rows, n) == 0)
            return false; // no more rows: the lower part of the picture is missing
    }
    jpeg_finish_decompress(&cinfo);
    return !judgeMgr.damaged;
}

} // namespace

bool CameraJpeg::decode(const uint8_t* data, size_t size, int width, int height, uint8_t* out, size_t stride)
{
    if (!data || size < 4 || !out || width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels
        || stride < size_t(width) * 3 || size > 0xFFFFFFFFu)
        return false;
    jpeg_decompress_struct cinfo {};
    Judge j {};
    cinfo.err = jpeg_std_error(&j.mgr);
    j.mgr.error_exit = fail;
    j.mgr.emit_message = judge;
    j.mgr.output_message = quiet;
    const bool whole = decompress(cinfo, j, data, size, width, height, out, stride);
    jpeg_destroy_decompress(&cinfo);
    return whole;
}

} // namespace lensel
