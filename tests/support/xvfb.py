"""A virtual display of the test's own, and what a user does on it.

Display starts Xvfb on a free display number (-displayfd) and stops it again; the
rest drives windows with xdotool and reads the screen with ImageMagick.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from processes import stop_process

SCREEN = (1280, 800)

# The limit of every wait on the programs, in seconds. A quiet machine needs a second
# or two for anything here; CI runs the suite on two cores under the address
# sanitizer, with other tests beside it, where a start-up, a window's first paint or a
# still can take tens of seconds (measured: 30 s from start to the capture window with
# eight busy processes on two cores). A fault still fails: at the limit, not never.
LIMIT = 120.0
# Under load Xvfb has been seen to sleep with requests of its clients unread (a new
# xdotool's connection set-up; the program's own) until another client connected: an
# xdotool search hung for minutes. A call to the server that takes longer than this
# gets it woken by another client's short connection, again and again up to the limit.
NUDGE = 5.0


# The session bus the programs are given: one that is not there. Without an address,
# libdbus forks to start a bus of its own (Qt's accessibility asks for one as the first
# label gets its text), and under the address sanitizer that child can hang before its
# exec on an allocator lock held by another thread at the fork: the window never came.
# A test's programs have no business with the user's own bus either.
NO_BUS = "unix:path=/nonexistent/folium-tests/bus"


class TestFailure(Exception):
    pass


def proc_stat(pid):
    """The fields of /proc/PID/stat after the name (state, parent, ...); None when gone."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def descendants(pid):
    """Pids of the processes below pid, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        fields = proc_stat(entry) if entry.isdigit() else None
        if fields:
            children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


# Consoles of the programs the test started (their log files), shown with a failure.
CONSOLES = []


def dump_consoles():
    for path in CONSOLES:
        try:
            with open(path, "rb") as f:
                tail = f.read()[-3000:].decode("utf-8", "replace")
        except OSError:
            continue
        print("== console %s (its end)\n%s" % (path, tail), flush=True)


def dump_stacks():
    """The threads' stacks of every program this test started, for a failure that
    cannot be explained from the outside (a window that never came)."""
    if not shutil.which("gdb"):
        return
    for pid in descendants(os.getpid()):
        try:
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
        except OSError:
            continue
        # Our programs, Xvfb and whatever they forked; not the tools, nor a browser's many.
        tool = name in ("xdotool", "import", "convert", "gdb", "sh", "unshare")
        if tool or name.startswith(("chrom", "node", "python")):
            continue
        try:
            out = subprocess.run(["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt 25"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=LIMIT).stdout
        except (subprocess.TimeoutExpired, OSError) as e:
            out = "no stacks: %s" % e
        lines = [line for line in out.splitlines() if line.startswith(("Thread ", "#"))] or out.splitlines()[-30:]
        fields = proc_stat(pid)
        try:
            with open("/proc/%d/wchan" % pid) as f:
                wchan = f.read().strip()
        except OSError:
            wchan = "?"
        state = "%s in %s" % (fields[0], wchan) if fields else "gone"
        print("== stacks of %d (%s, %s)\n%s" % (pid, name, state, "\n".join(lines)), flush=True)


def fail(message):
    print("FAIL (stacks follow): " + message, flush=True)
    dump_stacks()
    dump_consoles()
    raise TestFailure(message)


def run_test(main):
    """Runs main(), turning a TestFailure into a FAIL line and exit status 1."""
    try:
        sys.exit(main())
    except TestFailure as e:
        print("FAIL: " + str(e), flush=True)
        sys.exit(1)


def wait_for(what, predicate, timeout=LIMIT, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            fail("timed out waiting for " + what)
        time.sleep(step)


class Display:
    """An Xvfb on a free display number; use as a context manager."""

    def __init__(self, size=SCREEN):
        self.size = size
        read_fd, write_fd = os.pipe()
        # Only the abstract socket, which is the network namespace's own: the files in
        # /tmp/.X11-unix are shared by all namespaces, and an Xvfb of a test in another
        # one that takes the same number replaces them, and removes them as it ends.
        # -noreset: by default the server resets when its last client leaves (a short
        # xdotool call, say), and a program that connects during the reset is dropped
        # ("could not connect to display"); measured 100 of 2000 connects under load.
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % size, "-nolisten", "tcp",
             "-nolisten", "unix", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.stop()
            fail("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self._awake = keep_awake(self.name)

    def env(self, base=None, **extra):
        """An environment for programs on this display (no Wayland, no offscreen Qt)."""
        env = dict(os.environ if base is None else base)
        for key in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            env.pop(key, None)
        env["DISPLAY"] = self.name
        env["DBUS_SESSION_BUS_ADDRESS"] = NO_BUS
        env.update(extra)
        return env

    def stop(self):
        if getattr(self, "_awake", None):
            self._awake.set()
        stop_process(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class WindowManager:
    """openbox on a Display, for what only a window manager does: focus that follows
    clicks, the stacking of a window above its owner. Use as a context manager."""

    def __init__(self, display):
        if not shutil.which("openbox"):
            fail("openbox is not installed (scripts/install-deps installs it)")
        self.env = display.env()
        # Its own empty configuration folder: the machine's user settings play no part.
        self.home = tempfile.mkdtemp(prefix="folium-wm-")
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=dict(self.env, XDG_CONFIG_HOME=self.home),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("openbox to manage the screen", self.running)

    def running(self):
        if self.proc.poll() is not None:
            fail("openbox ended at once")
        out = x_client(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False)
        return "window id" in out

    def stop(self):
        stop_process(self.proc)
        shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def stacking(env):
    """The window manager's top-level windows from the bottom to the top, as xdotool
    names them (decimal ids)."""
    out = x_client(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env, check=False)
    if "#" not in out:
        return []
    return [str(int(w.strip(), 16)) for w in out.split("#", 1)[1].split(",") if w.strip()]


# -- windows -------------------------------------------------------------------------

def wake(env):
    """Connects to the X server once, which has it look at all its clients again."""
    try:
        subprocess.run(["xdotool", "getmouselocation"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=NUDGE)
    except subprocess.TimeoutExpired:
        pass


def keep_awake(name):
    """Wakes the X server on display `name` every NUDGE seconds (see there) from a thread
    of its own, also while the test waits on something else (a file, the journal) for a
    program that waits on the server. Returns the event that ends it."""
    done = threading.Event()
    env = dict(os.environ, DISPLAY=name)

    def run():
        while not done.wait(NUDGE):
            wake(env)

    threading.Thread(target=run, daemon=True).start()
    return done


def x_client(command, env, check=True):
    """Runs a client of the X server (xdotool, import) to its end, waking the server while
    it waits (see NUDGE); returns its standard output. Fails at the limit."""
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    end = time.monotonic() + LIMIT
    while True:
        try:
            out, _ = proc.communicate(timeout=NUDGE)
            break
        except subprocess.TimeoutExpired:
            if time.monotonic() >= end:
                proc.kill()
                proc.communicate()
                fail("%s did not end within %d s" % (" ".join(command), LIMIT))
            wake(env)
    if check and proc.returncode != 0:
        raise subprocess.CalledProcessError(proc.returncode, command, out)
    return out


def xdotool(env, *args, check=True):
    return x_client(["xdotool", *args], env, check)


def windows(env, name):
    """Ids of the visible windows whose title matches the regular expression `name`."""
    return xdotool(env, "search", "--onlyvisible", "--name", name, check=False).split()


def window(env, name, timeout=LIMIT):
    """The one visible window titled `name`, waiting for it."""
    return wait_for("a window named " + name, lambda: (windows(env, name) or [None])[0], timeout)


def shown_windows(env):
    """Ids of all visible windows, named or not (a combobox's list has no title of its own)."""
    found = set(xdotool(env, "search", "--onlyvisible", "--name", "", check=False).split())
    return found | set(xdotool(env, "search", "--onlyvisible", "--class", "", check=False).split())


def new_window(env, known, what, timeout=LIMIT):
    """A visible window that is not among the ids `known`, waiting for it: a popup
    list or a menu that opens."""
    return wait_for(what, lambda: sorted(shown_windows(env) - set(known))[:1], timeout)[0]


def geometry(env, wid):
    """(x, y, width, height) of the window on the screen."""
    values = dict(line.split("=", 1) for line in xdotool(env, "getwindowgeometry", "--shell", wid).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def mouse(env):
    values = dict(line.split("=", 1) for line in xdotool(env, "getmouselocation", "--shell").split())
    return int(values["X"]), int(values["Y"])


def move(env, x, y):
    # mousemove --sync waits for a motion event: never ask it for the place it already is.
    if mouse(env) != (x, y):
        xdotool(env, "mousemove", "--sync", str(x), str(y))


def click(env, x, y):
    move(env, x, y)
    xdotool(env, "click", "1")


def park_mouse(env):
    """Moves the pointer to the screen's corner, away from hover effects. The hover look
    goes with the window's next repaint: wait for the look itself (wait_screen)."""
    move(env, 0, 0)


def key(env, *keys):
    """Keys to the window with the keyboard focus (the one under the pointer, without a window manager)."""
    xdotool(env, "key", "--delay", "100", *keys)


# -- the screen ----------------------------------------------------------------------

class Image:
    """Packed R, G, B pixels."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        rows = [self.data[((y + r) * self.width + x) * 3:((y + r) * self.width + x + w) * 3] for r in range(h)]
        return Image(w, h, b"".join(rows))

    def mean(self):
        return sum(self.data) / max(1, len(self.data))

    def count(self, predicate, step=1):
        """Pixels (sampled every `step` in both directions) for which predicate((r, g, b)) holds."""
        return sum(1 for y in range(0, self.height, step) for x in range(0, self.width, step)
                   if predicate(self.pixel(x, y)))

    def changed(self, other):
        """Pixels that differ from the same place in `other`."""
        return sum(1 for i in range(0, len(self.data), 3) if self.data[i:i + 3] != other.data[i:i + 3])

    def rotated180(self):
        pixels = [self.data[i:i + 3] for i in range(0, len(self.data), 3)]
        return Image(self.width, self.height, b"".join(reversed(pixels)))

    def difference(self, other):
        """Mean absolute difference per channel, 0 to 255."""
        if (self.width, self.height) != (other.width, other.height):
            fail("images of different sizes compared")
        return sum(abs(a - b) for a, b in zip(self.data, other.data)) / max(1, len(self.data))


def decode(source, size=None):
    """Decodes an image file (path or bytes) with ImageMagick into an Image, scaled to
    size=(w, h) exactly when given."""
    args = ["/usr/bin/convert", "-" if isinstance(source, bytes) else source]
    if size:
        args += ["-resize", "%dx%d!" % size]
    args += ["-depth", "8", "ppm:-"]
    r = subprocess.run(args, input=source if isinstance(source, bytes) else None, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if r.returncode != 0:
        fail("cannot decode image: " + r.stderr.decode(errors="replace").strip())
    magic, w, h, depth, data = r.stdout.split(maxsplit=4)
    width, height = int(w), int(h)
    if magic != b"P6" or int(depth) != 255 or len(data) != width * height * 3:
        fail("unexpected decoder output")
    return Image(width, height, data)


def screenshot(env, path, window=None):
    """The whole screen into a PNG at `path`, returned as an Image. With window=(x, y,
    w, h), that part is also kept beside it, in <name>_window.png."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    grab(env, path)
    keep_window(path, window)
    return decode(path)


def grab(env, path):
    """The whole screen into a PNG at `path`."""
    x_client(["import", "-window", "root", path], env)


def keep_window(path, window):
    """The part (x, y, w, h) of the screenshot at `path` into <name>_window.png beside it."""
    if window:
        x, y, w, h = window
        subprocess.run(["/usr/bin/convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                        path[:-len(".png")] + "_window.png"], check=True)


def wait_screen(env, path, what, predicate, window=None, timeout=LIMIT):
    """Takes screenshots into `path` until predicate(image) holds, for a look that comes
    with a repaint (a picture in the preview, a thumbnail, a popup); returns that image.
    With window=(x, y, w, h) that part is kept as screenshot() keeps it. When the wait
    fails, the last screenshot stays at `path`."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    end = time.monotonic() + timeout
    while True:
        grab(env, path)
        image = decode(path)
        if predicate(image):
            keep_window(path, window)
            return image
        if time.monotonic() >= end:
            keep_window(path, window)
            fail("timed out waiting for %s (the screen is in %s)" % (what, path))
        time.sleep(0.1)
