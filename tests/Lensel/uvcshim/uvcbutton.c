/* The camera's own capture button, on the input node uvcvideo makes for it: a program
 * reads it as evdev (struct input_event), its presses are counted in <node>.button. */
#include "uvcshim.h"

#include <errno.h>
#include <linux/input.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

/* Turns a press count kept in a file into key events, without a queue of its own. The handle
   remembers how many presses it has reported, and what is pending is the file's total less that
   number. Opening sets the number to the current total, reading raises it by the presses handed
   out, and polling only compares the two. The ioctls describe a USB device with a single key. */
static unsigned presses(const struct uvc_handle* h)
{
    return (unsigned)uvc_control_number(h->camera, "button", 0, 1 << 20, 0);
}

static unsigned pending(const struct uvc_handle* h)
{
    const unsigned total = presses(h);
    /* A total that has fallen below the presses already reported counts as none pending; the
       unsigned difference would wrap to a huge number. */
    return total > h->presses ? total - h->presses : 0;
}

void uvc_button_opened(struct uvc_handle* h)
{
    /* Presses made before the open are not reported to this handle. */
    h->presses = presses(h);
}

static void set_bit(unsigned char* bits, size_t size, unsigned bit)
{
    /* The caller's bitmap may be too short for the bit; such a bit is dropped instead of being
       written past the end. */
    if (bit / 8 < size)
        bits[bit / 8] |= (unsigned char)(1u << (bit % 8));
}

int uvc_button_ioctl(struct uvc_handle* h, unsigned long request, void* arg)
{
    const size_t size = _IOC_SIZE(request);
    if (_IOC_TYPE(request) != 'E' || _IOC_DIR(request) != _IOC_READ)
        return -ENOTTY;
    const unsigned nr = _IOC_NR(request);
    if (nr == _IOC_NR(EVIOCGID)) {
        struct input_id id = { BUS_USB, 0x1d6b, 0x0102, 0x0100 };
        memcpy(arg, &id, sizeof id < size ? sizeof id : size);
        return 0;
    }
    if (nr == _IOC_NR(EVIOCGNAME(0))) {
        if (size == 0)
            return 0;
        const int n = snprintf(arg, size, "%s", h->camera->card);
        return n < 0 ? -EINVAL : (int)(strlen(arg) + 1);
    }
    if (nr >= _IOC_NR(EVIOCGBIT(0, 0)) && nr < _IOC_NR(EVIOCGBIT(EV_MAX, 0))) {
        const unsigned type = nr - _IOC_NR(EVIOCGBIT(0, 0));
        memset(arg, 0, size);
        if (type == 0) {
            set_bit(arg, size, EV_SYN);
            set_bit(arg, size, EV_KEY);
        } else if (type == EV_KEY) {
            set_bit(arg, size, KEY_CAMERA);
        }
        return (int)size;
    }
    return -ENOTTY;
}

long uvc_button_read(struct uvc_handle* h, void* buffer, size_t size)
{
    /* Each press: the key down, a report, the key up, a report. */
    const size_t press = 4 * sizeof(struct input_event);
    if (size < sizeof(struct input_event))
        return -EINVAL;
    unsigned n = pending(h);
    if (n == 0)
        return -EAGAIN;
    /* Only whole presses are handed out. With 24-byte events a press takes 96 bytes, so 3 pending
       presses and a 200-byte buffer give n = 2 and a return of 192, and the third press stays
       pending. */
    if ((size_t)n * press > size)
        n = (unsigned)(size / press);
    if (n == 0)
        return -EINVAL;
    struct input_event* out = buffer;
    struct timeval now;
    gettimeofday(&now, NULL);
    for (unsigned i = 0; i < n; ++i) {
        const int values[4] = { 1, 0, 0, 0 };
        const unsigned short types[4] = { EV_KEY, EV_SYN, EV_KEY, EV_SYN };
        for (int k = 0; k < 4; ++k) {
            struct input_event* e = &out[i * 4 + (unsigned)k];
            memset(e, 0, sizeof *e);
            e->input_event_sec = now.tv_sec;
            e->input_event_usec = now.tv_usec;
            e->type = types[k];
            e->code = types[k] == EV_KEY ? KEY_CAMERA : SYN_REPORT;
            e->value = values[k];
        }
    }
    h->presses += n;
    return (long)((size_t)n * press);
}

short uvc_button_events(struct uvc_handle* h, int* wait_ms)
{
    if (pending(h))
        return POLLIN | POLLRDNORM;
    if (*wait_ms < 0 || *wait_ms > 10)
        *wait_ms = 10; /* looked at again: the test may press it */
    return 0;
}
