#!/usr/bin/python3
"""LenselDemo as a user sees it: the whole program on a virtual display and camera.

Starts its own Xvfb, runs LenselDemo (a copy beside its own LastSetting.ini) on the
virtual camera 'Desk Camera', checks the window and its live picture, scans three
times, checks the files and the SDK's journal, saves screenshots under
<build>/screenshots/ and closes the window with its own close button.

Usage: xvfb_lenseldemo.py <build dir>
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e", "support"))

from folium import Run, capture_settings, write_ini  # noqa: E402
from xvfb import LIMIT, SCREEN, Display, click, fail, geometry, run_test, wait_for, wait_screen, window  # noqa: E402

WINDOW = (840, 480)
WHITE = (255, 255, 255)


def list_ink(image, wx, wy):
    """Pixels in the thumbnail list that are not its white background."""
    return image.region(wx + 640, wy + 60, 180, 390).count(lambda p: p != WHITE, step=2)


def live(image, x, y, w, h):
    """The window is painted (its bottom strip) and shows a picture in the preview's centre."""
    centre = [image.pixel(x + 310 + dx, y + 195 + dy) for dx in (-40, 0, 40) for dy in (-30, 0, 30)]
    return image.pixel(x + 20, y + h - 20) == (237, 237, 237) and any(p != (239, 239, 239) for p in centre)


def find_scan_button(image, wx, wy):
    """The scan button: the lowest row of the bottom strip with a long run of white."""
    for y in range(wy + WINDOW[1] - 1, wy + WINDOW[1] - 140, -1):
        run = best = 0
        best_end = 0
        for x in range(wx, wx + 620):
            if image.pixel(x, y) == WHITE:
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
    with Display() as display, Run(build, "LenselDemo", "lenseldemo-xvfb-") as run:
        write_ini(run.ini, {"Settings": capture_settings(run.scans, 1600, 1200)})
        env = run.start(display, "Desk Camera")

        wid = window(env, "^Folium$")
        x, y, w, h = geometry(env, wid)
        if (w, h) != WINDOW:
            fail("window is %dx%d, not 840x480" % (w, h))
        if (x, y) != ((SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2):
            fail("window at %d,%d is not centred" % (x, y))
        wait_for("the stream", lambda: run.journal("Cam_CameraCaptureStart"))
        image = wait_screen(env, os.path.join(shots, "lenseldemo_live.png"), "the painted window with a picture",
                            lambda image: live(image, x, y, w, h))
        # Bottom strip, panel corner and picture.
        strip = image.pixel(x + 20, y + h - 20)
        if strip != (237, 237, 237):
            fail("bottom strip colour %s" % (strip,))
        panel = image.pixel(x + 14, y + 100)
        if panel != (239, 239, 239):
            fail("panel colour %s" % (panel,))
        centre = [image.pixel(x + 310 + dx, y + 195 + dy) for dx in (-40, 0, 40) for dy in (-30, 0, 30)]
        if all(p == (239, 239, 239) for p in centre):
            fail("no picture in the preview area")

        if list_ink(image, x, y) != 0:
            fail("the thumbnail list is not empty before the first scan")

        scan = find_scan_button(image, x, y)
        if not scan:
            fail("scan button not found")
        for n in range(1, 4):
            click(env, scan[0] + 20 * (n - 2), scan[1])
            wait_for("capture %d" % n, lambda: len(run.journal("Cam_CameraCaptureFile")) >= n)
        stills = run.journal("Cam_CameraCaptureFile")
        expected = [os.path.join(run.scans, "image_%03d.jpg" % n) for n in range(1, 4)]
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
        wait_screen(env, os.path.join(shots, "lenseldemo_scans.png"), "thumbnails drawn after three scans",
                    lambda image: list_ink(image, x, y) >= 1000)

        # The title bar's close button: the rightmost button, 30 pixels from the edge.
        before = len(run.journal())
        click(env, x + w - 30 - 20, y + 10 + 20)
        rc = run.wait(LIMIT, "the close button did not end the program")
        if rc != 0:
            fail("LenselDemo exited with %d" % rc)
        after = [c["call"] for c in run.journal()[before:]]
        if "Cam_CameraCaptureStop" not in after:
            fail("the stream was not stopped on close: %s" % after)
        print("screenshots in " + shots)
        return 0


if __name__ == "__main__":
    run_test(main)
