/* The V4L2 requests on an emulated node, answered as uvcvideo answers them: one handle
 * at a time holds the streaming privileges (S_FMT, REQBUFS; the others get EBUSY),
 * S_FMT chooses the nearest size the format lists, buffers are memory-mapped and
 * dequeued without blocking (EAGAIN), and a camera that is gone fails every request
 * with ENODEV. Everything here runs under the shim's one lock. */
#include "uvcshim.h"

#include <errno.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* Plays the driver's side of video capture without a thread: a frame is made only when a program
   dequeues, and the clock decides whether one is due. uvc_ioctl sorts requests by node and hands
   them on, while uvc_poll_events and dequeue ask the same frame_due and so agree on readiness. The
   usual path is S_FMT, REQBUFS, QBUF, STREAMON, then DQBUF and QBUF in turn. Format, buffers,
   queue and frame count live in the camera, which its handles share, and c->owner says which
   handle may change them. */
#define UVC_BUSY_ELSEWHERE ((const struct uvc_handle*)1)

/* Gives 0 while plugged in, 1 while bad buffers are still owed, and 2 once the node is gone. The
   number in the unplug file is read once, when the file is first seen: 3 during a stream lets
   dequeue_bad hand back three buffers before the answer turns to 2, and without a stream it is 2
   at once. Removing the file plugs the camera in again. */
int uvc_unplug_state(struct uvc_camera* c)
{
    if (!uvc_control_exists(c, "unplug")) {
        c->unplugging = 0;
        return 0;
    }
    if (!c->unplugging) {
        /* As uvcvideo: the queue is cancelled (its buffers come back bad, and so does
         * each buffer queued after), then the node is unregistered. */
        c->unplugging = 1;
        c->errors_left = c->streaming ? uvc_control_number(c, "unplug", 0, 10000, 0) : 0;
    }
    return c->errors_left > 0 ? 1 : 2;
}

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static const struct uvc_format* current_format(const struct uvc_camera* c)
{
    return &c->formats[c->format];
}

static const struct uvc_size* current_size(const struct uvc_camera* c)
{
    return &current_format(c)->sizes[c->size];
}

/* Nanoseconds between frames: the longer of the granted interval and the one the dim file asks
   for. At 15 frames a second the interval is 100/1500 s, so 66666666 ns; a dim of 5 gives
   200000000 and wins, a dim of 30 changes nothing. Values below 0.05 count as no dimming, which
   also rules out a division by zero. */
static long long period_ns(const struct uvc_camera* c)
{
    const struct uvc_size* s = current_size(c);
    const long long granted = 1000000000LL * s->num[c->rate] / s->den[c->rate];
    /* In dim light a camera exposes longer than its interval and sends more slowly. */
    char path[600];
    uvc_control_path(c, "dim", path, sizeof path);
    FILE* in = fopen(path, "re");
    double fps = 0;
    if (in) {
        if (fscanf(in, "%lf", &fps) != 1)
            fps = 0;
        fclose(in);
    }
    const long long dim = fps >= 0.05 ? (long long)(1e9 / fps) : 0;
    return dim > granted ? dim : granted;
}

static void fill_name(uint8_t* field, size_t size, const char* text)
{
    size_t n = strlen(text);
    if (n > size - 1)
        n = size - 1;
    memset(field, 0, size);
    memcpy(field, text, n);
}

/* -- privileges: the first handle that sets the format or asks for buffers -------------- */

static int acquire(struct uvc_handle* h)
{
    struct uvc_camera* c = h->camera;
    /* The marker is an address that equals no handle and is only compared, not dereferenced, so a
       busy camera refuses every handle. The holder itself may ask again, which lets S_FMT, S_PARM
       and REQBUFS each call this. */
    const struct uvc_handle* holder = c->busy ? UVC_BUSY_ELSEWHERE : c->owner;
    if (holder && holder != h)
        return -EBUSY;
    c->owner = h;
    return 0;
}

static int privileged(const struct uvc_handle* h)
{
    return !h->camera->busy && h->camera->owner == h;
}

/* -- formats ----------------------------------------------------------------------------- */

static int find_format(const struct uvc_camera* c, uint32_t fourcc)
{
    for (unsigned i = 0; i < c->nformats; ++i) {
        if (c->formats[i].fourcc == fourcc)
            return (int)i;
    }
    return -1;
}

/* The frame uvcvideo picks for a size it may not have: the least area that is in one
 * and not the other. */
static unsigned nearest_size(const struct uvc_format* f, unsigned width, unsigned height)
{
    /* d is both areas less twice their overlap. For 1280x720 asked of 1920x1080 and 640x480, the
       first gives 2073600 + 921600 - 2 * 921600 = 1152000 and the second 307200 + 921600 - 2 *
       307200 = 614400, so 640x480 is chosen. Only a smaller d replaces the best, so of equals the
       first listed stays. */
    unsigned best = 0;
    unsigned long long best_d = ~0ULL;
    for (unsigned i = 0; i < f->nsizes; ++i) {
        const unsigned long long w = f->sizes[i].width, h = f->sizes[i].height;
        const unsigned long long common = (w < width ? w : width) * (unsigned long long)(h < height ? h : height);
        const unsigned long long d = w * h + (unsigned long long)width * height - 2 * common;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

static void describe(const struct uvc_camera* c, unsigned format, unsigned size, struct v4l2_pix_format* pix)
{
    const struct uvc_format* f = &c->formats[format];
    const struct uvc_size* s = &f->sizes[size];
    memset(pix, 0, sizeof *pix);
    pix->width = s->width;
    pix->height = s->height;
    pix->pixelformat = f->fourcc;
    pix->field = V4L2_FIELD_NONE;
    pix->bytesperline = f->fourcc == V4L2_PIX_FMT_YUYV ? s->width * 2 : 0;
    pix->sizeimage = (uint32_t)uvc_frame_capacity(f->fourcc, s->width, s->height);
    pix->colorspace = V4L2_COLORSPACE_SRGB;
    pix->priv = V4L2_PIX_FMT_PRIV_MAGIC;
}

/* Rewrites the caller's format to the one that would be set and returns its indexes, leaving the
   camera as it is: TRY_FMT stops there, S_FMT goes on to store them. On -EINVAL the indexes are
   not written. */
static int try_format(const struct uvc_camera* c, struct v4l2_format* fmt, unsigned* format, unsigned* size)
{
    if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return -EINVAL;
    const int found = find_format(c, fmt->fmt.pix.pixelformat);
    *format = found < 0 ? 0 : (unsigned)found; /* an unknown format becomes the first */
    *size = nearest_size(&c->formats[*format], fmt->fmt.pix.width, fmt->fmt.pix.height);
    describe(c, *format, *size, &fmt->fmt.pix);
    return 0;
}

/* -- buffers ------------------------------------------------------------------------------ */

static void free_buffers(struct uvc_camera* c)
{
    /* The length comes from nbuffers and buffer_size, so the unmapping has to happen before either
       changes. The tests for NULL and -1 let allocate_buffers call this halfway through a failed
       allocation. */
    if (c->map)
        munmap(c->map, c->nbuffers * c->buffer_size);
    if (c->memfd >= 0)
        close(c->memfd); /* the program's own mappings keep their pages */
    c->map = NULL;
    c->memfd = -1;
    c->nbuffers = 0;
    c->nqueued = 0;
}

static int allocate_buffers(struct uvc_camera* c, unsigned count)
{
    const long page = sysconf(_SC_PAGESIZE);
    const size_t capacity
        = uvc_frame_capacity(current_format(c)->fourcc, current_size(c)->width, current_size(c)->height);
    /* Rounded up to whole pages, since a buffer's place in the file is also its mmap offset and
       must fall on a page: with 4096-byte pages a capacity of 10000 becomes 12288. */
    c->buffer_size = (capacity + (size_t)page - 1) / (size_t)page * (size_t)page;
    c->memfd = memfd_create("uvcshim-buffers", MFD_CLOEXEC);
    if (c->memfd < 0 || ftruncate(c->memfd, (off_t)(count * c->buffer_size)) != 0) {
        free_buffers(c);
        return -ENOMEM;
    }
    c->map = mmap(NULL, count * c->buffer_size, PROT_READ | PROT_WRITE, MAP_SHARED, c->memfd, 0);
    if (c->map == MAP_FAILED) {
        c->map = NULL;
        free_buffers(c);
        return -ENOMEM;
    }
    c->nbuffers = count;
    return 0;
}

static int request_buffers(struct uvc_handle* h, struct v4l2_requestbuffers* req)
{
    struct uvc_camera* c = h->camera;
    if (req->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req->memory != V4L2_MEMORY_MMAP)
        return -EINVAL; /* user pointers and DMA buffers are not emulated */
    const int rc = acquire(h);
    if (rc)
        return rc;
    if (c->streaming)
        return -EBUSY;
    free_buffers(c);
    req->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
    if (req->count == 0) {
        c->owner = NULL; /* no buffers: the privileges go too */
        return 0;
    }
    /* The count granted may differ from the one asked and is written back: 1 becomes 2, and
       anything above UVC_MAX_BUFFERS is cut to it. */
    const unsigned count = req->count < 2 ? 2 : req->count > UVC_MAX_BUFFERS ? UVC_MAX_BUFFERS : req->count;
    const int made = allocate_buffers(c, count);
    if (made)
        return made;
    req->count = count;
    return 0;
}

static int is_queued(const struct uvc_camera* c, int index)
{
    for (unsigned i = 0; i < c->nqueued; ++i) {
        if (c->queued[i] == index)
            return 1;
    }
    return 0;
}

/* Fills in what follows from the index and the queue; bytesused, timestamp and sequence are left
   alone. The length is the frame's capacity, while the offset goes in steps of the page-rounded
   buffer_size, the same steps uvc_mapping checks. */
static void describe_buffer(const struct uvc_camera* c, unsigned index, struct v4l2_buffer* buf)
{
    buf->length
        = (uint32_t)uvc_frame_capacity(current_format(c)->fourcc, current_size(c)->width, current_size(c)->height);
    buf->m.offset = (uint32_t)(index * c->buffer_size);
    buf->field = V4L2_FIELD_NONE;
    buf->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
    if (is_queued(c, (int)index))
        buf->flags |= V4L2_BUF_FLAG_QUEUED;
}

/* The result is 0 or -EINVAL, not an index. With no buffers allocated every index is refused. */
static int buffer_index(const struct uvc_camera* c, const struct v4l2_buffer* buf)
{
    if (buf->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buf->memory != V4L2_MEMORY_MMAP || buf->index >= c->nbuffers)
        return -EINVAL;
    return 0;
}

/* -- frames -------------------------------------------------------------------------------- */

/* Frame periods since the start; the camera films on whether or not buffers wait. */
static long long periods(const struct uvc_camera* c)
{
    const long long started = (long long)c->started.tv_sec * 1000000000LL + c->started.tv_nsec;
    return (now_ns() - started) / period_ns(c);
}

static int frame_due(const struct uvc_camera* c, int* wait_ms)
{
    if (!c->streaming || c->nqueued == 0 || uvc_control_exists(c, "stall")) {
        if (*wait_ms < 0 || *wait_ms > 10)
            *wait_ms = 10; /* looked at again: the test may lift the stall */
        return 0;
    }
    if (periods(c) > c->delivered)
        return 1;
    const long long started = (long long)c->started.tv_sec * 1000000000LL + c->started.tv_nsec;
    const long long due = started + (c->delivered + 1) * period_ns(c);
    /* The division drops part of a millisecond and the 1 added makes up for it, so the sleeper
       does not wake before the frame is due: 5.4 ms left become 6. A negative wait_ms means no
       limit yet; a limit already there is replaced only when ms is smaller. */
    const int ms = (int)((due - now_ns()) / 1000000) + 1;
    if (*wait_ms < 0 || ms < *wait_ms)
        *wait_ms = ms < 1 ? 1 : ms;
    return 0;
}

static int damaged(const struct uvc_camera* c, unsigned long long n)
{
    /* As the virtual cameras' damage=: spread evenly, P of every 100. */
    const unsigned long long p = (unsigned long long)uvc_control_number(c, "damage", 0, 100, 0);
    /* A frame is damaged when n * p / 100 steps to a new whole number. With p = 30 that happens at
       n = 4 (120 / 100 is 1, 90 / 100 is 0), then at 7 and 10: three in ten. n has to start at 1,
       as n - 1 would wrap at 0. */
    return p > 0 && n * p / 100 != (n - 1) * p / 100;
}

/* Unplugged: a queued buffer comes back at once, marked bad and empty. */
static int dequeue_bad(struct uvc_camera* c, struct v4l2_buffer* buf)
{
    if (c->nqueued == 0)
        return -EAGAIN;
    const int index = c->queued[0];
    memmove(c->queued, c->queued + 1, (c->nqueued - 1) * sizeof c->queued[0]);
    --c->nqueued;
    /* The last buffer owed brings this to 0; from then on uvc_unplug_state answers 2 and requests
       get -ENODEV. */
    --c->errors_left;
    memset(buf, 0, sizeof *buf);
    buf->index = (uint32_t)index;
    buf->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf->memory = V4L2_MEMORY_MMAP;
    describe_buffer(c, (unsigned)index, buf);
    buf->flags = (buf->flags | V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_ERROR) & ~(uint32_t)V4L2_BUF_FLAG_QUEUED;
    return 0;
}

static int dequeue(struct uvc_handle* h, struct v4l2_buffer* buf)
{
    struct uvc_camera* c = h->camera;
    if (!c->streaming)
        return -EINVAL;
    /* Checked before frame_due, so the buffers of an unplugged camera come back without waiting
       for a period, even during a stall. */
    if (uvc_unplug_state(c) == 1)
        return dequeue_bad(c, buf);
    int wait = -1;
    if (!frame_due(c, &wait))
        return -EAGAIN;
    const int index = c->queued[0];
    memmove(c->queued, c->queued + 1, (c->nqueued - 1) * sizeof c->queued[0]);
    --c->nqueued;
    /* Jumps to the current period instead of adding one. A program that took frame 3 and comes
       back in period 7 gets sequence 7, and frames 4 to 6 are lost to it. */
    c->delivered = periods(c);

    const struct uvc_size* s = current_size(c);
    const uint32_t fourcc = current_format(c)->fourcc;
    const unsigned char* bytes = NULL;
    size_t length = 0;
    uint32_t flags = 0;
    const int stray = fourcc == V4L2_PIX_FMT_YUYV ? 0 : uvc_control_number(c, "stray", 0, 64, 0);
    /* The branches exclude each other: a frame that could not be made is only flagged, and a
       damaged one is not passed to uvc_stray as well. sent goes up only for compressed frames that
       were made, so the damage pattern counts those alone. */
    if (uvc_frame(&c->frames, fourcc, s->width, s->height, stray > 0, &bytes, &length) != 0) {
        length = 0;
        flags |= V4L2_BUF_FLAG_ERROR;
    } else if (fourcc != V4L2_PIX_FMT_YUYV && damaged(c, ++c->sent)) {
        uvc_damage(&c->frames, &bytes, &length); /* not flagged: the driver does not see it */
    } else if (stray > 0) {
        uvc_stray(&c->frames, (unsigned)stray, &bytes, &length);
    }
    const int settle = uvc_control_number(c, "settle", 0, 100, 0);
    /* With a settle of 10 the first frame is at 0.15, the sixth at 0.15 + 0.85 * 5 / 10 = 0.575,
       and from the eleventh on frames are left as they are. A settle of 0 fails this test, so the
       division by it is not reached. */
    if (!(flags & V4L2_BUF_FLAG_ERROR) && c->since_start < (unsigned)settle) {
        /* Exposure finding the light: from 15% of the picture's brightness up. */
        const double level = 0.15 + 0.85 * c->since_start / settle;
        if (uvc_dimmed(&c->frames, level, &bytes, &length) != 0) {
            length = 0;
            flags |= V4L2_BUF_FLAG_ERROR;
        }
    }
    ++c->since_start;
    const size_t capacity = uvc_frame_capacity(fourcc, s->width, s->height);
    /* The buffers lie one after another in a single mapping, so a longer frame would run on into
       the next buffer, or past the end from the last. */
    if (length > capacity) {
        length = capacity;
        flags |= V4L2_BUF_FLAG_ERROR;
    }
    memcpy(c->map + (size_t)index * c->buffer_size, bytes, length);

    memset(buf, 0, sizeof *buf);
    buf->index = (uint32_t)index;
    buf->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf->memory = V4L2_MEMORY_MMAP;
    describe_buffer(c, (unsigned)index, buf);
    buf->flags |= V4L2_BUF_FLAG_DONE | flags;
    buf->flags &= ~(uint32_t)V4L2_BUF_FLAG_QUEUED;
    buf->bytesused = (uint32_t)length;
    /* Stamped with the start of the frame's period, not the moment the program asked, so a late
       dequeue does not make the times uneven: frame 3 at 66666666 ns a period is stamped 199999998
       ns after the start. */
    const long long taken
        = (long long)c->started.tv_sec * 1000000000LL + c->started.tv_nsec + c->delivered * period_ns(c);
    buf->timestamp.tv_sec = taken / 1000000000LL;
    buf->timestamp.tv_usec = (taken % 1000000000LL) / 1000;
    buf->sequence = c->sequence = (uint32_t)c->delivered;
    return 0;
}

static void stop(struct uvc_camera* c)
{
    c->streaming = 0;
    /* The buffers stay allocated and mapped but are forgotten as queued; after a restart each must
       be queued again before it can carry a frame. */
    c->nqueued = 0;
}

/* -- the requests ------------------------------------------------------------------------ */

static int query_caps(const struct uvc_handle* h, struct v4l2_capability* cap)
{
    const struct uvc_camera* c = h->camera;
    memset(cap, 0, sizeof *cap);
    fill_name(cap->driver, sizeof cap->driver, "uvcvideo");
    fill_name(cap->card, sizeof cap->card, c->card);
    fill_name(cap->bus_info, sizeof cap->bus_info, c->bus);
    cap->version = (6u << 16) | (1u << 8);
    /* device_caps tells of the node that was opened, capabilities of the camera as a whole. Both
       nodes report the same capabilities, so a program has to read device_caps to tell them apart. */
    cap->device_caps
        = (h->meta ? V4L2_CAP_META_CAPTURE : V4L2_CAP_VIDEO_CAPTURE) | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
    cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT
        | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

static int enum_format(const struct uvc_camera* c, struct v4l2_fmtdesc* d)
{
    if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= c->nformats)
        return -EINVAL;
    const uint32_t fourcc = c->formats[d->index].fourcc;
    const uint32_t index = d->index, type = d->type;
    memset(d, 0, sizeof *d);
    d->index = index;
    d->type = type;
    d->pixelformat = fourcc;
    d->flags = fourcc == V4L2_PIX_FMT_YUYV ? 0 : V4L2_FMT_FLAG_COMPRESSED;
    fill_name(d->description, sizeof d->description, fourcc == V4L2_PIX_FMT_YUYV ? "YUYV 4:2:2" : "Motion-JPEG");
    return 0;
}

static int enum_sizes(const struct uvc_camera* c, struct v4l2_frmsizeenum* s)
{
    const int f = find_format(c, s->pixel_format);
    if (f < 0 || s->index >= c->formats[f].nsizes)
        return -EINVAL;
    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    s->discrete.width = c->formats[f].sizes[s->index].width;
    s->discrete.height = c->formats[f].sizes[s->index].height;
    return 0;
}

/* Answers for a listed size only; unlike S_FMT it looks for no nearest one. Intervals are seconds
   a frame, so 30 frames a second is 100/3000. */
static int enum_intervals(const struct uvc_camera* c, struct v4l2_frmivalenum* iv)
{
    const int f = find_format(c, iv->pixel_format);
    if (f < 0)
        return -EINVAL;
    for (unsigned i = 0; i < c->formats[f].nsizes; ++i) {
        const struct uvc_size* s = &c->formats[f].sizes[i];
        if (s->width == iv->width && s->height == iv->height) {
            if (iv->index >= s->nrates)
                return -EINVAL;
            iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            iv->discrete.numerator = s->num[iv->index];
            iv->discrete.denominator = s->den[iv->index];
            return 0;
        }
    }
    return -EINVAL;
}

static int stream_parm(struct uvc_handle* h, struct v4l2_streamparm* p, int set)
{
    struct uvc_camera* c = h->camera;
    if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return -EINVAL;
    if (set) {
        const int rc = acquire(h);
        if (rc)
            return rc;
        /* As uvcvideo: the offered interval nearest to the one asked. */
        const struct v4l2_fract want = p->parm.capture.timeperframe;
        const struct uvc_size* s = current_size(c);
        /* Starts from the current rate, so a request with denominator 0 keeps it. Otherwise the
           least difference in seconds wins: 1/24 asked of 30 and 15 frames a second is 0.0083 from
           1/30 and 0.025 from 1/15, so 30 is chosen. */
        unsigned best = c->rate;
        double best_d = 1e18;
        for (unsigned i = 0; want.denominator && i < s->nrates; ++i) {
            const double d = (double)want.numerator / want.denominator - (double)s->num[i] / s->den[i];
            if ((d < 0 ? -d : d) < best_d) {
                best_d = d < 0 ? -d : d;
                best = i;
            }
        }
        c->rate = best;
    }
    /* This clears the interval asked for, which is why it was copied out above; get and set both
       answer with the rate now in force. */
    memset(&p->parm, 0, sizeof p->parm);
    p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    p->parm.capture.timeperframe.numerator = current_size(c)->num[c->rate];
    p->parm.capture.timeperframe.denominator = current_size(c)->den[c->rate];
    p->parm.capture.readbuffers = 0;
    return 0;
}

static int meta_request(unsigned long request, void* arg)
{
    /* The metadata node lists its one format; nothing streams from it here. */
    if (request == VIDIOC_ENUM_FMT) {
        struct v4l2_fmtdesc* d = arg;
        if (d->type != V4L2_BUF_TYPE_META_CAPTURE || d->index != 0)
            return -EINVAL;
        d->pixelformat = V4L2_META_FMT_UVC;
        d->flags = 0;
        fill_name(d->description, sizeof d->description, "UVC Payload Header Metadata");
        return 0;
    }
    if (request == VIDIOC_G_FMT || request == VIDIOC_S_FMT || request == VIDIOC_TRY_FMT) {
        struct v4l2_format* fmt = arg;
        if (fmt->type != V4L2_BUF_TYPE_META_CAPTURE)
            return -EINVAL;
        fmt->fmt.meta.dataformat = V4L2_META_FMT_UVC;
        fmt->fmt.meta.buffersize = 10240;
        return 0;
    }
    if (request == VIDIOC_REQBUFS || request == VIDIOC_STREAMON || request == VIDIOC_QBUF || request == VIDIOC_DQBUF)
        return -EINVAL;
    return -ENOTTY;
}

int uvc_ioctl(struct uvc_handle* h, unsigned long request, void* arg)
{
    struct uvc_camera* c = h->camera;
    /* State 1 passes: while bad buffers are still owed, DQBUF is the one request here that behaves
       differently. */
    if (uvc_unplug_state(c) == 2)
        return -ENODEV;
    if (!arg)
        return -EFAULT;
    /* The order matters: a button node speaks evdev and none of what follows, QUERYCAP is answered
       for both video nodes, and only then does the metadata node go its own way. */
    if (h->button)
        return uvc_button_ioctl(h, request, arg);
    if (request == VIDIOC_QUERYCAP)
        return query_caps(h, arg);
    if (h->meta)
        return meta_request(request, arg);
    switch (request) {
    case VIDIOC_ENUM_FMT:
        return enum_format(c, arg);
    case VIDIOC_ENUM_FRAMESIZES:
        return enum_sizes(c, arg);
    case VIDIOC_ENUM_FRAMEINTERVALS:
        return enum_intervals(c, arg);
    case VIDIOC_G_FMT: {
        struct v4l2_format* fmt = arg;
        if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        describe(c, c->format, c->size, &fmt->fmt.pix);
        return 0;
    }
    case VIDIOC_TRY_FMT: {
        unsigned format, size;
        return try_format(c, arg, &format, &size);
    }
    case VIDIOC_S_FMT: {
        unsigned format, size;
        int rc = try_format(c, arg, &format, &size);
        if (rc == 0)
            rc = acquire(h);
        /* Buffers were sized for the current format, so it cannot change while they exist; REQBUFS
           with a count of 0 frees them. try_format has already rewritten the caller's structure,
           so the adjusted format is there even when the request is refused. */
        if (rc == 0 && (c->streaming || c->nbuffers > 0))
            rc = -EBUSY;
        if (rc == 0) {
            /* uvcvideo sets the size's default interval, whatever was asked before. */
            c->format = format;
            c->size = size;
            c->rate = c->formats[format].sizes[size].default_rate;
        }
        return rc;
    }
    case VIDIOC_G_PARM:
        return stream_parm(h, arg, 0);
    case VIDIOC_S_PARM:
        return stream_parm(h, arg, 1);
    case VIDIOC_REQBUFS:
        return request_buffers(h, arg);
    case VIDIOC_QUERYBUF: {
        struct v4l2_buffer* buf = arg;
        const int rc = buffer_index(c, buf);
        if (rc == 0)
            describe_buffer(c, buf->index, buf);
        return rc;
    }
    case VIDIOC_QBUF: {
        struct v4l2_buffer* buf = arg;
        if (!privileged(h))
            return -EBUSY;
        const int rc = buffer_index(c, buf);
        if (rc)
            return rc;
        /* A buffer queued twice would be handed back twice. Refusing it also keeps nqueued from
           passing nbuffers, which bounds the writes to queued[]. */
        if (is_queued(c, (int)buf->index))
            return -EINVAL;
        c->queued[c->nqueued++] = (int)buf->index;
        describe_buffer(c, buf->index, buf);
        return 0;
    }
    case VIDIOC_DQBUF: {
        struct v4l2_buffer* buf = arg;
        if (!privileged(h))
            return -EBUSY;
        if (buf->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buf->memory != V4L2_MEMORY_MMAP)
            return -EINVAL;
        return dequeue(h, buf);
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        if (*(const int*)arg != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        if (!privileged(h))
            return -EBUSY;
        if (request == VIDIOC_STREAMOFF) {
            stop(c);
            return 0;
        }
        if (c->nbuffers == 0)
            return -EINVAL;
        /* The limit goes by area and for one format only; a bandwidth_width of 0 means there is
           none. With YUYV 1920x1080 configured, 2073600 pixels and more fail, while 1280x720 with
           921600 streams. The refusal leaves the buffers in place, so a program has to free them
           before it tries a smaller size. */
        const unsigned long long area = (unsigned long long)current_size(c)->width * current_size(c)->height;
        if (c->bandwidth_width && current_format(c)->fourcc == c->bandwidth_fourcc
            && area >= (unsigned long long)c->bandwidth_width * c->bandwidth_height)
            return -ENOSPC; /* uvcvideo: no alternate setting of the interface carries the stream */
        /* STREAMON on a running stream succeeds and changes nothing; restarting the clock would
           set the sequence back in mid-stream. sent is not cleared here, so the damage pattern
           runs on from one stream to the next. */
        if (!c->streaming) {
            c->streaming = 1;
            clock_gettime(CLOCK_MONOTONIC, &c->started);
            c->delivered = 0;
            c->since_start = 0;
        }
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        struct v4l2_input* in = arg;
        if (in->index != 0)
            return -EINVAL;
        memset(in, 0, sizeof *in);
        fill_name(in->name, sizeof in->name, "Camera 1");
        in->type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_G_INPUT:
        *(int*)arg = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *(const int*)arg == 0 ? 0 : -EINVAL;
    case VIDIOC_QUERYCTRL:
    case VIDIOC_QUERYMENU:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
        return uvc_control_request(c, request, arg);
    case VIDIOC_QUERY_EXT_CTRL:
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS:
    case VIDIOC_TRY_EXT_CTRLS:
        return -EINVAL; /* the extended requests are not emulated */
    default:
        return -ENOTTY;
    }
}

int uvc_mapping(struct uvc_handle* h, size_t length, long long offset, int shared)
{
    struct uvc_camera* c = h->camera;
    if (uvc_unplug_state(c) == 2)
        return -ENODEV;
    /* One mapping covers one buffer, from its start: with a buffer_size of 12288, offset 12288 is
       buffer 1 and offset 4096 is refused. The length tests come before the divisions and rule out
       a buffer_size of 0. */
    if (h->meta || h->button || c->memfd < 0 || !shared || offset < 0 || length == 0 || length > c->buffer_size
        || (size_t)offset % c->buffer_size != 0 || (size_t)offset / c->buffer_size >= c->nbuffers)
        return -EINVAL;
    /* The descriptor still belongs to the camera, and free_buffers closes it; the caller must not. */
    return c->memfd;
}

int uvc_release(struct uvc_handle* h)
{
    struct uvc_camera* c = h->camera;
    /* Closing another handle leaves the stream alone. The owner's close has to give up the
       privileges, or no later handle could get past acquire. */
    if (c->owner == h) {
        stop(c);
        free_buffers(c);
        c->owner = NULL;
    }
    return 0;
}

short uvc_poll_events(struct uvc_handle* h, int* wait_ms)
{
    struct uvc_camera* c = h->camera;
    const int unplug = uvc_unplug_state(c);
    /* Comes before the button test, so that unplugging takes every node of the camera at once. */
    if (unplug == 2)
        return POLLERR | POLLHUP | POLLPRI;
    if (h->button)
        return uvc_button_events(h, wait_ms);
    if (unplug == 1)
        return c->nqueued ? (POLLIN | POLLRDNORM | POLLERR) : POLLERR;
    /* No frame can come to this handle, so an error is reported at once instead of a wait, and
       wait_ms stays as it was. */
    if (h->meta || !c->streaming || c->owner != h)
        return POLLERR;
    /* When nothing is due, frame_due has capped wait_ms at the time after which it is worth asking
       again. */
    return frame_due(c, wait_ms) ? (POLLIN | POLLRDNORM) : 0;
}
