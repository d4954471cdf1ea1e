"""The programs as a user runs them, and what the tests know of their windows.

Every run gets a folder of its own: a copy of the program with libLensel.so beside
it (both have RPATH $ORIGIN) and the PDF export's module, so that the LastSetting.ini
beside the copy is the run's own, plus a home, a runtime folder, a capture folder and
the SDK's journal.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from netns import isolate_network  # noqa: E402,F401  (re-exported for the tests)
from processes import stop_process  # noqa: E402
from xvfb import CONSOLES, LIMIT, click, fail, geometry, wait_for  # noqa: E402


def screenshots(build, name):
    """The folder for this test's screenshots in the build tree, emptied."""
    path = os.path.join(build, "screenshots", "e2e", name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write_ini(path, groups):
    """An INI file of {group: {key: value}}."""
    with open(path, "w", encoding="utf-8") as f:
        for group, keys in groups.items():
            f.write("[%s]\n" % group)
            for k, v in keys.items():
                f.write("%s=%s\n" % (k, v))


def capture_settings(folder, width, height, **more):
    """The capture window's group with all twelve keys."""
    keys = {"FilePath": folder, "DevName": 0, "XResolution": width, "YResolution": height, "bIsWater": 0,
            "WaterContent": "", "WaterFont": 20, "WaterColorR": 0, "WaterColorG": 0, "WaterColorB": 0,
            "bTextEn": 0, "FileFormat": 0}
    keys.update(more)
    return keys


def journal(path, name=None):
    """The SDK calls in the journal so far, or only those of one function."""
    calls = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            calls = [json.loads(line) for line in f if line.strip()]
    return [c for c in calls if name is None or c["call"] == name]


class Run:
    """One program copy in a folder of its own, started on a display."""

    def __init__(self, build, program, prefix):
        self.build = build
        self.program = program
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.bindir = os.path.join(self.root, "bin")
        self.scans = os.path.join(self.root, "scans")
        self.trace = os.path.join(self.root, "journal.jsonl")
        self.log_path = os.path.join(self.root, "program.log")
        self.ini = os.path.join(self.bindir, "LastSetting.ini")
        self.proc = None
        os.makedirs(self.bindir)
        for name in (program, "libLensel.so", "libfoliumpdfexport.so"):
            shutil.copy2(os.path.join(build, "bin", name), self.bindir)
        os.makedirs(os.path.join(self.root, "home"))
        os.makedirs(os.path.join(self.root, "run"), mode=0o700)

    def prepare_bridge(self, source, width, height):
        """For OptikaServer: certificates made by scripts/make-certs in a folder of the
        run's own, named as the bridge's WorkDir in LastSetting.ini beside the capture
        settings. Returns that folder."""
        workdir = os.path.join(self.root, "certs") + "/"
        subprocess.run([os.path.join(source, "scripts", "make-certs"), workdir], check=True,
                       stdout=subprocess.DEVNULL)
        write_ini(self.ini, {"Bridge": {"WorkDir": workdir}, "Settings": capture_settings(self.scans, width, height)})
        return workdir

    def start(self, display, cameras, base=None):
        """Starts the program on the virtual cameras `cameras` (LENSEL_CAMERAS), or with
        cameras=None on the machine's own, in the environment `base` (default: ours)."""
        env = display.env(base, HOME=os.path.join(self.root, "home"), XDG_RUNTIME_DIR=os.path.join(self.root, "run"),
                          LENSEL_TRACE=self.trace)
        if cameras is None:
            env.pop("LENSEL_CAMERAS", None)
        else:
            env["LENSEL_CAMERAS"] = cameras
        self.env = env
        self._log = open(self.log_path, "wb")
        CONSOLES.append(self.log_path)
        self.proc = subprocess.Popen([os.path.join(self.bindir, self.program)], cwd=self.root, env=env,
                                     stdout=self._log, stderr=self._log)
        return env

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait(self, timeout, what):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            fail(what)

    def wait_log(self, text, timeout=LIMIT, start=0):
        """Waits until the program's console (from offset `start` on) holds `text`;
        returns the offset after it. Fails when the program ends first."""
        def found():
            at = self.log().find(text, start)
            if at < 0 and self.proc.poll() is not None:
                fail("the program ended (status %s) without printing %r:\n%s"
                     % (self.proc.returncode, text, self.log()[-2000:]))
            return at + len(text) if at >= 0 else None
        try:
            return wait_for(repr(text) + " on the console", found, timeout)
        except Exception:
            print("console:\n" + self.log()[-3000:], flush=True)
            raise

    def journal(self, name=None):
        return journal(self.trace, name)

    def stop(self):
        if self.proc:
            stop_process(self.proc)
            self._log.close()
        if os.environ.get("FOLIUM_KEEP_WORK"):
            print("work folder kept: " + self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class CaptureWindow:
    """The 840x480 capture window at its place on the screen.

    Places of the controls, from the window's fixed layout:
    - title bar: 40x40 buttons, 10 apart, 10 from the top and 30 from the right edge,
      from the right close, maximise, minimise, settings;
    - left column 620 wide; its bottom strip (140 high, 9-pixel margins) holds the tool
      strip (300x70, centred, 9-pixel margins: stretch, rotate left, rotate right,
      stretch, crop, book mode; 50x50 buttons 6 apart) and under it the scan button (240x36,
      centred, on the bottom margin);
    - right column 220 wide with the upload button (180x36, centred, on the bottom margin).
    """
    SIZE = (840, 480)
    CLOSE = (790, 30)
    MAXIMISE = (740, 30)
    MINIMISE = (690, 30)
    SETTINGS = (640, 30)
    ROTATE_LEFT = (226, 384)
    ROTATE_RIGHT = (282, 384)
    CROP = (370, 384)
    BOOK = (426, 384)
    SCAN = (310, 453)
    UPLOAD = (730, 453)
    # Inside the preview, clear of the bottom strip and of the frame counter's corner.
    PREVIEW = (100, 60, 420, 270)
    LIST = (629, 60, 200, 350)  # the part that stays list in both modes

    def __init__(self, env, wid):
        self.env = env
        self.wid = wid
        self.x, self.y, w, h = geometry(env, wid)
        if (w, h) != self.SIZE:
            fail("the capture window is %dx%d, not 840x480" % (w, h))

    @property
    def rect(self):
        return (self.x, self.y) + self.SIZE

    def at(self, place):
        return self.x + place[0], self.y + place[1]

    def click(self, place):
        click(self.env, *self.at(place))

    def colour(self, image, place):
        return image.pixel(*self.at(place))

    def face(self, image, button):
        """The colour of a button's face, beside its icon or text."""
        return self.colour(image, (button[0] - 20, button[1] + 12))

    def part(self, image, area):
        x, y, w, h = area
        return image.region(self.x + x, self.y + y, w, h)

    def painted(self, image):
        """The window has had its first paint: the scan button's face is drawn."""
        return self.face(image, self.SCAN) == (255, 255, 255)


# The settings window's row panels.
SETTINGS_ROW = (249, 249, 249)


def settings_rows(image, x, top, bottom):
    """(top, bottom) of each row panel of the settings window down column x."""
    found, start = [], None
    for y in range(top, bottom):
        inside = image.pixel(x, y) == SETTINGS_ROW
        if inside and start is None:
            start = y
        elif not inside and start is not None:
            found.append((start, y))
            start = None
    return [r for r in found if r[1] - r[0] >= 40]


def wait_files(folder, names, timeout=LIMIT):
    """Waits until every file is there (the SDK renames each whole file into place)."""
    paths = [os.path.join(folder, n) for n in names]
    wait_for(", ".join(names), lambda: all(os.path.exists(p) for p in paths), timeout)
    return paths


def jpeg_size(data):
    """(width, height) from a JPEG's start-of-frame header, or None when it has none."""
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        if marker == 0xFF:
            i += 1
            continue
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    return None
