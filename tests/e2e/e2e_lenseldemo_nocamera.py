#!/usr/bin/python3
"""LenselDemo started without a camera, on a virtual display.

The error box comes first, before the window; its OK (the Return key) closes it; then
the window opens without a picture, as it would with a camera otherwise, and its close
button ends the program. Screenshots
go to <build>/screenshots/e2e/lenseldemo_nocamera/.

Usage: e2e_lenseldemo_nocamera.py <build dir>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import CaptureWindow, Run, capture_settings, screenshots, write_ini  # noqa: E402
from xvfb import (LIMIT, Display, fail, geometry, key, move, park_mouse, run_test, wait_for, wait_screen,  # noqa: E402
                  window, windows)

PANEL = (239, 239, 239)
WHITE = (255, 255, 255)
PRESSED = (207, 207, 207)


def box_drawn(image):
    """The error box is painted: its red icon shows and the screen's black is gone from it."""
    red = image.count(lambda p: p[0] > 200 and p[1] < 80 and p[2] < 80)
    black = image.count(lambda p: max(p) < 16, step=2)
    return red >= 20 and black <= image.width * image.height // 40


def main():
    build = os.path.abspath(sys.argv[1])
    shots = screenshots(build, "lenseldemo_nocamera")
    with Display() as display, Run(build, "LenselDemo", "e2e-nocamera-") as run:
        write_ini(run.ini, {"Settings": capture_settings(run.scans, 1600, 1200)})
        env = run.start(display, "")

        box = window(env, "^错误$")
        bx, by, bw, bh = geometry(env, box)
        if windows(env, "^Folium$"):
            fail("the capture window shows before the error box is closed")
        park_mouse(env)
        # Painted, it takes the keyboard as well.
        wait_screen(env, os.path.join(shots, "01_error_box.png"), "the error box's paint",
                    lambda image: box_drawn(image.region(bx, by, bw, bh)), (bx, by, bw, bh))
        if run.journal("Cam_CameraCaptureStart"):
            fail("a stream was started without a camera")

        # Without a window manager the keyboard goes to the window under the pointer.
        move(env, bx + bw // 2, by + bh // 3)
        key(env, "Return")
        wait_for("the error box to close", lambda: box not in windows(env, "^错误$"))
        win = CaptureWindow(env, window(env, "^Folium$"))
        park_mouse(env)
        # No picture can come without a camera: the first paint shows all there is.
        shot = wait_screen(env, os.path.join(shots, "02_no_picture.png"), "the window's first paint", win.painted,
                           win.rect)
        preview = win.part(shot, CaptureWindow.PREVIEW)
        if preview.count(lambda p: p != PANEL, step=2):
            fail("the preview area shows something without a camera")
        # The same window as with a camera, minus the picture: no upload button outside
        # web mode, and the crop button shows auto-crop on.
        if win.face(shot, CaptureWindow.UPLOAD) == WHITE:
            fail("the upload button shows in desktop mode after a failed start-up")
        corner = win.face(shot, CaptureWindow.CROP)
        if corner != PRESSED:
            fail("the crop button does not show auto-crop on after a failed start-up (%s)" % (corner,))
        calls = [c["call"] for c in run.journal()]
        if calls.count("Cam_GetDevCount") != 1 or "Cam_CameraCaptureStart" in calls:
            fail("SDK calls without a camera: %s" % calls)

        before = len(run.journal())
        win.click(CaptureWindow.CLOSE)
        rc = run.wait(LIMIT, "the close button did not end the program")
        if rc != 0:
            fail("LenselDemo ended with status %d:\n%s" % (rc, run.log()[-2000:]))
        if "Cam_CameraCaptureStop" in [c["call"] for c in run.journal()[before:]]:
            fail("a stream was stopped that never ran")
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
