/* The system calls: open, close, ioctl, mmap, poll, ppoll and read on the emulated nodes go
 * to the camera model (uvcdevice.c); on anything else they go on to the C library
 * untouched. A handle on an emulated node is a real descriptor (an eventfd), so that
 * descriptor numbers, close-on-exec and closing stay the kernel's. */
#include "uvcshim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#define UVC_MAX_FD 4096
/* The calls it takes over; everything else in the shim stays inside it. */
#define UVC_PUBLIC __attribute__((visibility("default")))

static int (*real_open)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_close)(int);
static int (*real_ioctl)(int, unsigned long, ...);
static void* (*real_mmap)(void*, size_t, int, int, int, off_t);
static int (*real_poll)(struct pollfd*, nfds_t, int);
static int (*real_ppoll)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
static ssize_t (*real_read)(int, void*, size_t);

/* One lock over every camera and handle; the descriptor table is read without it only
 * to tell our descriptors from the rest, and a slot changes only under it. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct uvc_camera g_cameras[UVC_MAX_CAMERAS];
static int g_count;
static int g_active;
static struct uvc_handle* g_handles[UVC_MAX_FD];

/* POSIX's way to take a function from dlsym: through the pointer's own bytes. */
#define UVC_RESOLVE(pointer, name) (*(void**)(&(pointer)) = dlsym(RTLD_NEXT, name))

static void resolve(void)
{
    if (real_open)
        return;
    UVC_RESOLVE(real_openat, "openat");
    UVC_RESOLVE(real_close, "close");
    UVC_RESOLVE(real_ioctl, "ioctl");
    UVC_RESOLVE(real_mmap, "mmap");
    UVC_RESOLVE(real_poll, "poll");
    UVC_RESOLVE(real_ppoll, "ppoll");
    UVC_RESOLVE(real_read, "read");
    UVC_RESOLVE(real_open, "open");
}

/* Never the machine's own /dev: only a tmpfs that the harness marked as ours. */
static int private_dev(void)
{
    struct statfs fs;
    struct stat mark;
    return statfs("/dev", &fs) == 0 && fs.f_type == TMPFS_MAGIC && stat("/dev/.uvcshim", &mark) == 0
        && S_ISREG(mark.st_mode);
}

__attribute__((constructor)) static void start_shim(void)
{
    resolve();
    const char* dir = getenv("UVCSHIM_DIR");
    if (!dir)
        return;
    if (!private_dev()) {
        fprintf(stderr, "uvcshim: /dev is not the test's private copy (no /dev/.uvcshim): emulating nothing\n");
        return;
    }
    char path[600];
    snprintf(path, sizeof path, "%s/cameras", dir);
    g_count = uvc_read_config(path, g_cameras, UVC_MAX_CAMERAS);
    if (g_count <= 0)
        return;
    for (int i = 0; i < g_count; ++i) {
        uvc_control_path(&g_cameras[i], "jpg", g_cameras[i].frames.page, sizeof g_cameras[i].frames.page);
        g_cameras[i].rate = g_cameras[i].formats[0].sizes[0].default_rate;
    }
    g_active = 1;
}

static struct uvc_handle* handle_of(int fd)
{
    return g_active && fd >= 0 && fd < UVC_MAX_FD ? __atomic_load_n(&g_handles[fd], __ATOMIC_ACQUIRE) : NULL;
}

static void set_handle(int fd, struct uvc_handle* h)
{
    __atomic_store_n(&g_handles[fd], h, __ATOMIC_RELEASE);
}

/* The camera behind "/dev/<node>", or null; *which tells which of its nodes (1 picture,
 * 2 metadata, 3 the button's input node). */
static struct uvc_camera* camera_of(const char* path, int* which)
{
    if (!g_active || !path || strncmp(path, "/dev/", 5) != 0)
        return NULL;
    for (int i = 0; i < g_count; ++i) {
        const struct uvc_camera* c = &g_cameras[i];
        if (c->button[0] && strncmp(path + 5, "input/", 6) == 0 && strcmp(path + 11, c->button) == 0) {
            *which = 3;
            return &g_cameras[i];
        }
        *which = uvc_node_of(c, path + 5);
        if (*which)
            return &g_cameras[i];
    }
    return NULL;
}

static int fail(int err)
{
    errno = err;
    return -1;
}

/* -1 when the path is none of ours (the caller goes on to the C library). */
static int open_ours(const char* path, int flags, int* fd)
{
    int which = 0;
    struct uvc_camera* c = camera_of(path, &which);
    struct stat st;
    if (!c || lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return -1; /* not ours, or unplugged and removed: the real open says ENOENT */
    pthread_mutex_lock(&g_lock);
    const int gone = uvc_unplug_state(c) == 2;
    pthread_mutex_unlock(&g_lock);
    if (gone) {
        *fd = fail(ENODEV); /* gone, its node not yet removed */
        return 0;
    }
    if (c->denied) {
        *fd = fail(EACCES);
        return 0;
    }
    if ((flags & O_ACCMODE) != O_RDWR && (flags & O_ACCMODE) != O_RDONLY) {
        *fd = fail(EINVAL);
        return 0;
    }
    struct uvc_handle* h = calloc(1, sizeof *h);
    const int made = h ? eventfd(0, (flags & O_CLOEXEC) ? EFD_CLOEXEC : 0) : -1;
    if (made < 0 || made >= UVC_MAX_FD) {
        if (made >= 0)
            real_close(made);
        free(h);
        *fd = fail(EMFILE);
        return 0;
    }
    h->camera = c;
    h->meta = which == 2;
    h->button = which == 3;
    if (h->button)
        uvc_button_opened(h);
    h->nonblocking = (flags & O_NONBLOCK) != 0;
    pthread_mutex_lock(&g_lock);
    set_handle(made, h);
    pthread_mutex_unlock(&g_lock);
    *fd = made;
    return 0;
}

static int open_with(const char* path, int flags, mode_t mode)
{
    resolve();
    int fd;
    if (open_ours(path, flags, &fd) == 0)
        return fd;
    return real_open(path, flags, mode);
}

/* The mode argument, which comes only with the flags that create a file. */
#define UVC_MODE(flags, mode)                                                                                          \
    do {                                                                                                               \
        if ((flags) & (O_CREAT | __O_TMPFILE)) {                                                                       \
            va_list ap;                                                                                                \
            va_start(ap, flags);                                                                                       \
            (mode) = va_arg(ap, mode_t);                                                                               \
            va_end(ap);                                                                                                \
        }                                                                                                              \
    } while (0)

UVC_PUBLIC int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    UVC_MODE(flags, mode);
    return open_with(path, flags, mode);
}

UVC_PUBLIC int open64(const char* path, int flags, ...) __attribute__((alias("open")));

UVC_PUBLIC int __open_2(const char* path, int flags)
{
    return open_with(path, flags, 0);
}

UVC_PUBLIC int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));

UVC_PUBLIC int openat(int dirfd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    UVC_MODE(flags, mode);
    resolve();
    int fd;
    if (path[0] == '/' && open_ours(path, flags, &fd) == 0)
        return fd;
    return real_openat(dirfd, path, flags, mode);
}

UVC_PUBLIC int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

UVC_PUBLIC int close(int fd)
{
    resolve();
    if (handle_of(fd)) {
        pthread_mutex_lock(&g_lock);
        struct uvc_handle* h = handle_of(fd);
        if (h) {
            uvc_release(h);
            set_handle(fd, NULL);
            free(h);
        }
        pthread_mutex_unlock(&g_lock);
    }
    return real_close(fd);
}

UVC_PUBLIC int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    resolve();
    if (!handle_of(fd))
        return real_ioctl(fd, request, arg);
    for (;;) {
        /* Looked up again under the lock: another thread may have closed it. */
        pthread_mutex_lock(&g_lock);
        struct uvc_handle* h = handle_of(fd);
        const int rc = h ? uvc_ioctl(h, request, arg) : -EBADF;
        const int wait = rc == -EAGAIN && request == VIDIOC_DQBUF && !h->nonblocking;
        pthread_mutex_unlock(&g_lock);
        if (!wait)
            return rc < 0 ? fail(-rc) : rc;
        usleep(2000); /* a blocking dequeue waits for the next frame */
    }
}

UVC_PUBLIC void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    resolve();
    if (!handle_of(fd))
        return real_mmap(addr, length, prot, flags, fd, offset);
    pthread_mutex_lock(&g_lock);
    struct uvc_handle* h = handle_of(fd);
    const int memfd = h ? uvc_mapping(h, length, (long long)offset, (flags & MAP_SHARED) != 0) : -EBADF;
    void* mapped = memfd < 0 ? MAP_FAILED : real_mmap(addr, length, prot, flags, memfd, offset);
    pthread_mutex_unlock(&g_lock);
    if (memfd < 0)
        errno = -memfd;
    return mapped;
}

UVC_PUBLIC void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));

UVC_PUBLIC ssize_t read(int fd, void* buffer, size_t size)
{
    resolve();
    if (!handle_of(fd))
        return real_read(fd, buffer, size);
    for (;;) {
        pthread_mutex_lock(&g_lock);
        struct uvc_handle* h = handle_of(fd);
        long rc = -EBADF;
        if (h && !h->button)
            rc = -EINVAL; /* uvcvideo streams through buffers only */
        else if (h)
            rc = uvc_unplug_state(h->camera) == 2 ? -ENODEV : uvc_button_read(h, buffer, size);
        const int wait = rc == -EAGAIN && !h->nonblocking;
        pthread_mutex_unlock(&g_lock);
        if (!wait)
            return rc < 0 ? fail((int)-rc) : (ssize_t)rc;
        usleep(10000); /* a blocking read waits for the next press */
    }
}

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

UVC_PUBLIC int poll(struct pollfd* fds, nfds_t count, int timeout)
{
    resolve();
    nfds_t ours = 0;
    for (nfds_t i = 0; i < count; ++i)
        ours += handle_of(fds[i].fd) != NULL;
    if (ours == 0)
        return real_poll(fds, count, timeout);

    /* The others are polled in short slices beside our own, which come from the clock. */
    struct pollfd others[64];
    nfds_t where[64], nothers = 0;
    for (nfds_t i = 0; i < count; ++i) {
        if (!handle_of(fds[i].fd) && nothers < 64) {
            others[nothers] = fds[i];
            where[nothers++] = i;
        }
    }
    const long long deadline = timeout < 0 ? -1 : now_ms() + timeout;
    for (;;) {
        int ready = 0, wait = -1;
        pthread_mutex_lock(&g_lock);
        for (nfds_t i = 0; i < count; ++i) {
            struct uvc_handle* h = handle_of(fds[i].fd);
            if (!h)
                continue;
            const short events = uvc_poll_events(h, &wait);
            fds[i].revents = (short)(events & (fds[i].events | POLLERR | POLLHUP | POLLNVAL));
            ready += fds[i].revents != 0;
        }
        pthread_mutex_unlock(&g_lock);
        long long left = deadline < 0 ? 1000 : deadline - now_ms();
        if (ready > 0 || left <= 0)
            left = 0;
        int slice = (int)(left < 10 ? left : 10);
        if (wait >= 0 && wait < slice)
            slice = wait;
        const int seen
            = nothers ? real_poll(others, nothers, slice) : (slice > 0 ? usleep((useconds_t)slice * 1000) : 0);
        if (seen < 0 && errno != EINTR)
            return -1;
        for (nfds_t k = 0; k < nothers; ++k) {
            fds[where[k]].revents = seen > 0 ? others[k].revents : 0;
            ready += fds[where[k]].revents != 0;
        }
        if (ready > 0 || left <= 0)
            return ready;
    }
}

UVC_PUBLIC int __poll_chk(struct pollfd* fds, nfds_t count, int timeout, size_t size)
{
    (void)size;
    return poll(fds, count, timeout);
}

/* Qt's own event loop (QT_NO_GLIB) waits with ppoll: a socket notifier on the button. */
UVC_PUBLIC int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask)
{
    resolve();
    nfds_t ours = 0;
    for (nfds_t i = 0; i < count; ++i)
        ours += handle_of(fds[i].fd) != NULL;
    if (ours == 0)
        return real_ppoll(fds, count, timeout, mask);
    const int ms = timeout ? (int)(timeout->tv_sec * 1000 + (timeout->tv_nsec + 999999) / 1000000) : -1;
    sigset_t before;
    if (mask)
        pthread_sigmask(SIG_SETMASK, mask, &before); /* not atomic as the kernel's: enough here */
    const int rc = poll(fds, count, ms);
    if (mask) {
        const int saved = errno;
        pthread_sigmask(SIG_SETMASK, &before, NULL);
        errno = saved;
    }
    return rc;
}

UVC_PUBLIC int __ppoll_chk(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask,
                           size_t size)
{
    (void)size;
    return ppoll(fds, count, timeout, mask);
}
