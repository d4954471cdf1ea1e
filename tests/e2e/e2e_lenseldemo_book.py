#!/usr/bin/python3
"""LenselDemo in book mode end to end, on a virtual display and an open book under a
virtual camera: the book-mode button pressed, the live picture with the spread's
outline and gutter, one scan giving the left page then the right page as two captures
(two cards, two files), through the program's own libLensel.so. Screenshots go to
<build>/screenshots/e2e/lenseldemo_book/.

Usage: e2e_lenseldemo_book.py <build dir>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import CaptureWindow, Run, capture_settings, jpeg_size, screenshots, wait_files, write_ini  # noqa: E402
from xvfb import Display, fail, park_mouse, run_test, wait_for, wait_screen, window  # noqa: E402

CAMERA = "Book Camera:scene=book,res=1600x1200"
SIZE = (1600, 1200)
WHITE = (255, 255, 255)
PRESSED = (207, 207, 207)


def main():
    build = os.path.abspath(sys.argv[1])
    shots = screenshots(build, "lenseldemo_book")
    with Display() as display, Run(build, "LenselDemo", "e2e-lenseldemo-book-") as run:
        write_ini(run.ini, {"Settings": capture_settings(run.scans, *SIZE)})
        env = run.start(display, CAMERA)
        win = CaptureWindow(env, window(env, "^Folium$"))
        wait_for("the stream", lambda: run.journal("Cam_CameraCaptureStart"))
        park_mouse(env)
        wait_screen(env, os.path.join(shots, "01_book_off.png"), "the book-mode button, released",
                    lambda image: win.painted(image) and win.face(image, CaptureWindow.BOOK) == WHITE, win.rect)

        # Pressed: it looks so, is kept in the settings file, and tells the live picture.
        win.click(CaptureWindow.BOOK)
        wait_for("book mode for the live picture", lambda: [c["args"] for c in run.journal("Cam_SetBookMode")] == [[1]])
        park_mouse(env)
        wait_screen(env, os.path.join(shots, "02_book_on.png"), "the book-mode button, pressed",
                    lambda image: win.face(image, CaptureWindow.BOOK) == PRESSED, win.rect)
        with open(run.ini, encoding="utf-8") as f:
            if "bBookMode=1" not in f.read():
                fail("bBookMode=1 is not in the settings file")

        # One scan, two captures: the left page, then the right one.
        win.click(CaptureWindow.SCAN)
        wait_for("the book capture", lambda: run.journal("Cam_CameraCaptureBookFile"))
        (call,) = run.journal("Cam_CameraCaptureBookFile")
        left, right = wait_files(run.scans, ["image_001.jpg", "image_002.jpg"])
        if call["args"][1:3] != [left, right] or call["args"][4] != 2 or call["status"] != 0:
            fail("book capture: %s" % call)
        if call["args"][3]["nCropType"] != 2 or not call["args"][3]["bRemoveFinger"]:
            fail("book capture's record: %s" % call["args"][3])
        for path in (left, right):
            with open(path, "rb") as f:
                size = jpeg_size(f.read())
            if not size or size[0] >= size[1] or size[0] > SIZE[0] * 3 // 5:
                fail("%s is %s: not a page of the spread" % (path, size))
        if run.journal("Cam_CameraCaptureFile"):
            fail("a plain capture as well: %s" % run.journal("Cam_CameraCaptureFile"))
        park_mouse(env)
        wait_screen(env, os.path.join(shots, "03_two_pages.png"), "two thumbnails after one scan",
                    lambda image: win.part(image, CaptureWindow.LIST).count(lambda p: p != WHITE, step=2) >= 600,
                    win.rect)
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
