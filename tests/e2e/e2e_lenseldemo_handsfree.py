#!/usr/bin/python3
"""LenselDemo with hands-free capture, as a user works with it: no click, no key.

The settings file has hands-free capture on. The virtual camera follows a scene script
that this test rewrites: three pages are laid down one after another, each taken away
again, and each gives one capture (image_001..003). Then Space captures once more.
Screenshots go to <build>/screenshots/e2e/lenseldemo_handsfree/.

Usage: e2e_lenseldemo_handsfree.py <build dir>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import CaptureWindow, Run, capture_settings, screenshots, wait_files, write_ini  # noqa: E402
from xvfb import Display, fail, key, park_mouse, run_test, screenshot, wait_for, window, xdotool  # noqa: E402

# Generous: a sanitizer build on two busy cores still gets there.
CAPTURE_TIMEOUT = 60.0
# Top-right corner of the live picture, where the armed ring sits (640x480 fitted into
# the 620x340 preview area below the title row).
RING = (509, 64, 28, 28)


def lay(script, view):
    """What lies under the camera from now on (a whole new file, renamed over the old)."""
    with open(script + ".part", "w") as f:
        f.write(view + "\n")
    os.replace(script + ".part", script)


def shows_ring(win, image):
    """The armed ring's light outline in the picture's top-right corner."""
    return win.part(image, RING).count(lambda p: min(p) > 190) >= 10


def captures(run):
    return [c["args"][1] for c in run.journal("Cam_CameraCaptureFile")]


def main():
    build = os.path.abspath(sys.argv[1])
    shots = screenshots(build, "lenseldemo_handsfree")
    with Display() as display, Run(build, "LenselDemo", "e2e-handsfree-") as run:
        script = os.path.join(run.root, "scene.txt")
        lay(script, "empty")
        write_ini(run.ini, {"Settings": capture_settings(run.scans, 640, 480, bAutoCapture=1)})
        env = run.start(display, "Desk Camera:res=640x480,script=" + script)
        win = CaptureWindow(env, window(env, "^Folium$"))
        wait_for("the stream", lambda: run.journal("Cam_CameraCaptureStart"))
        park_mouse(env)

        # Armed: the ring shows over the picture of the empty desk.
        ring = os.path.join(shots, "01_armed_empty_desk.png")
        wait_for("the armed ring", lambda: shows_ring(win, screenshot(env, ring, win.rect)), CAPTURE_TIMEOUT, 0.5)

        # Three pages, one after another; each new one is taken once it lies still.
        expected = []
        for n, page in enumerate((2, 3, 4), start=1):
            lay(script, "page %d" % page)
            expected.append(os.path.join(run.scans, "image_%03d.jpg" % n))
            wait_for("hands-free capture %d" % n, lambda: len(captures(run)) >= n, CAPTURE_TIMEOUT)
            if captures(run) != expected:
                fail("after page %d: captured %s" % (page, captures(run)))
            wait_files(run.scans, [os.path.basename(expected[-1])], CAPTURE_TIMEOUT)
            if n == 1:
                screenshot(env, os.path.join(shots, "02_first_page_taken.png"), win.rect)
        if any(c["status"] != 0 or c["args"][2]["nCropType"] != 1 for c in run.journal("Cam_CameraCaptureFile")):
            fail("a hands-free capture failed or was not cropped")
        lay(script, "empty")  # taken away

        # The keyboard: Space is the scan button (the window needs the focus; there is
        # no window manager to give it).
        xdotool(env, "windowfocus", "--sync", win.wid)
        key(env, "space")
        wait_for("the capture by Space", lambda: len(captures(run)) >= 4, CAPTURE_TIMEOUT)
        # Nothing more was taken by itself: Space's capture is the fourth.
        if captures(run) != expected + [os.path.join(run.scans, "image_004.jpg")]:
            fail("captured %s" % captures(run))
        wait_files(run.scans, ["image_004.jpg"], CAPTURE_TIMEOUT)
        park_mouse(env)
        screenshot(env, os.path.join(shots, "03_four_captures.png"), win.rect)

        win.click(CaptureWindow.CLOSE)
        rc = run.wait(20, "the close button did not end the program")
        if rc != 0:
            fail("LenselDemo exited with %d" % rc)
        print("screenshots in " + shots)
        return 0


if __name__ == "__main__":
    run_test(main)
