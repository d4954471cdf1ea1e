"""A room of the test's own for the emulated UVC camera (libuvcshim.so).

enter() re-runs the calling script in a private mount namespace, once, and there
lays a tmpfs over /dev and over /sys/class, each a copy of what was there (device
nodes and folders bound in, links copied), so that the programs find the emulated
camera's nodes where they look for a camera. The machine's own /dev and /sys are
never written to: every mount is made inside the new namespace, and the script
makes sure it is in one before it mounts anything. Where the machine allows no
private mount namespace, the test is skipped with a message (exit status 77).

Room.camera() describes a camera and makes its nodes; Room.env() is the
environment that loads the shim into a program.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SKIP = 77
_OUTER = "FOLIUM_UVCROOM_OUTER"


def skip(why):
    print("SKIP: " + why, flush=True)
    sys.exit(SKIP)


def _namespace():
    return os.readlink("/proc/self/ns/mnt")


def _run(*args):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise OSError("%s: %s" % (" ".join(args), r.stderr.strip()))


def _copy_tree_of_nodes(source, target):
    """Fills target (on a fresh tmpfs) with what source holds: links copied, the rest
    bound in place (device nodes, sockets, folders such as pts and shm)."""
    for entry in os.scandir(source):
        place = os.path.join(target, entry.name)
        mode = entry.stat(follow_symlinks=False).st_mode
        if stat.S_ISLNK(mode):
            os.symlink(os.readlink(entry.path), place)
            continue
        if stat.S_ISDIR(mode):
            os.mkdir(place, stat.S_IMODE(mode))
        else:
            with open(place, "w"):
                pass
        try:
            _run("mount", "--rbind", entry.path, place)
        except OSError:
            pass  # something the namespace may not bind (a busy mount): left out


def _copy_classes(source, target):
    """/sys/class: each class folder with the links to its devices."""
    for entry in os.scandir(source):
        if not entry.is_dir(follow_symlinks=False):
            continue
        folder = os.path.join(target, entry.name)
        os.mkdir(folder)
        for item in os.scandir(entry.path):
            if item.is_symlink():
                os.symlink(os.readlink(item.path), os.path.join(folder, item.name))


def _lay_over(path, fill):
    """A tmpfs over path, filled by fill(staging) from path's own content first."""
    staging = tempfile.mkdtemp(prefix="uvcroom-")
    _run("mount", "-t", "tmpfs", "-o", "mode=0755,size=16m", "uvcroom", staging)
    fill(path, staging)
    _run("mount", "--move", staging, path)
    os.rmdir(staging)


def enter():
    """Runs the rest of the calling script in the room: re-executes it under unshare
    once, then builds the private /dev and /sys/class. Returns a Room."""
    if os.environ.get(_OUTER) is None:
        if not shutil.which("unshare") or not shutil.which("mount"):
            skip("unshare or mount is missing: no private mount namespace for the emulated camera")
        for flags in (["-m"], ["-r", "-m"]):
            if subprocess.run(["unshare", *flags, "true"], capture_output=True).returncode == 0:
                os.environ[_OUTER] = _namespace()
                sys.stdout.flush()
                os.execvp("unshare", ["unshare", *flags, "--propagation", "private", sys.executable, *sys.argv])
        skip("this machine allows no private mount namespace (unshare -m): the emulated camera needs one")
    if _namespace() == os.environ[_OUTER]:
        skip("not in a mount namespace of its own: the machine's /dev is left alone")
    try:
        _lay_over("/dev", _copy_tree_of_nodes)
        if os.path.isdir("/sys/class"):
            _lay_over("/sys/class", _copy_classes)
        else:
            raise OSError("no /sys/class")
        with open("/dev/.uvcshim", "w") as f:
            f.write("a private /dev for the emulated UVC camera\n")
        os.makedirs("/sys/class/video4linux", exist_ok=True)
    except OSError as e:
        skip("cannot make the private /dev and /sys/class: %s" % e)
    return Room()


class Room:
    """The shim's folder (its cameras file and the test's control files) and nodes."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="uvcshim-")
        self._config = []

    def camera(self, node, card, formats, metadata=None, options=(), bus="usb-0000:00:14.0-1", serial=None,
               button=None):
        """A camera on /dev/<node>: formats is [("MJPG", ["1920x1080@30", ...]), ...]
        in the device's order (rates in frames a second, '*' after the default);
        metadata names its metadata node; options are "busy", "denied"; bus is its
        place on the USB bus (QUERYCAP's bus_info), serial its USB serial number; button
        names its capture button's input node ("event7": /dev/input/event7)."""
        self._config += ["camera " + node, "card " + card, "bus " + bus]
        if metadata:
            self._config.append("metadata " + metadata)
        if button:
            self._config.append("button " + button)
            self.input_node(bus, button)
        for name, sizes in formats:
            self._config.append("format %s %s" % (name, " ".join(sizes)))
        self._config += list(options)
        with open(os.path.join(self.dir, "cameras"), "w") as f:
            f.write("\n".join(self._config) + "\n")
        for index, name in enumerate(n for n in (node, metadata) if n):
            self.plug(name, card, index, bus, serial)

    @staticmethod
    def plug(node, card, index, bus="usb-0000:00:14.0-1", serial=None):
        """The node and its sysfs folder, as udev leaves them for a plugged camera: its
        device link leads to the camera's USB interface, beside which the USB device
        holds its serial number."""
        with open("/dev/" + node, "w"):
            pass
        os.chmod("/dev/" + node, 0o660)
        folder = "/sys/class/video4linux/" + node
        os.makedirs(folder, exist_ok=True)
        for attribute, value in (("name", card), ("index", str(index)), ("dev", "81:%d" % index)):
            with open(os.path.join(folder, attribute), "w") as f:
                f.write(value + "\n")
        usb = "/sys/class/video4linux/.usb/" + bus
        os.makedirs(os.path.join(usb, "interface0"), exist_ok=True)
        if serial:
            with open(os.path.join(usb, "serial"), "w") as f:
                f.write(serial + "\n")
        link = os.path.join(folder, "device")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.join(usb, "interface0"), link)

    _input_laid = False

    def input_node(self, bus, event):
        """The button's input node, /dev/input/<event>, and its sysfs folder under the
        camera's USB interface (input/inputN/eventN), as uvcvideo makes them. /dev/input
        becomes a tmpfs of the room's own first: the machine's input devices are not
        for the test, and nothing is ever made among them."""
        if not Room._input_laid:
            os.makedirs("/dev/input", exist_ok=True)
            _run("mount", "-t", "tmpfs", "-o", "mode=0755,size=1m", "uvcroom-input", "/dev/input")
            Room._input_laid = True
        with open("/dev/input/" + event, "w"):
            pass
        os.chmod("/dev/input/" + event, 0o660)
        number = event[len("event"):]
        os.makedirs("/sys/class/video4linux/.usb/%s/interface0/input/input%s/%s" % (bus, number, event),
                    exist_ok=True)

    def press(self, node):
        """The camera's own button is pressed once."""
        path = os.path.join(self.dir, node + ".button")
        count = 0
        if os.path.exists(path):
            with open(path) as f:
                count = int(f.read() or 0)
        with open(path + ".new", "w") as f:
            f.write(str(count + 1))
        os.replace(path + ".new", path)

    def page(self, node, jpeg):
        """The page the camera films from now on (JPEG bytes), replaced whole."""
        target = os.path.join(self.dir, node + ".jpg")
        with open(target + ".new", "wb") as f:
            f.write(jpeg)
        os.replace(target + ".new", target)

    def env(self, shim, base=None):
        """The environment that loads the shim into a program and shows it the machine's
        (the emulated) cameras."""
        env = dict(os.environ if base is None else base)
        env.pop("LENSEL_CAMERAS", None)
        env["UVCSHIM_DIR"] = self.dir
        env["LD_PRELOAD"] = " ".join(p for p in (env.get("LD_PRELOAD", ""), shim) if p)
        # Under AddressSanitizer the shim comes before its runtime in the list of libraries.
        env["ASAN_OPTIONS"] = ":".join(p for p in (env.get("ASAN_OPTIONS", ""), "verify_asan_link_order=0") if p)
        return env

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)
