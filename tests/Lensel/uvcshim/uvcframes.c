/* The pictures a camera sends: the page the test put in front of it (a JPEG file),
 * brought to the streaming size and sent as MJPEG (JPEG, 4:2:2, quality 85, as UVC
 * cameras send; on request with a restart marker after every MCU row, as many UVC
 * encoders make them) or YUYV (BT.601, video range). Made once per page and size. */
#include "uvcshim.h"

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <stdio.h>
/* jpeglib.h needs FILE and size_t first. */
#include <jpeglib.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* A few bytes of file identity: a page replaced by a new file is read again. */
static long long stamp_of(const struct stat* st)
{
    return (long long)st->st_ino * 1000003LL + (long long)st->st_size * 7919LL + (long long)st->st_mtim.tv_sec * 31LL
        + st->st_mtim.tv_nsec;
}

static void forget_frame(struct uvc_frames* f)
{
    free(f->bytes);
    free(f->scaled);
    f->scaled = NULL;
    f->bytes = NULL;
    f->length = 0;
    f->width = f->height = 0;
}

/* Reads the page when it changed; without one, the camera films mid grey. */
static void read_page(struct uvc_frames* f)
{
    struct stat st;
    const long long stamp = stat(f->page, &st) == 0 ? stamp_of(&st) : 0;
    if (f->rgb && stamp == f->page_stamp)
        return;
    free(f->rgb);
    f->rgb = NULL;
    forget_frame(f);
    f->page_stamp = stamp;
    unsigned char* jpeg = NULL;
    long size = 0;
    FILE* in = stamp ? fopen(f->page, "rb") : NULL;
    if (in && fseek(in, 0, SEEK_END) == 0 && (size = ftell(in)) > 0 && fseek(in, 0, SEEK_SET) == 0) {
        jpeg = malloc((size_t)size);
        if (jpeg && fread(jpeg, 1, (size_t)size, in) != (size_t)size) {
            free(jpeg);
            jpeg = NULL;
        }
    }
    if (in)
        fclose(in);
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    tjhandle tj = jpeg ? tjInitDecompress() : NULL;
    if (tj && tjDecompressHeader3(tj, jpeg, (unsigned long)size, &width, &height, &subsamp, &colorspace) == 0
        && width > 0 && height > 0 && (f->rgb = malloc((size_t)width * height * 3))
        && tjDecompress2(tj, jpeg, (unsigned long)size, f->rgb, width, 0, height, TJPF_RGB, 0) == 0) {
        f->rgb_width = (unsigned)width;
        f->rgb_height = (unsigned)height;
    } else {
        free(f->rgb);
        f->rgb = malloc(3);
        memset(f->rgb, 128, 3);
        f->rgb_width = f->rgb_height = 1;
    }
    if (tj)
        tjDestroy(tj);
    free(jpeg);
}

/* Bilinear: the page as the sensor would see it at this size. */
static void scale(const struct uvc_frames* f, unsigned width, unsigned height, unsigned char* out)
{
    const unsigned sw = f->rgb_width, sh = f->rgb_height;
    for (unsigned y = 0; y < height; ++y) {
        const double sy = ((double)y + 0.5) * sh / height - 0.5;
        const unsigned y0 = sy <= 0 ? 0 : (unsigned)sy;
        const unsigned y1 = y0 + 1 < sh ? y0 + 1 : y0;
        const double fy = sy <= 0 ? 0 : sy - y0;
        for (unsigned x = 0; x < width; ++x) {
            const double sx = ((double)x + 0.5) * sw / width - 0.5;
            const unsigned x0 = sx <= 0 ? 0 : (unsigned)sx;
            const unsigned x1 = x0 + 1 < sw ? x0 + 1 : x0;
            const double fx = sx <= 0 ? 0 : sx - x0;
            for (int c = 0; c < 3; ++c) {
                const double a = f->rgb[((size_t)y0 * sw + x0) * 3 + c], b = f->rgb[((size_t)y0 * sw + x1) * 3 + c];
                const double d = f->rgb[((size_t)y1 * sw + x0) * 3 + c], e = f->rgb[((size_t)y1 * sw + x1) * 3 + c];
                const double v = (a * (1 - fx) + b * fx) * (1 - fy) + (d * (1 - fx) + e * fx) * fy;
                out[((size_t)y * width + x) * 3 + c] = (unsigned char)(v + 0.5);
            }
        }
    }
}

static unsigned char clamp(double v)
{
    return v < 0 ? 0 : v > 255 ? 255 : (unsigned char)(v + 0.5);
}

/* BT.601, video range: Y 16..235, Cb and Cr around 128, one pair of pixels in four bytes. */
static void to_yuyv(const unsigned char* rgb, unsigned width, unsigned height, unsigned char* out)
{
    for (size_t i = 0; i < (size_t)width * height; i += 2) {
        double y[2], cb = 0, cr = 0;
        for (int k = 0; k < 2; ++k) {
            const double r = rgb[(i + k) * 3], g = rgb[(i + k) * 3 + 1], b = rgb[(i + k) * 3 + 2];
            y[k] = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
            cb += (128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255) / 2;
            cr += (128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255) / 2;
        }
        out[i * 2] = clamp(y[0]);
        out[i * 2 + 1] = clamp(cb);
        out[i * 2 + 2] = clamp(y[1]);
        out[i * 2 + 3] = clamp(cr);
    }
}

size_t uvc_frame_capacity(uint32_t fourcc, unsigned width, unsigned height)
{
    /* YUYV: exactly the picture; MJPEG: what UVC cameras announce, two bytes a pixel. */
    (void)fourcc;
    return (size_t)width * height * 2;
}

/* libjpeg, which turbojpeg's API does not reach for restart markers. A failure of the
 * encoder ends the program: a test camera that cannot film is a broken test. */
static unsigned char* jpeg_with_restarts(const unsigned char* rgb, unsigned width, unsigned height, size_t* length)
{
    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = NULL;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    cinfo.comp_info[0].h_samp_factor = 2; /* 4:2:2 */
    cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        JSAMPROW row = (JSAMPROW)(rgb + (size_t)cinfo.next_scanline * width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    unsigned char* bytes = malloc(size);
    if (bytes) {
        memcpy(bytes, out, size);
        *length = size;
    }
    free(out);
    return bytes;
}

/* The picture as the camera sends it in that format; null when it cannot be made. */
static unsigned char* encode(const unsigned char* rgb, uint32_t fourcc, unsigned width, unsigned height, int restarts,
                             size_t* length)
{
    if (fourcc == V4L2_PIX_FMT_YUYV) {
        *length = (size_t)width * height * 2;
        unsigned char* bytes = malloc(*length);
        if (bytes)
            to_yuyv(rgb, width, height, bytes);
        return bytes;
    }
    if (restarts)
        return jpeg_with_restarts(rgb, width, height, length);
    unsigned char* bytes = NULL;
    tjhandle tj = tjInitCompress();
    unsigned char* out = NULL;
    unsigned long size = 0;
    if (tj && tjCompress2(tj, rgb, (int)width, 0, (int)height, TJPF_RGB, &out, &size, TJSAMP_422, 85, 0) == 0) {
        bytes = malloc(size);
        if (bytes) {
            memcpy(bytes, out, size);
            *length = size;
        }
    }
    tjFree(out);
    if (tj)
        tjDestroy(tj);
    return bytes;
}

int uvc_frame(struct uvc_frames* f, uint32_t fourcc, unsigned width, unsigned height, int restarts,
              const unsigned char** bytes, size_t* length)
{
    read_page(f);
    restarts = restarts && fourcc != V4L2_PIX_FMT_YUYV;
    if (!f->bytes || f->fourcc != fourcc || f->width != width || f->height != height || f->restarts != restarts) {
        forget_frame(f);
        f->scaled = malloc((size_t)width * height * 3);
        if (!f->scaled)
            return -1;
        scale(f, width, height, f->scaled);
        f->bytes = encode(f->scaled, fourcc, width, height, restarts, &f->length);
        if (!f->bytes)
            return -1;
        f->fourcc = fourcc;
        f->width = width;
        f->height = height;
        f->restarts = restarts;
    }
    *bytes = f->bytes;
    *length = f->length;
    return 0;
}

int uvc_dimmed(struct uvc_frames* f, double level, const unsigned char** bytes, size_t* length)
{
    const size_t n = (size_t)f->width * f->height * 3;
    unsigned char* dark = f->scaled ? malloc(n) : NULL;
    if (!dark)
        return -1;
    for (size_t i = 0; i < n; ++i)
        dark[i] = (unsigned char)(f->scaled[i] * level + 0.5);
    free(f->dimmed);
    f->dimmed = encode(dark, f->fourcc, f->width, f->height, f->restarts, &f->dimmed_length);
    free(dark);
    if (!f->dimmed)
        return -1;
    *bytes = f->dimmed;
    *length = f->dimmed_length;
    return 0;
}

static unsigned char* scratch(struct uvc_frames* f, size_t size)
{
    if (f->scratch_size < size) {
        unsigned char* grown = realloc(f->scratch, size);
        if (!grown)
            return NULL;
        f->scratch = grown;
        f->scratch_size = size;
    }
    return f->scratch;
}

void uvc_damage(struct uvc_frames* f, const unsigned char** bytes, size_t* length)
{
    /* As USB loses data on a busy bus: a stretch from the middle goes, the end stays. */
    const size_t lost = *length > 4 * 3072 ? 3072 : *length / 4;
    const size_t keep = *length / 2;
    unsigned char* copy = scratch(f, *length);
    if (!copy)
        return;
    memcpy(copy, *bytes, keep);
    memcpy(copy + keep, *bytes + keep + lost, *length - keep - lost);
    *bytes = copy;
    *length -= lost;
}

void uvc_stray(struct uvc_frames* f, unsigned n, const unsigned char** bytes, size_t* length)
{
    const unsigned char* in = *bytes;
    const size_t size = *length;
    /* The scan starts after the start-of-scan segment; the header is walked by lengths. */
    size_t scan = 2;
    while (scan + 3 < size && in[scan] == 0xFF) {
        const unsigned char code = in[scan + 1];
        scan += 2 + ((size_t)in[scan + 2] << 8 | in[scan + 3]);
        if (code == 0xDA)
            break;
    }
    size_t markers = 0;
    for (size_t i = scan; i + 1 < size; ++i)
        markers += in[i] == 0xFF && in[i + 1] >= 0xD0 && in[i + 1] <= 0xD7;
    unsigned char* out = scratch(f, size + markers * n);
    if (!out || scan >= size)
        return;
    memcpy(out, in, scan);
    size_t o = scan;
    for (size_t i = scan; i < size; ++i) {
        if (in[i] == 0xFF && i + 1 < size && in[i + 1] >= 0xD0 && in[i + 1] <= 0xD7) {
            for (unsigned k = 0; k < n; ++k)
                out[o++] = (unsigned char)(0x5A ^ (k * 0x33)); /* never 0xFF: no marker of their own */
        }
        out[o++] = in[i];
    }
    *bytes = out;
    *length = o;
}
