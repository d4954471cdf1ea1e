#!/usr/bin/python3
"""LenselDemo as a user sees it: the whole program on a virtual display and camera.

Starts its own Xvfb, runs LenselDemo (a copy beside its own LastSetting.ini) on the
virtual camera 'Desk Camera', checks the window and its live picture, scans three
times, checks the files and the SDK's journal, saves screenshots under
<build>/screenshots/ and closes the window with its own close button.

Usage: xvfb_lenseldemo.py <build dir>
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = (1280, 800)
WINDOW = (840, 480)


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, predicate, timeout=20.0, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    fail("timed out waiting for " + what)


class Display:
    """An Xvfb of our own on a free display number, ended when we are."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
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

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def screenshot(env, path):
    subprocess.run(["import", "-window", "root", path], env=env, check=True)


def pixels(path):
    """The screenshot as (width, height, bytes) of packed R, G, B."""
    ppm = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "ppm:-"], check=True,
                         stdout=subprocess.PIPE).stdout
    # P6\n<w> <h>\n<max>\n<data>
    parts = ppm.split(b"\n", 3)
    w, h = (int(v) for v in parts[1].split())
    return w, h, parts[3]


def pixel(image, x, y):
    w, _, data = image
    i = (y * w + x) * 3
    return tuple(data[i:i + 3])


def journal(path):
    calls = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    calls.append(json.loads(line))
    return calls


def window_geometry(env, wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def click(env, x, y):
    # mousemove --sync waits for a motion event: never ask it for the place it already is.
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=env, check=True)


def list_ink(image, wx, wy):
    """Pixels in the thumbnail list that are not its white background."""
    count = 0
    for y in range(wy + 60, wy + 450, 2):
        for x in range(wx + 640, wx + 820, 2):
            if pixel(image, x, y) != (255, 255, 255):
                count += 1
    return count


def find_scan_button(image, wx, wy):
    """The scan button: the lowest row of the bottom strip with a long run of white."""
    for y in range(wy + WINDOW[1] - 1, wy + WINDOW[1] - 140, -1):
        run = best = 0
        best_end = 0
        for x in range(wx, wx + 620):
            if pixel(image, x, y) == (255, 255, 255):
                run += 1
                if run > best:
                    best, best_end = run, x
            else:
                run = 0
        if best >= 200:
            return best_end - best // 2, y - 10
    return None


def main():
    if len(sys.argv) < 2:
        fail("usage: xvfb_lenseldemo.py <build dir>")
    build = os.path.abspath(sys.argv[1])
    shots = os.path.join(build, "screenshots")
    os.makedirs(shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="lenseldemo-xvfb-")
    display = None
    program = None
    try:
        # A copy of the program with its SDK, so that its LastSetting.ini is ours alone.
        bindir = os.path.join(work, "bin")
        os.makedirs(bindir)
        for name in ("LenselDemo", "libLensel.so"):
            shutil.copy2(os.path.join(build, "bin", name), bindir)
        scans = os.path.join(work, "scans")
        with open(os.path.join(bindir, "LastSetting.ini"), "w", encoding="utf-8") as f:
            f.write("[Settings]\nFilePath=%s\nDevName=0\nXResolution=1600\nYResolution=1200\n"
                    "bIsWater=0\nWaterContent=\nWaterFont=20\nWaterColorR=0\nWaterColorG=0\n"
                    "WaterColorB=0\nbTextEn=0\nFileFormat=0\n" % scans)
        trace = os.path.join(work, "journal.jsonl")
        home = os.path.join(work, "home")
        runtime = os.path.join(work, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)

        display = Display()
        env = dict(os.environ)
        for key in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            env.pop(key, None)
        env.update(DISPLAY=display.name, HOME=home, XDG_RUNTIME_DIR=runtime, LENSEL_CAMERAS="Desk Camera",
                   LENSEL_TRACE=trace)
        log = open(os.path.join(work, "program.log"), "wb")
        program = subprocess.Popen([os.path.join(bindir, "LenselDemo")], env=env, stdout=log, stderr=log)

        def find_window():
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Folium$"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            ids = r.stdout.split()
            return ids[0] if ids else None

        wid = wait_for("the Folium window", find_window)
        x, y, w, h = window_geometry(env, wid)
        if (w, h) != WINDOW:
            fail("window is %dx%d, not 840x480" % (w, h))
        if (x, y) != ((SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2):
            fail("window at %d,%d is not centred" % (x, y))
        wait_for("the stream", lambda: any(c["call"] == "Cam_CameraCaptureStart" for c in journal(trace)))
        time.sleep(2.0)  # a few frames

        first = os.path.join(shots, "lenseldemo_live.png")
        screenshot(env, first)
        image = pixels(first)
        # Bottom strip, panel corner and picture.
        strip = pixel(image, x + 20, y + h - 20)
        if strip != (237, 237, 237):
            fail("bottom strip colour %s" % (strip,))
        panel = pixel(image, x + 14, y + 100)
        if panel != (239, 239, 239):
            fail("panel colour %s" % (panel,))
        centre = [pixel(image, x + 310 + dx, y + 195 + dy) for dx in (-40, 0, 40) for dy in (-30, 0, 30)]
        if all(p == (239, 239, 239) for p in centre):
            fail("no picture in the preview area")

        if list_ink(image, x, y) != 0:
            fail("the thumbnail list is not empty before the first scan")

        scan = find_scan_button(image, x, y)
        if not scan:
            fail("scan button not found")
        for n in range(1, 4):
            click(env, scan[0] + 20 * (n - 2), scan[1])
            wait_for("capture %d" % n,
                     lambda: len([c for c in journal(trace) if c["call"] == "Cam_CameraCaptureFile"]) >= n)
        stills = [c for c in journal(trace) if c["call"] == "Cam_CameraCaptureFile"]
        expected = [os.path.join(scans, "image_%03d.jpg" % n) for n in range(1, 4)]
        if [c["args"][1] for c in stills] != expected:
            fail("captured %s" % [c["args"][1] for c in stills])
        if any(c["status"] != 0 for c in stills):
            fail("a capture failed: %s" % [c["status"] for c in stills])
        for path in expected:
            with open(path, "rb") as f:
                if f.read(3) != b"\xff\xd8\xff":
                    fail(path + " is not a JPEG")
        params = [c["args"][2] for c in stills]
        if any(p["nCropType"] != 1 or p["nRotate"] != 0 for p in params):
            fail("unexpected capture parameters")
        time.sleep(1.0)
        second = os.path.join(shots, "lenseldemo_scans.png")
        screenshot(env, second)
        if list_ink(pixels(second), x, y) < 1000:
            fail("no thumbnails drawn after three scans")

        # The title bar's close button: the rightmost button, 30 pixels from the edge.
        before = len(journal(trace))
        click(env, x + w - 30 - 20, y + 10 + 20)
        try:
            rc = program.wait(10)
        except subprocess.TimeoutExpired:
            fail("the close button did not end the program")
        if rc != 0:
            fail("LenselDemo exited with %d" % rc)
        after = [c["call"] for c in journal(trace)[before:]]
        if "Cam_CameraCaptureStop" not in after:
            fail("the stream was not stopped on close: %s" % after)
        print("screenshots in " + shots)
        return 0
    finally:
        if program and program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(5)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        if display:
            display.stop()
        if os.environ.get("FOLIUM_KEEP_WORK"):
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
