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
};

[[noreturn]] void fail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Judge*>(cinfo->err)->jump, 1);
}

// Warnings about the file's metadata leave the picture whole; a few stray bytes before
// the end marker too: every block was decoded before them.
bool harmless(const jpeg_error_mgr& err)
{
    switch (err.msg_code) {
    case JWRN_EXTRANEOUS_DATA:
        return err.msg_parm.i[1] == JPEG_EOI && unsigned(err.msg_parm.i[0]) <= CameraJpeg::strayBytesAllowed;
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
    if (!harmless(j->mgr)) {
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
        jpeg_read_scanlines(&cinfo, rows, n);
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
