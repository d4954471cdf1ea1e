// Times a program's start on the X display of $DISPLAY: from its exec to its first
// top-level window mapped (a map-notify watcher on the root window) and, with --picture,
// to the first moment that area of the window shows a picture (many colours where the
// empty preview is one flat colour), then ends the program.
// Usage: bench_startupprobe [--picture X,Y,W,H] [--limit SECONDS] -- PROGRAM [ARGS...]
// Prints one JSON line: {"map_ms": ..., "picture_ms": ...} (picture_ms only with --picture).
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Area
{
    int x = 0, y = 0, w = 0, h = 0;
};

// Distinct colours among every fourth pixel of the area, in both directions; 0 when the
// area cannot be read (yet).
size_t colours(xcb_connection_t* c, xcb_window_t window, const Area& a)
{
    xcb_get_image_cookie_t cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(a.x), int16_t(a.y),
                                                  uint16_t(a.w), uint16_t(a.h), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, nullptr),
                                                                       &std::free);
    if (!reply || xcb_get_image_data_length(reply.get()) < a.w * a.h * 4)
        return 0;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply.get()));
    std::unordered_set<uint32_t> seen;
    for (int y = 0; y < a.h; y += 4)
        for (int x = 0; x < a.w; x += 4)
            seen.insert(pixels[size_t(y) * size_t(a.w) + size_t(x)] & 0xffffffu);
    return seen.size();
}

void stop(pid_t child)
{
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    Area picture;
    bool wantPicture = false;
    double limit = 60;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--picture") && i + 1 < argc) {
            wantPicture = std::sscanf(argv[++i], "%d,%d,%d,%d", &picture.x, &picture.y, &picture.w, &picture.h) == 4;
        } else if (!std::strcmp(argv[i], "--limit") && i + 1 < argc) {
            limit = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--picture X,Y,W,H] [--limit SECONDS] -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    char** program = argv + i + 1;

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int n = 0; n < screenNumber; ++n)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // selected before the start

    std::fflush(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(xcb_get_file_descriptor(c));
        execvp(program[0], program);
        std::perror(program[0]);
        _exit(127);
    }
    if (child < 0) {
        std::perror("fork");
        return 1;
    }

    double mapMs = -1, pictureMs = -1;
    xcb_window_t window = 0;
    pollfd fd { xcb_get_file_descriptor(c), POLLIN, 0 };
    while (msSince(start) < limit * 1e3) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before it was seen\n", program[0]);
            return 1;
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && mapMs < 0) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (!map->override_redirect) {
                    mapMs = msSince(start);
                    window = map->window;
                }
            }
            std::free(e);
        }
        if (mapMs >= 0 && !wantPicture)
            break;
        if (mapMs >= 0 && colours(c, window, picture) >= 32) {
            pictureMs = msSince(start);
            break;
        }
        poll(&fd, 1, mapMs < 0 ? 20 : 2);
    }
    stop(child);
    xcb_disconnect(c);
    if (mapMs < 0 || (wantPicture && pictureMs < 0)) {
        std::fprintf(stderr, "%s: no %s within %.0f s\n", program[0], mapMs < 0 ? "window" : "picture", limit);
        return 1;
    }
    if (wantPicture)
        std::printf("{\"map_ms\": %.2f, \"picture_ms\": %.2f}\n", mapMs, pictureMs);
    else
        std::printf("{\"map_ms\": %.2f}\n", mapMs);
    return 0;
}
