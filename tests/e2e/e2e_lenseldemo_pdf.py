#!/usr/bin/python3
"""LenselDemo's captures into one searchable PDF, as a user makes it, on a virtual display.

Three scans, a right click on the thumbnail list, "导出可搜索PDF" from its menu, the
proposed name in the save dialog, the progress dialog, and the PDF in the capture folder
with a page per capture and the camera page's words in its text. Screenshots go to
<build>/screenshots/e2e/lenseldemo_pdf/.

Usage: e2e_lenseldemo_pdf.py <build dir>
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import CaptureWindow, Run, capture_settings, screenshots, wait_files, write_ini  # noqa: E402
from xvfb import (Display, fail, geometry, key, move, park_mouse, run_test, screenshot, wait_for,  # noqa: E402
                  window, windows, xdotool)

CAMERA = "Desk Camera:res=1600x1200"


def pdfinfo(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=120).stdout
    pages = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(pages.group(1)) if pages else 0


def main():
    build = os.path.abspath(sys.argv[1])
    shots = screenshots(build, "lenseldemo_pdf")
    with Display() as display, Run(build, "LenselDemo", "e2e-pdf-") as run:
        write_ini(run.ini, {"Settings": capture_settings(run.scans, 1600, 1200)})
        env = run.start(display, CAMERA)
        win = CaptureWindow(env, window(env, "^Folium$"))
        wait_for("the stream", lambda: run.journal("Cam_CameraCaptureStart"))

        names = ["image_%03d.jpg" % n for n in (1, 2, 3)]
        for n, name in enumerate(names, 1):
            win.click(CaptureWindow.SCAN)
            wait_files(run.scans, [name])
        park_mouse(env)
        screenshot(env, os.path.join(shots, "01_three_captures.png"), win.rect)

        # A right click beside the thumbnails (a click on one would select it): nothing
        # selected, so all three, in list order.
        lx, ly, lw, lh = CaptureWindow.LIST
        click_at = win.at((lx + 175, ly + lh // 2))
        move(env, *click_at)
        before = set(windows(env, ".*"))
        xdotool(env, "click", "3")
        menu = wait_for("the thumbnail menu", lambda: sorted(set(windows(env, ".*")) - before))
        mx, my, mw, mh = geometry(env, menu[0])
        screenshot(env, os.path.join(shots, "02_menu.png"), (win.x, win.y, max(win.x + 840, mx + mw) - win.x,
                                                             max(win.y + 480, my + mh) - win.y))
        key(env, "Down", "Down", "Return")  # the second entry: 导出可搜索PDF

        dialog = window(env, "^导出可搜索PDF$")
        dx, dy, dw, dh = geometry(env, dialog)
        screenshot(env, os.path.join(shots, "03_save_dialog.png"), (dx, dy, dw, dh))
        move(env, dx + dw // 2, dy + dh // 2)
        key(env, "Return")  # the proposed name: document_001.pdf beside the captures

        # The progress dialog, while it is there (a quick machine may be done before a
        # screenshot).
        wait_for("the save dialog to close", lambda: dialog not in windows(env, "^导出可搜索PDF$"))
        progress = wait_for("the progress dialog or the closing message",
                            lambda: windows(env, "^正在导出可搜索PDF$") or (windows(env, "^导出PDF$") and ["done"]),
                            timeout=300)
        if progress != ["done"]:
            px, py, pw, ph = geometry(env, progress[0])
            screenshot(env, os.path.join(shots, "04_progress.png"), (win.x, win.y, max(win.x + 840, px + pw) - win.x,
                                                                     max(win.y + 480, py + ph) - win.y))
        done = window(env, "^导出PDF$", timeout=300)
        bx, by, bw, bh = geometry(env, done)
        screenshot(env, os.path.join(shots, "05_done.png"), (bx, by, bw, bh))
        (pdf,) = wait_files(run.scans, ["document_001.pdf"])
        leftovers = [n for n in os.listdir(run.scans) if n.startswith("document_001.pdf.")]
        if leftovers:
            fail("temporary files left beside the PDF: %s" % leftovers)
        if pdfinfo(pdf) != 3:
            fail("the PDF has %d pages, not 3" % pdfinfo(pdf))
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, timeout=120).stdout
        if "QUARTERLY" not in text.upper():
            fail("the camera page's title is not in the PDF's text:\n" + text[:500])
        move(env, bx + bw // 2, by + bh // 2)
        key(env, "Return")
        wait_for("the message to close", lambda: done not in windows(env, "^导出PDF$"))

        win.click(CaptureWindow.CLOSE)
        rc = run.wait(10, "the close button did not end the program")
        if rc != 0:
            fail("LenselDemo ended with status %d:\n%s" % (rc, run.log()[-2000:]))
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
