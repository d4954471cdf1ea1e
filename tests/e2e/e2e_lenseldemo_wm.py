#!/usr/bin/python3
"""LenselDemo under a real window manager (openbox), where focus and stacking are the
window manager's, as a user meets them.

Space after clicking the crop button off and on only captures; the settings window,
titled 设置, opens over the capture window and stays above it when the capture window is
clicked; a second click on the gear opens no second one; the folder chooser's title is
Chinese; maximise fills the screen exactly. Screenshots go to
<build>/screenshots/e2e/lenseldemo_wm/.

Usage: e2e_lenseldemo_wm.py <build dir>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import (SETTINGS_ROW, CaptureWindow, Run, capture_settings, screenshots, settings_rows,  # noqa: E402
                    wait_files, write_ini)
from xvfb import (Display, WindowManager, click, fail, geometry, key, park_mouse, run_test, screenshot,  # noqa: E402
                  stacking, wait_for, wait_screen, window, windows)

CAMERA = "Desk Camera:res=1600x1200/1024x768/640x480"
PRESSED = (207, 207, 207)
BOX_BORDER = (192, 192, 192)  # the folder box's frame


def above(env, upper, lower):
    """`upper` is stacked above `lower`."""
    order = stacking(env)
    return upper in order and lower in order and order.index(upper) > order.index(lower)




def main():
    build = os.path.abspath(sys.argv[1])
    shots = screenshots(build, "lenseldemo_wm")
    with Display() as display, WindowManager(display), Run(build, "LenselDemo", "e2e-wm-") as run:
        write_ini(run.ini, {"Settings": capture_settings(run.scans, 1600, 1200)})
        env = run.start(display, CAMERA)
        win = CaptureWindow(env, window(env, "^Folium$"))
        wait_for("the stream", lambda: run.journal("Cam_CameraCaptureStart"))
        park_mouse(env)
        wait_screen(env, os.path.join(shots, "01_window.png"), "the capture window's first paint", win.painted,
                    win.rect)

        # Crop clicked off and on keeps the keyboard focus; then Space: one capture, and
        # auto-crop stays on (the key's release clicked the crop button).
        win.click(CaptureWindow.CROP)
        win.click(CaptureWindow.CROP)
        wait_for("auto-crop off and on", lambda: [c["args"] for c in run.journal("Cam_SetAutoCrop")][-2:] == [[0], [1]])
        toggles = len(run.journal("Cam_SetAutoCrop"))
        key(env, "space")
        wait_files(run.scans, ["image_001.jpg"])
        capture = wait_for("the capture in the journal", lambda: run.journal("Cam_CameraCaptureFile"))[-1]
        if capture["args"][2]["nCropType"] != 1:
            fail("the capture after Space was not cropped: %s" % capture["args"][2])
        park_mouse(env)
        shot = wait_screen(env, os.path.join(shots, "02_space_captured.png"), "the thumbnail of the capture",
                           lambda image: win.part(image, CaptureWindow.LIST).count(lambda p: p != (255, 255, 255),
                                                                                  step=2) >= 300, win.rect)
        if len(run.journal("Cam_SetAutoCrop")) != toggles:
            fail("Space switched auto-crop: %s" % run.journal("Cam_SetAutoCrop")[toggles:])
        if win.face(shot, CaptureWindow.CROP) != PRESSED:
            fail("the crop button does not show auto-crop on: %s" % (win.face(shot, CaptureWindow.CROP),))

        # The settings window, titled 设置, over the capture window and above it.
        win.click(CaptureWindow.SETTINGS)
        settings = window(env, "^设置$")
        sx, sy, sw, sh = geometry(env, settings)
        if abs(sx + sw // 2 - (win.x + 420)) > 2 or (sy > 0 and abs(sy + sh // 2 - (win.y + 240)) > 2):
            fail("the settings window at %d,%d %dx%d is not over the capture window at %d,%d"
                 % (sx, sy, sw, sh, win.x, win.y))
        wait_for("the settings window above the capture window", lambda: above(env, settings, win.wid))

        # A click into the capture window (beside its thumbnails) leaves it above.
        lx, ly, lw, lh = CaptureWindow.LIST
        click(env, win.x + lx + lw - 10, win.y + ly + lh - 10)
        if not above(env, settings, win.wid):
            fail("the settings window fell behind the capture window: %s" % stacking(env))
        # The gear again: the same window, and no second one.
        win.click(CaptureWindow.SETTINGS)
        wait_for("the settings window above", lambda: above(env, settings, win.wid))
        if windows(env, "^设置$") != [settings]:
            fail("more than one settings window: %s" % windows(env, "^设置$"))
        park_mouse(env)
        shot = wait_screen(env, os.path.join(shots, "03_settings.png"), "the settings window's rows",
                           lambda image: len(settings_rows(image, sx + 22, sy, sy + sh)) >= 8, (sx, sy, sw, sh))

        # 浏览, at the right of the first row, between the folder box and the row's end.
        top, bottom = settings_rows(shot, sx + 22, sy, sy + sh)[0]
        middle = (top + bottom) // 2
        box = [x for x in range(sx, sx + sw) if shot.pixel(x, middle) == BOX_BORDER]
        row = [x for x in range(sx, sx + sw) if shot.pixel(x, middle) == SETTINGS_ROW]
        if not box or not row or row[-1] < box[-1]:
            fail("no folder box in the folder row")
        click(env, (box[-1] + row[-1]) // 2, middle)
        chooser = window(env, "^选择保存文件夹$")
        cx, cy, cw, ch = geometry(env, chooser)
        park_mouse(env)
        screenshot(env, os.path.join(shots, "04_folder_chooser.png"), (cx, cy, cw, ch))
        key(env, "Escape")
        wait_for("the folder chooser to close", lambda: chooser not in windows(env, "^选择保存文件夹$"))

        # Its close button: the capture window's controls come back.
        click(env, sx + sw - 40, sy + 30)
        wait_for("the settings window to close", lambda: settings not in windows(env, "^设置$"))

        # Maximise: exactly the screen (no panel here), not 3 pixels beyond it.
        win.click(CaptureWindow.MAXIMISE)
        wait_for("the window to fill the screen", lambda: geometry(env, win.wid) == (0, 0) + display.size)
        park_mouse(env)
        screenshot(env, os.path.join(shots, "05_maximised.png"))
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
