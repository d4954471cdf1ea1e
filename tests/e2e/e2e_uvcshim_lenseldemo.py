#!/usr/bin/python3
"""LenselDemo on the emulated UVC camera (tests/Lensel/uvcshim), on a virtual display.

The program finds the camera as it would a real one (LENSEL_CAMERAS unset, the V4L2
system calls), shows the page the camera films, and a scan writes a still of that
page at the stream's size, and so does a press of the camera's own button (KEY_CAMERA
on its input node, no key sent to the window). Then the camera is unplugged (bad buffers, then ENODEV, then
its nodes go): the preview says so and the program lets the device go; plugged in again
on other nodes, the picture comes back without a restart, and a scan and the button work
again. Runs
in a private mount namespace (uvcroom.py); skipped where the machine allows none.
Screenshots go to <build>/screenshots/e2e/uvcshim/.

Usage: e2e_uvcshim_lenseldemo.py <build dir>
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "support"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "Lensel", "uvcshim"))

import uvcroom  # noqa: E402
from folium import CaptureWindow, Run, capture_settings, jpeg_size, screenshots, wait_files, write_ini  # noqa: E402
from xvfb import Display, decode, fail, park_mouse, run_test, screenshot, wait_for, window  # noqa: E402

SIZE = (1280, 720)
BAND = (200, 30, 30)


def page_jpeg():
    """A document page on a dark desk, lines of text on it and a red band across its top."""
    draw = ["-fill", "rgb(236,233,226)", "-draw", "rectangle 360,40 920,690",
            "-fill", "rgb%s" % (BAND,), "-draw", "rectangle 360,40 920,90", "-fill", "rgb(30,30,34)"]
    for row, y in enumerate(range(120, 660, 18)):
        x = 400
        for word in range(12):
            length = 16 + (row * 7 + word * 13) % 40
            if x + length > 880:
                break
            draw += ["-draw", "rectangle %d,%d %d,%d" % (x, y, x + length, y + 3)]
            x += length + 12
    r = subprocess.run(["/usr/bin/convert", "-size", "%dx%d" % SIZE, "xc:rgb(52,44,38)", *draw, "-quality", "95",
                        "jpg:-"], stdout=subprocess.PIPE, check=True)
    return r.stdout


def near(p, q, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(p, q))


def open_descriptors(pid, what):
    """How many of the program's descriptors lead to `what` (a memfd's name)."""
    count = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            count += what in os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            pass
    return count


def mapped(pid, what):
    with open("/proc/%d/maps" % pid) as f:
        return sum(what in line for line in f)


def unplug_and_plug_in_again(room, run, env, win, shots, band_shown):
    """Unplugged while streaming, the device is let go at once and the preview says so;
    plugged in again on video6/video7, the picture comes back by itself."""
    stops = len(run.journal("Cam_CameraCaptureStop"))
    unplugged = time.monotonic()
    with open(os.path.join(room.dir, "video0.unplug"), "w") as f:
        f.write("3")  # three bad buffers, then ENODEV
    moves = [("/dev/video0", "/dev/video6"), ("/dev/video1", "/dev/video7"),
             ("/sys/class/video4linux/video0", "/sys/class/video4linux/video6"),
             ("/sys/class/video4linux/video1", "/sys/class/video4linux/video7")]
    for source, target in moves:
        os.rename(source, target + ".gone")  # udev removes the nodes
    wait_for("the buffers let go", lambda: mapped(run.proc.pid, "uvcshim-buffers") == 0, step=0.01)
    print("the device's buffers let go %.2f s after the unplug" % (time.monotonic() - unplugged))
    wait_for("the stream stopped", lambda: len(run.journal("Cam_CameraCaptureStop")) > stops)
    print("the window stopped the stream %.2f s after the unplug" % (time.monotonic() - unplugged))
    ended = [c for c in run.journal("Cam_GetStreamState") if c["args"][0] not in (0, None)]
    if not ended or ended[-1]["args"][1] != 19:  # ENODEV
        fail("the stream's end was not told as an unplug: %s" % run.journal("Cam_GetStreamState"))

    # The last picture stays, dimmed, with the message over it: the band is gone from view.
    def told():
        park_mouse(env)
        shot = screenshot(env, os.path.join(shots, "03_unplugged.png"), win.rect)
        preview = win.part(shot, CaptureWindow.PREVIEW)
        return preview.count(lambda p: near(p, BAND), step=2) < 50 and preview.count(
            lambda p: p[0] > 240 and p[1] > 240 and p[2] > 240, step=1) > 100
    wait_for("the disconnected message over the dimmed picture", told)
    print("the disconnected message shown %.2f s after the unplug" % (time.monotonic() - unplugged))

    starts = len(run.journal("Cam_CameraCaptureStart"))
    with open(os.path.join(room.dir, "video0.node"), "w") as f:
        f.write("video6 video7")
    os.remove(os.path.join(room.dir, "video0.unplug"))
    for _, target in moves:
        os.rename(target + ".gone", target)
    back = time.monotonic()
    wait_for("a new start", lambda: any(c["status"] == 0 for c in run.journal("Cam_CameraCaptureStart")[starts:]))
    print("started again %.2f s after the nodes came back" % (time.monotonic() - back))
    wait_for("the filmed page in the preview again", band_shown)
    print("the picture back %.2f s after the nodes came back" % (time.monotonic() - back))
    park_mouse(env)
    screenshot(env, os.path.join(shots, "04_back.png"), win.rect)


def main():
    build = os.path.abspath(sys.argv[1])
    shim = os.path.join(build, "tests", "uvcshim", "libuvcshim.so")
    room = uvcroom.enter()
    shots = screenshots(build, "uvcshim")
    try:
        room.camera("video0", "Folium Desk Visualiser",
                    [("MJPG", ["1920x1080@30", "1280x720@30", "640x480@30"]), ("YUYV", ["640x480@30"])],
                    metadata="video1", button="event7")
        page = page_jpeg()
        room.page("video0", page)
        with Display() as display, Run(build, "LenselDemo", "e2e-uvcshim-") as run:
            write_ini(run.ini, {"Settings": capture_settings(run.scans, *SIZE)})
            env = run.start(display, None, room.env(shim))
            win = CaptureWindow(env, window(env, "^Folium$"))
            starts = wait_for("the stream", lambda: run.journal("Cam_CameraCaptureStart"))
            if starts[0]["status"] != 0:
                fail("the stream did not start on the emulated camera: %s\n%s" % (starts, run.log()))
            names = [c["args"][1] for c in run.journal("Cam_GetDevName")]
            if names != ["Folium Desk Visualiser"]:
                fail("cameras found: %s (the metadata node must be left out)" % names)

            # The page the camera films is in the preview: its red band shows there.
            def band_shown():
                park_mouse(env)
                shot = screenshot(env, os.path.join(shots, "01_live.png"), win.rect)
                preview = win.part(shot, CaptureWindow.PREVIEW)
                return preview.count(lambda p: near(p, BAND), step=2) > 200
            wait_for("the filmed page in the preview", band_shown)

            # Auto-crop off, scan: the still is the whole page at the stream's size.
            win.click(CaptureWindow.CROP)
            wait_for("auto-crop off", lambda: any(c["args"] == [0] for c in run.journal("Cam_SetAutoCrop")))
            win.click(CaptureWindow.SCAN)
            (path,) = wait_files(run.scans, ["image_001.jpg"])
            calls = run.journal("Cam_CameraCaptureFile")
            if len(calls) != 1 or calls[0]["status"] != 0:
                fail("the capture: %s" % calls)
            with open(path, "rb") as f:
                still = f.read()
            if jpeg_size(still) != SIZE:
                fail("the still is %s, not %dx%d" % (jpeg_size(still), *SIZE))
            small = (SIZE[0] // 8, SIZE[1] // 8)
            difference = decode(still, small).difference(decode(page, small))
            if difference > 6:
                fail("the still is not the filmed page (difference %.1f)" % difference)
            park_mouse(env)
            screenshot(env, os.path.join(shots, "02_scanned.png"), win.rect)

            # The camera's own button takes the next still.
            room.press("video0")
            wait_files(run.scans, ["image_001.jpg", "image_002.jpg"])

            unplug_and_plug_in_again(room, run, env, win, shots, band_shown)
            win.click(CaptureWindow.SCAN)
            wait_files(run.scans, ["image_001.jpg", "image_002.jpg", "image_003.jpg"])
            room.press("video0")  # its input node read again on the camera's return
            wait_files(run.scans, ["image_001.jpg", "image_002.jpg", "image_003.jpg", "image_004.jpg"])
            win.click(CaptureWindow.CLOSE)
            run.wait(10, "the close button did not end the program")
    finally:
        room.remove()
    return 0


if __name__ == "__main__":
    run_test(main)
