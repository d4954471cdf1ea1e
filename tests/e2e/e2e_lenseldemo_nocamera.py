#!/usr/bin/python3
"""LenselDemo started without a camera, on a virtual display.

The error box comes first, before the window; its OK (the Return key) closes it; then
the window opens without a picture and its close button ends the program. Screenshots
go to <build>/screenshots/e2e/lenseldemo_nocamera/.

Usage: e2e_lenseldemo_nocamera.py <build dir>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import CaptureWindow, Run, capture_settings, screenshots, write_ini  # noqa: E402
from xvfb import Display, fail, geometry, key, move, park_mouse, run_test, screenshot, wait_for, window, windows  # noqa: E402

PANEL = (239, 239, 239)
WHITE = (255, 255, 255)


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
        time.sleep(0.5)
        park_mouse(env)
        screenshot(env, os.path.join(shots, "01_error_box.png"), (bx, by, bw, bh))
        if run.journal("Cam_CameraCaptureStart"):
            fail("a stream was started without a camera")

        # Without a window manager the keyboard goes to the window under the pointer.
        move(env, bx + bw // 2, by + bh // 3)
        key(env, "Return")
        wait_for("the error box to close", lambda: box not in windows(env, "^错误$"))
        win = CaptureWindow(env, window(env, "^Folium$"))
        time.sleep(1.0)
        park_mouse(env)
        shot = screenshot(env, os.path.join(shots, "02_no_picture.png"), win.rect)
        preview = win.part(shot, CaptureWindow.PREVIEW)
        if preview.count(lambda p: p != PANEL, step=2):
            fail("the preview area shows something without a camera")
        if win.face(shot, CaptureWindow.UPLOAD) != WHITE:
            fail("the upload button is not there after a failed start-up")
        corner = win.face(shot, CaptureWindow.CROP)
        if corner != WHITE:
            fail("the crop button looks pressed after a failed start-up (%s)" % (corner,))
        calls = [c["call"] for c in run.journal()]
        if calls.count("Cam_GetDevCount") != 1 or "Cam_CameraCaptureStart" in calls:
            fail("SDK calls without a camera: %s" % calls)

        before = len(run.journal())
        win.click(CaptureWindow.CLOSE)
        rc = run.wait(10, "the close button did not end the program")
        if rc != 0:
            fail("LenselDemo ended with status %d:\n%s" % (rc, run.log()[-2000:]))
        if "Cam_CameraCaptureStop" in [c["call"] for c in run.journal()[before:]]:
            fail("a stream was stopped that never ran")
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
