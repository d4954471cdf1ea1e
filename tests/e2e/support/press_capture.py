#!/usr/bin/python3
"""Presses buttons of the capture window on $DISPLAY, as a user does, in the order given.

    press_capture.py JOURNAL [SCREENSHOT] ACTION...

ACTION is crop, left, right, scan or upload. JOURNAL is the program's LENSEL_TRACE
file: each crop and scan waits there for its SDK call before the next action. With
SCREENSHOT (a .png path), the window is kept in that file before the upload.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from folium import CaptureWindow, journal  # noqa: E402
from xvfb import TestFailure, fail, park_mouse, screenshot, wait_for, wait_screen, window  # noqa: E402

PLACES = {"crop": CaptureWindow.CROP, "left": CaptureWindow.ROTATE_LEFT, "right": CaptureWindow.ROTATE_RIGHT,
          "scan": CaptureWindow.SCAN, "upload": CaptureWindow.UPLOAD}


def main(args):
    trace, args = args[0], args[1:]
    shot = args.pop(0) if args and args[0].endswith(".png") else None
    if not args or any(a not in PLACES for a in args):
        fail("usage: press_capture.py JOURNAL [SCREENSHOT] {crop|left|right|scan|upload}...")
    env = dict(os.environ)
    win = CaptureWindow(env, window(env, "^(MainWindow|Folium)$"))
    scratch_dir = tempfile.mkdtemp(prefix="press-capture-")
    scratch = os.path.join(scratch_dir, "screen.png")  # screenshots that are only looked at
    try:
        wait_screen(env, scratch, "the window's first paint", win.painted)
        listed = None  # the list's look before the last scan
        for action in args:
            if action == "upload" and shot:
                park_mouse(env)
                if listed is not None:
                    wait_screen(env, shot, "the last scan's thumbnail",
                                lambda image: win.part(image, CaptureWindow.LIST).changed(listed), win.rect)
                else:
                    screenshot(env, shot, win.rect)
            if action == "scan" and shot:
                listed = win.part(screenshot(env, scratch), CaptureWindow.LIST)
            crops, stills = len(journal(trace, "Cam_SetAutoCrop")), len(journal(trace, "Cam_CameraCaptureFile"))
            win.click(PLACES[action])
            if action == "crop":
                wait_for("the crop switch", lambda: len(journal(trace, "Cam_SetAutoCrop")) > crops)
            elif action == "scan":
                wait_for("the still", lambda: len(journal(trace, "Cam_CameraCaptureFile")) > stills)
    finally:
        shutil.rmtree(scratch_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except TestFailure as e:
        print("press_capture: " + str(e), file=sys.stderr)
        sys.exit(1)
