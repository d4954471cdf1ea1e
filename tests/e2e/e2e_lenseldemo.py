#!/usr/bin/python3
"""LenselDemo end to end, as a user works with it, on a virtual display and camera.

Live picture, scan, crop and turns, the settings window with another resolution, and
the close button. Screenshots go to <build>/screenshots/e2e/lenseldemo/.

Usage: e2e_lenseldemo.py <build dir>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import CaptureWindow, Run, capture_settings, jpeg_size, screenshots, wait_files, write_ini  # noqa: E402
from xvfb import (Display, click, decode, fail, geometry, key, park_mouse, run_test, screenshot, wait_for,  # noqa: E402
                  window, windows)

CAMERA = "Desk Camera:res=1600x1200/1024x768/640x480"
FULL = (1600, 1200)
SMALLER = (1024, 768)
PANEL = (239, 239, 239)
WHITE = (255, 255, 255)
PRESSED = (207, 207, 207)
ROW = (249, 249, 249)
SAVE_BUTTON = (192, 192, 192)


def shows_picture(win, image):
    """The preview holds a picture: hardly any of it is the bare panel."""
    preview = win.part(image, CaptureWindow.PREVIEW)
    return preview.count(lambda p: p == PANEL, step=4) <= preview.width * preview.height // 64


def still(run, n):
    """Waits for capture number n; returns its journal entry's parameters and the file's size."""
    name = "image_%03d.jpg" % n
    wait_for("capture %d in the journal" % n, lambda: len(run.journal("Cam_CameraCaptureFile")) >= n)
    call = run.journal("Cam_CameraCaptureFile")[n - 1]
    (path,) = wait_files(run.scans, [name])
    if call["args"][1] != path or call["status"] != 0:
        fail("capture %d: %s" % (n, call))
    with open(path, "rb") as f:
        size = jpeg_size(f.read())
    if not size:
        fail(name + " is not a JPEG")
    return call["args"][2], size, path


def rows(image, x, top, bottom):
    """(top, bottom) of each run of the settings rows' colour down column x."""
    found, start = [], None
    for y in range(top, bottom):
        inside = image.pixel(x, y) == ROW
        if inside and start is None:
            start = y
        elif not inside and start is not None:
            found.append((start, y))
            start = None
    return [r for r in found if r[1] - r[0] >= 40]


def main():
    build = os.path.abspath(sys.argv[1])
    shots = screenshots(build, "lenseldemo")
    with Display() as display, Run(build, "LenselDemo", "e2e-lenseldemo-") as run:
        write_ini(run.ini, {"Settings": capture_settings(run.scans, *FULL)})
        env = run.start(display, CAMERA)
        win = CaptureWindow(env, window(env, "^Folium$"))
        if (win.x, win.y) != ((display.size[0] - 840) // 2, (display.size[1] - 480) // 2):
            fail("the window at %d,%d is not centred" % (win.x, win.y))
        wait_for("the stream", lambda: run.journal("Cam_CameraCaptureStart"))
        if run.journal("Cam_SetCameraResolution")[0]["args"] != [0, *FULL]:
            fail("the stream did not start at the stored resolution: %s" % run.journal("Cam_SetCameraResolution"))

        # The live picture: it is there, and it moves on (the camera's frame counter).
        time.sleep(1.5)
        park_mouse(env)
        first = screenshot(env, os.path.join(shots, "01_live.png"), win.rect)
        if not shows_picture(win, first):
            fail("no picture in the preview area")
        time.sleep(1.0)
        second = screenshot(env, os.path.join(shots, "02_live_later.png"))
        picture = (80, 50, 460, 290)
        changed = win.part(first, picture).changed(win.part(second, picture))
        if changed == 0:  # the scene holds still; its frame counter moves on
            fail("the live picture did not change between two screenshots")

        # The look of a fresh window: crop pressed, turns and scan white, no upload button.
        for place, colour, what in ((CaptureWindow.CROP, PRESSED, "crop button (pressed)"),
                                    (CaptureWindow.ROTATE_LEFT, WHITE, "rotate-left button"),
                                    (CaptureWindow.ROTATE_RIGHT, WHITE, "rotate-right button"),
                                    (CaptureWindow.SCAN, WHITE, "scan button")):
            corner = win.face(first, place)
            if corner != colour:
                fail("%s: %s at its place, not %s" % (what, corner, colour))
        if win.face(first, CaptureWindow.UPLOAD) == WHITE:
            fail("the upload button shows in desktop mode")
        if win.part(first, CaptureWindow.LIST).count(lambda p: p != WHITE, step=2):
            fail("the thumbnail list is not empty before the first scan")

        # Scan with auto-crop on: the page, cropped out of the picture.
        win.click(CaptureWindow.SCAN)
        params, size1, _ = still(run, 1)
        if params["nCropType"] != 1 or params["nRotate"] != 0:
            fail("first still: %s" % params)
        if size1 == FULL or size1[1] <= size1[0]:
            fail("image_001 is %dx%d: not cropped to the upright page" % size1)
        time.sleep(0.5)
        park_mouse(env)
        shot = screenshot(env, os.path.join(shots, "03_first_scan.png"), win.rect)
        if win.part(shot, CaptureWindow.LIST).count(lambda p: p != WHITE, step=2) < 300:
            fail("no thumbnail after the first scan")

        # Crop off and two right turns: the whole picture, upside down.
        win.click(CaptureWindow.CROP)
        wait_for("auto-crop off", lambda: any(c["args"] == [0] for c in run.journal("Cam_SetAutoCrop")))
        win.click(CaptureWindow.ROTATE_RIGHT)
        win.click(CaptureWindow.ROTATE_RIGHT)
        win.click(CaptureWindow.SCAN)
        params, size2, path2 = still(run, 2)
        if params["nCropType"] != 0 or params["nRotate"] != 180:
            fail("second still: %s" % params)
        if size2 != FULL:
            fail("image_002 is %dx%d, not the whole %dx%d picture" % (size2 + FULL))
        park_mouse(env)
        shot = screenshot(env, os.path.join(shots, "04_crop_off_turned.png"), win.rect)
        if win.face(shot, CaptureWindow.CROP) != WHITE:
            fail("the crop button still looks pressed after switching auto-crop off")

        # Two more turns (a full one): upright again; image_002 is this one turned half.
        win.click(CaptureWindow.ROTATE_RIGHT)
        win.click(CaptureWindow.ROTATE_RIGHT)
        win.click(CaptureWindow.SCAN)
        params, size3, path3 = still(run, 3)
        if params["nCropType"] != 0 or params["nRotate"] != 360 or size3 != FULL:
            fail("third still: %s, %dx%d" % (params, *size3))
        small2, small3 = decode(path2, (320, 240)), decode(path3, (320, 240))
        turned, same = small2.rotated180().difference(small3), small2.difference(small3)
        if not (turned < 4 and same > 4 * turned + 8):
            fail("image_002 is not image_003 turned upside down (difference %.1f turned, %.1f as is)"
                 % (turned, same))

        # Settings: from the title bar; pick the next resolution and save.
        win.click(CaptureWindow.SETTINGS)
        settings = window(env, "^MainWindow$")
        sx, sy, sw, sh = geometry(env, settings)
        if (sw, sh) != (480, 480) or (sx, sy) != ((display.size[0] - 480) // 2, (display.size[1] - 480) // 2):
            fail("settings window at %d,%d %dx%d" % (sx, sy, sw, sh))
        time.sleep(0.5)
        park_mouse(env)
        shot = screenshot(env, os.path.join(shots, "05_settings.png"), (sx, sy, sw, sh))
        # No compositor on this display: the margins around the white panel show the
        # window's own light background, not black.
        margins = [shot.pixel(sx + 4, sy + y) for y in range(20, sh - 20, 4)]
        margins += [shot.pixel(sx + sw - 5, sy + y) for y in range(20, sh - 20, 4)]
        margins += [shot.pixel(sx + x, sy + sh - 5) for x in range(20, sw - 20, 4)]
        if any(p != PANEL for p in margins):
            fail("settings window margins: %d of %d pixels black, %d not the light background"
                 % (sum(p == (0, 0, 0) for p in margins), len(margins), sum(p != PANEL for p in margins)))
        found = rows(shot, sx + 22, sy, sy + sh)  # left of the row names
        # folder, camera, resolution, document optimisation, save
        if len(found) != 5:
            fail("settings window: %d rows, not 5: %s" % (len(found), found))
        resolution_row = found[2]
        click(env, sx + 320, (resolution_row[0] + resolution_row[1]) // 2)
        time.sleep(0.8)
        screenshot(env, os.path.join(shots, "06_resolution_list.png"))
        key(env, "Down", "Return")
        time.sleep(0.5)
        park_mouse(env)
        shot = screenshot(env, os.path.join(shots, "07_settings_changed.png"), (sx, sy, sw, sh))
        save_row = shot.region(sx, found[4][0], sw, found[4][1] - found[4][0])
        xs = [x for x in range(save_row.width) if save_row.pixel(x, save_row.height // 2) == SAVE_BUTTON]
        if not xs:
            fail("no save button in the last row")
        before = len(run.journal())
        click(env, sx + (xs[0] + xs[-1]) // 2, (found[4][0] + found[4][1]) // 2)
        wait_for("the settings window to close", lambda: settings not in windows(env, "^MainWindow$"))
        wait_for("the restart", lambda: any(c["call"] == "Cam_CameraCaptureStart" for c in run.journal()[before:]))
        calls = [(c["call"], c["args"]) for c in run.journal()[before:]]
        names = [c[0] for c in calls]
        if ("Cam_SetCameraResolution", [0, *SMALLER]) not in calls or \
                names.index("Cam_CameraCaptureStop") > names.index("Cam_CameraCaptureStart"):
            fail("the save did not restart the stream at 1024x768: %s" % names)
        with open(run.ini, encoding="utf-8") as f:
            saved = f.read()
        if "XResolution=1024" not in saved or "YResolution=768" not in saved:
            fail("LastSetting.ini after the save:\n" + saved)
        time.sleep(1.5)
        park_mouse(env)
        shot = screenshot(env, os.path.join(shots, "08_after_save.png"), win.rect)
        if not shows_picture(win, shot):
            fail("no picture after the restart")

        win.click(CaptureWindow.SCAN)
        params, size4, _ = still(run, 4)
        if size4 != SMALLER or params["nCropType"] != 0:
            fail("fourth still: %s, %dx%d" % (params, *size4))
        time.sleep(0.5)
        park_mouse(env)
        screenshot(env, os.path.join(shots, "09_four_scans.png"), win.rect)

        # The close button ends the program.
        before = len(run.journal())
        win.click(CaptureWindow.CLOSE)
        rc = run.wait(10, "the close button did not end the program")
        if rc != 0:
            fail("LenselDemo ended with status %d:\n%s" % (rc, run.log()[-2000:]))
        if "Cam_CameraCaptureStop" not in [c["call"] for c in run.journal()[before:]]:
            fail("the stream was not stopped on close")
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
