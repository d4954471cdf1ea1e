#!/usr/bin/python3
"""LenselDemo end to end, as a user works with it, on a virtual display and camera.

Live picture, scan, crop and turns, the settings window with another resolution, and
the close button. Screenshots go to <build>/screenshots/e2e/lenseldemo/.

Usage: e2e_lenseldemo.py <build dir>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import (CaptureWindow, Run, capture_settings, jpeg_size, screenshots, settings_rows,  # noqa: E402
                    wait_files, write_ini)
from xvfb import (LIMIT, Display, click, decode, fail, geometry, key, new_window, park_mouse, run_test,  # noqa: E402
                  screenshot, shown_windows, wait_for, wait_screen, window, windows)

CAMERA = "Desk Camera:res=1600x1200/1024x768/640x480"
FULL = (1600, 1200)
SMALLER = (1024, 768)
PANEL = (239, 239, 239)
WHITE = (255, 255, 255)
PRESSED = (207, 207, 207)
SAVE_BUTTON = (192, 192, 192)


def shows_picture(win, image):
    """The preview holds a picture: hardly any of it is the bare panel."""
    preview = win.part(image, CaptureWindow.PREVIEW)
    return preview.count(lambda p: p == PANEL, step=4) <= preview.width * preview.height // 64


def ink(image):
    """Where a part of the screen has dark pixels (text)."""
    return [i for i in range(0, len(image.data), 3) if max(image.data[i:i + 3]) < 128]


def drawn_list(image):
    """A list drawn on its light background (until its first paint the screen is black there)."""
    light = image.count(lambda p: min(p) > 200)
    return light >= image.width * image.height // 2 and len(ink(image)) >= 20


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
        park_mouse(env)
        first = wait_screen(env, os.path.join(shots, "01_live.png"), "a picture in the preview",
                            lambda image: win.painted(image) and shows_picture(win, image), win.rect)
        picture = (80, 50, 460, 290)
        # The scene holds still; its frame counter moves on.
        wait_screen(env, os.path.join(shots, "02_live_later.png"), "the live picture to change",
                    lambda image: win.part(first, picture).changed(win.part(image, picture)))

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
        park_mouse(env)
        wait_screen(env, os.path.join(shots, "03_first_scan.png"), "a thumbnail after the first scan",
                    lambda image: win.part(image, CaptureWindow.LIST).count(lambda p: p != WHITE, step=2) >= 300,
                    win.rect)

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
        wait_screen(env, os.path.join(shots, "04_crop_off_turned.png"),
                    "the crop button to look released after switching auto-crop off",
                    lambda image: win.face(image, CaptureWindow.CROP) == WHITE, win.rect)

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
        settings = window(env, "^设置$")
        sx, sy, sw, sh = geometry(env, settings)
        # 480 wide, taller than 480 for the image rows, centred.
        if sw != 480 or sh <= 480 or (sx, sy) != ((display.size[0] - sw) // 2, (display.size[1] - sh) // 2):
            fail("settings window at %d,%d %dx%d" % (sx, sy, sw, sh))
        park_mouse(env)
        # One paint draws every row.
        shot = wait_screen(env, os.path.join(shots, "05_settings.png"), "the settings window's rows",
                           lambda image: len(settings_rows(image, sx + 22, sy, sy + sh)) >= 9, (sx, sy, sw, sh))
        # No compositor on this display: the margins around the white panel show the
        # window's own light background, not black.
        margins = [shot.pixel(sx + 4, sy + y) for y in range(20, sh - 20, 4)]
        margins += [shot.pixel(sx + sw - 5, sy + y) for y in range(20, sh - 20, 4)]
        margins += [shot.pixel(sx + x, sy + sh - 5) for x in range(20, sw - 20, 4)]
        if any(p != PANEL for p in margins):
            fail("settings window margins: %d of %d pixels black, %d not the light background"
                 % (sum(p == (0, 0, 0) for p in margins), len(margins), sum(p != PANEL for p in margins)))
        found = settings_rows(shot, sx + 22, sy, sy + sh)  # left of the row names
        # folder, camera, resolution, document optimisation, image type, colour mode, watermark, hands-free, save
        if len(found) != 9:
            fail("settings window: %d rows, not 9: %s" % (len(found), found))
        resolution_row = found[2]
        # The combobox's text, left in its box: it shows the resolution chosen.
        text = (sx + 120, resolution_row[0] + 8, 160, resolution_row[1] - resolution_row[0] - 16)
        text_before = ink(shot.region(*text))
        known = shown_windows(env)
        click(env, sx + 320, (resolution_row[0] + resolution_row[1]) // 2)
        popup = new_window(env, known, "the resolution list to open")
        px, py, pw, ph = geometry(env, popup)
        wait_screen(env, os.path.join(shots, "06_resolution_list.png"), "the resolution list's entries",
                    lambda image: drawn_list(image.region(px, py, pw, ph)))
        key(env, "Down", "Return")
        wait_for("the resolution list to close", lambda: popup not in shown_windows(env))
        park_mouse(env)
        shot = wait_screen(env, os.path.join(shots, "07_settings_changed.png"), "the combobox to show the new resolution",
                           lambda image: ink(image.region(*text)) != text_before, (sx, sy, sw, sh))
        save_row = shot.region(sx, found[8][0], sw, found[8][1] - found[8][0])
        xs = [x for x in range(save_row.width) if save_row.pixel(x, save_row.height // 2) == SAVE_BUTTON]
        if not xs:
            fail("no save button in the last row")
        before = len(run.journal())
        click(env, sx + (xs[0] + xs[-1]) // 2, (found[8][0] + found[8][1]) // 2)
        wait_for("the settings window to close", lambda: settings not in windows(env, "^设置$"))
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
        # What the preview showed when the restart was seen may be the old stream's last
        # frame; a picture other than that one is the new stream's.
        park_mouse(env)
        path = os.path.join(shots, "08_after_save.png")
        stale = win.part(screenshot(env, path), picture)
        shot = wait_screen(env, path, "a picture of the restarted stream",
                           lambda image: shows_picture(win, image) and win.part(image, picture).changed(stale),
                           win.rect)

        win.click(CaptureWindow.SCAN)
        params, size4, _ = still(run, 4)
        if size4 != SMALLER or params["nCropType"] != 0:
            fail("fourth still: %s, %dx%d" % (params, *size4))
        park_mouse(env)
        wait_screen(env, os.path.join(shots, "09_four_scans.png"), "the fourth thumbnail",
                    lambda image: win.part(image, CaptureWindow.LIST).changed(win.part(shot, CaptureWindow.LIST)),
                    win.rect)

        # The close button ends the program.
        before = len(run.journal())
        win.click(CaptureWindow.CLOSE)
        rc = run.wait(LIMIT, "the close button did not end the program")
        if rc != 0:
            fail("LenselDemo ended with status %d:\n%s" % (rc, run.log()[-2000:]))
        if "Cam_CameraCaptureStop" not in [c["call"] for c in run.journal()[before:]]:
            fail("the stream was not stopped on close")
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
