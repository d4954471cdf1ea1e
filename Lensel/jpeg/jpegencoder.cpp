#include "jpegencoder.h"

#include <csetjmp>
#include <cstdio>
#include <exception>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace lensel {

namespace {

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
                  JDIMENSION height, int restartRows, bool grey)
{
    if (setjmp(failure.jump))
        return false;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &sink.mgr;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_RGB;
    jpeg_set_defaults(&cinfo);
    // As TurboJPEG's 4:2:0 fast-DCT encoding, which the stills used before.
    jpeg_set_colorspace(&cinfo, grey ? JCS_GRAYSCALE : JCS_YCbCr);
    jpeg_set_quality(&cinfo, JpegEncoder::quality, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    cinfo.comp_info[0].h_samp_factor = grey ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = grey ? 1 : 2;
    for (int c = 1; c < cinfo.num_components; ++c) {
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

bool JpegEncoder::encode(const cv::Mat& rgb, std::vector<unsigned char>& bytes, int restartRows)
{
    if (rgb.empty() || (rgb.type() != CV_8UC3 && rgb.type() != CV_8UC1))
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
    const bool ok = compressJpeg(cinfo, failure, sink, rows.data(), JDIMENSION(rgb.cols), JDIMENSION(rgb.rows),
                                 restartRows, rgb.type() == CV_8UC1);
    jpeg_destroy_compress(&cinfo);
    if (ok)
        bytes.swap(out);
    return ok;
}

} // namespace lensel
