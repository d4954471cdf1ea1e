/* A user-space UVC camera for the tests, loaded with LD_PRELOAD: it answers open,
 * ioctl, mmap, poll, read and close on its own device nodes as the kernel's uvcvideo
 * driver does (as linux/videodev2.h and the kernel's V4L2 API documentation describe it) and passes
 * everything else on. Test code only: never installed.
 *
 * It acts only inside a private /dev that the test harness (uvcroom.py) made: a tmpfs
 * holding the marker file .uvcshim and one ordinary file per emulated node. */
#ifndef UVCSHIM_H
#define UVCSHIM_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#define UVC_MAX_CAMERAS 4
#define UVC_MAX_FORMATS 4
#define UVC_MAX_SIZES 16
#define UVC_MAX_RATES 4
#define UVC_MAX_BUFFERS 8
#define UVC_NAME 64
#define UVC_CONTROLS 8

/* One frame size of a format, with the frame intervals it offers (seconds per frame,
 * num/den, in the device's order) and the one S_FMT sets (its default). */
struct uvc_size
{
    unsigned width, height;
    unsigned nrates;
    unsigned num[UVC_MAX_RATES], den[UVC_MAX_RATES];
    unsigned default_rate;
};

struct uvc_format
{
    uint32_t fourcc;
    unsigned nsizes;
    struct uvc_size sizes[UVC_MAX_SIZES];
};

/* What a camera's picture looks like at one format and size, made from the page that
 * the test puts in front of it (uvcframes.c). */
struct uvc_frames
{
    char page[512]; /* the JPEG file that is filmed */
    long long page_stamp; /* its identity when it was read: inode, size, time */
    unsigned char* rgb; /* the page, decoded */
    unsigned rgb_width, rgb_height;
    uint32_t fourcc; /* the frame made from it */
    unsigned width, height;
    int restarts; /* MJPEG with a restart marker after every MCU row */
    unsigned char* bytes;
    size_t length;
    unsigned char* scratch; /* a damaged copy, or one with stray bytes */
    size_t scratch_size;
    unsigned char* scaled; /* the page at the frame's size, R, G, B */
    unsigned char* dimmed; /* a darker frame made from it */
    size_t dimmed_length;
};

struct uvc_handle;

struct uvc_camera
{
    /* From the configuration. */
    char node[UVC_NAME]; /* "video0" */
    char meta[UVC_NAME]; /* its metadata node, or "" */
    char button[UVC_NAME]; /* its capture button's input node under /dev/input ("event7"), or "" */
    char card[32];
    char bus[32];
    int denied; /* open fails with EACCES */
    int busy; /* another program holds it */
    uint32_t bandwidth_fourcc; /* STREAMON fails with ENOSPC in this format from this area on */
    unsigned bandwidth_width, bandwidth_height;
    unsigned nformats;
    struct uvc_format formats[UVC_MAX_FORMATS];
    int control_present[UVC_CONTROLS];
    int32_t control_value[UVC_CONTROLS];

    /* Its state. */
    unsigned format, size, rate; /* indices of the current choice */
    const struct uvc_handle* owner; /* the handle holding the streaming privileges */
    unsigned nbuffers;
    size_t buffer_size; /* page-aligned; buffer i lives at offset i * buffer_size */
    int memfd;
    unsigned char* map; /* the shim's own view of the buffers */
    int queued[UVC_MAX_BUFFERS]; /* queued, in order */
    unsigned nqueued;
    int streaming;
    struct timespec started;
    long long delivered; /* frame periods since the start that were handed out */
    unsigned long long sent; /* frames handed out in the camera's life (for the damage rate) */
    uint32_t sequence;
    unsigned since_start; /* frames handed out since STREAMON (for the settling ones) */
    int unplugging; /* the unplug was seen: bad buffers go out until errors_left is 0 */
    int errors_left;
    struct uvc_frames frames;
};

struct uvc_handle
{
    struct uvc_camera* camera;
    int meta; /* opened the metadata node */
    int button; /* opened the button's input node */
    unsigned presses; /* button presses read so far */
    int nonblocking;
};

/* uvcconfig.c: reads the cameras file; the number of cameras, or -1 with a message. */
int uvc_read_config(const char* path, struct uvc_camera* cameras, int max);

/* uvccontrol.c: what the test has asked of a camera through files in the shim's folder,
 * named by the node the camera was configured on:
 *   <node>.jpg     the page it films
 *   <node>.stall   (exists) it sends nothing
 *   <node>.damage  a percentage of frames that lose 3 KB in the middle
 *   <node>.stray   N: MJPEG frames carry restart markers, each with N stray bytes before
 *                  it, as cheap encoders send them
 *   <node>.settle  N: the first N frames after each STREAMON are dark, brighter one by
 *                  one, as automatic exposure finds the light
 *   <node>.dim     frames a second it sends at, slower than granted (long exposures in
 *                  dim light)
 *   <node>.unplug  (exists) it is gone: the queued buffers come back marked bad (as many
 *                  as the file's number, default none), then every call fails with
 *                  ENODEV; the test then removes the nodes
 *   <node>.node    the nodes it has now ("video4 video5"): plugged in again elsewhere
 *   <node>.button  N: the camera's own button has been pressed N times (KEY_CAMERA on its
 *                  input node) */
void uvc_control_path(const struct uvc_camera* c, const char* what, char* out, size_t size);
int uvc_control_exists(const struct uvc_camera* c, const char* what);
/* The number a control file holds, within [low, high]; `otherwise` without the file. */
int uvc_control_number(const struct uvc_camera* c, const char* what, int low, int high, int otherwise);

/* uvcframes.c */
int uvc_frame(struct uvc_frames* f, uint32_t fourcc, unsigned width, unsigned height, int restarts,
              const unsigned char** bytes, size_t* length);
/* The frame with 3 KB lost in its middle, the end marker left as it was. */
void uvc_damage(struct uvc_frames* f, const unsigned char** bytes, size_t* length);
/* The frame with n stray bytes before each of its restart markers. */
void uvc_stray(struct uvc_frames* f, unsigned n, const unsigned char** bytes, size_t* length);
/* The frame of the last uvc_frame call at `level` (0..1) of its brightness. */
int uvc_dimmed(struct uvc_frames* f, double level, const unsigned char** bytes, size_t* length);
size_t uvc_frame_capacity(uint32_t fourcc, unsigned width, unsigned height);

/* uvcctrls.c: the picture controls; `groups` names those it has ("focus exposure
 * whitebalance powerline"). The control requests, 0 or -errno. */
void uvc_controls_init(struct uvc_camera* c, const char* groups);
int uvc_control_request(struct uvc_camera* c, unsigned long request, void* arg);

/* uvcbutton.c: the button's input node, as evdev answers: its name and the KEY_CAMERA it
 * has (EVIOCGNAME, EVIOCGBIT, EVIOCGID), each press as events, poll. Under the lock. */
int uvc_button_ioctl(struct uvc_handle* h, unsigned long request, void* arg);
/* A new reader sees only the presses after its open, as evdev gives them. */
void uvc_button_opened(struct uvc_handle* h);
/* Bytes of whole events read into buffer, or -errno (-EAGAIN: none pending). */
long uvc_button_read(struct uvc_handle* h, void* buffer, size_t size);
short uvc_button_events(struct uvc_handle* h, int* wait_ms);

/* uvcdevice.c: the V4L2 requests, under the shim's lock. 0 or -errno. */
int uvc_ioctl(struct uvc_handle* h, unsigned long request, void* arg);
int uvc_release(struct uvc_handle* h);
/* The descriptor to map for a buffer at that offset (MAP_SHARED only), or -errno. */
int uvc_mapping(struct uvc_handle* h, size_t length, long long offset, int shared);
/* poll events now; *wait_ms is lowered to when they may change. */
short uvc_poll_events(struct uvc_handle* h, int* wait_ms);
/* 0 plugged in; 1 unplugged, still handing back bad buffers; 2 gone. */
int uvc_unplug_state(struct uvc_camera* c);
/* Whether "/dev/<name>" is the camera's picture node (1), its metadata node (2), or
 * neither (0), where it is plugged in now. */
int uvc_node_of(const struct uvc_camera* c, const char* name);

#endif
