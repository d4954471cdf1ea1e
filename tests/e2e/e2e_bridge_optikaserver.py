#!/usr/bin/python3
"""OptikaServer end to end, as a user starts it and a page uses it, on a virtual display.

The certificates come from scripts/make-certs, as an installation makes them. A
WebSocket client opens the capture window with "open-optikaUI"; on the window, the
crop is switched off, "扫描" is clicked three times and "上传" once; the client gets
three images, each the file the scan wrote and a whole picture of the camera's size;
"stop-server" ends the program. While the window is hidden the bridge holds no camera:
the SDK's journal shows no stream before "open-optikaUI", and the stream stops when
the upload hides the window. Screenshots go to
<build>/screenshots/e2e/bridge_optikaserver/.

Usage: e2e_bridge_optikaserver.py <build dir> <source dir>
"""
import asyncio
import base64
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import CaptureWindow, Run, isolate_network, jpeg_size, screenshots, wait_files  # noqa: E402
from xvfb import (LIMIT, Display, decode, fail, park_mouse, run_test, screenshot, wait_for, wait_screen,  # noqa: E402
                  window, windows)

isolate_network()

import websockets  # noqa: E402

CAMERA = "Desk Camera:res=1600x1200/640x480"
SIZE = (1600, 1200)
WHITE = (255, 255, 255)
LAST_START_LINE = "Test: starting listener with TLS (TLSv1.2) at :1240"
URL = "ws://127.0.0.1:1234"


async def connect(timeout=LIMIT):
    """The first client, once the bridge serves."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return await websockets.connect(URL, max_size=None, open_timeout=5)
        except (OSError, EOFError, websockets.exceptions.WebSocketException):
            if time.monotonic() >= deadline:
                raise
            await asyncio.sleep(0.2)


def list_changes(run, win, path, what, scan):
    """Clicks scan and waits for its still and for the list to change (its thumbnail)."""
    before = win.part(screenshot(run.env, path), CaptureWindow.LIST)
    stills = len(run.journal("Cam_CameraCaptureFile"))
    win.click(scan)
    park_mouse(run.env)
    wait_for("the still of " + what, lambda: len(run.journal("Cam_CameraCaptureFile")) > stills)
    return wait_screen(run.env, path, "the thumbnail of " + what,
                       lambda image: win.part(image, CaptureWindow.LIST).changed(before), win.rect)


async def session(run, shots):
    env = run.env
    ws = await connect()
    # The page is connected: the window shows only when it asks.
    run.wait_log("Requested protocol:")
    if windows(env, "^MainWindow$"):
        fail("the capture window shows before a page asked for it")
    if run.journal("Cam_CameraCaptureStart"):
        fail("the hidden window streams before a page asked for it: %s" % run.journal("Cam_CameraCaptureStart"))
    await ws.send("open-optikaUI")
    run.wait_log("listener_on_message ::open-optikaUI")
    win = CaptureWindow(env, window(env, "^MainWindow$"))
    park_mouse(env)
    shot = wait_screen(env, os.path.join(shots, "01_opened.png"), "the window's first paint", win.painted, win.rect)
    if win.face(shot, CaptureWindow.UPLOAD) != WHITE:
        fail("no upload button in web mode")
    if win.part(shot, CaptureWindow.LIST).count(lambda p: p != WHITE, step=2):
        fail("the thumbnail list is not empty after the open")

    # The whole picture, so that every image has the camera's size.
    win.click(CaptureWindow.CROP)
    wait_for("auto-crop off", lambda: any(c["args"] == [0] for c in run.journal("Cam_SetAutoCrop")))
    names = ["image_%03d.jpg" % n for n in (1, 2, 3)]
    for n in (1, 2, 3):
        list_changes(run, win, os.path.join(shots, "02_three_scans.png"), "scan %d" % n, CaptureWindow.SCAN)
    paths = wait_files(run.scans, names)

    win.click(CaptureWindow.UPLOAD)
    messages = []
    for n in range(3):
        try:
            messages.append(await asyncio.wait_for(ws.recv(), LIMIT))
        except asyncio.TimeoutError:
            fail("%d of 3 images arrived" % n)
    # The hide is on the X server's side once the program has flushed its requests,
    # which may be after the images were sent.
    wait_for("the window to hide on upload", lambda: not windows(env, "^MainWindow$"))
    # Hidden again, it gives the camera back.
    wait_for("the stream stopped on the hide", lambda: run.journal("Cam_CameraCaptureStop"))
    if [c["status"] for c in run.journal("Cam_CameraCaptureStart")] != [0]:
        fail("one stream, while the page showed the window: %s" % run.journal("Cam_CameraCaptureStart"))

    for n, (message, path) in enumerate(zip(messages, paths), 1):
        m = re.fullmatch(r"open-optikaUI:3:([A-Za-z0-9+/]*={0,2}):", message)
        if not m:
            fail("message %d: %r..." % (n, message[:60]))
        data = base64.b64decode(m.group(1), validate=True)
        with open(path, "rb") as f:
            if data != f.read():
                fail("image %d is not the file %s" % (n, os.path.basename(path)))
        if jpeg_size(data) != SIZE:
            fail("image %d: JPEG header says %s" % (n, jpeg_size(data)))
        picture = decode(data)
        if (picture.width, picture.height) != SIZE:
            fail("image %d decodes to %dx%d" % (n, picture.width, picture.height))
        if picture.mean() < 40:
            fail("image %d is dark: no picture" % n)

    # The program ends on stop-server, and the connection with it: a fourth message
    # would have come before the end.
    await ws.send("stop-server")
    try:
        extra = await asyncio.wait_for(ws.recv(), LIMIT)
        fail("a fourth message arrived: %r" % extra[:60])
    except websockets.exceptions.ConnectionClosed:
        pass
    except asyncio.TimeoutError:
        fail("the connection stayed open after stop-server")
    rc = run.wait(LIMIT, "stop-server did not end the program")
    if rc != 0:
        fail("OptikaServer ended with status %d:\n%s" % (rc, run.log()[-2000:]))
    await ws.close()


def main():
    build = os.path.abspath(sys.argv[1])
    source = os.path.abspath(sys.argv[2])
    shots = screenshots(build, "bridge_optikaserver")
    with Display() as display, Run(build, "OptikaServer", "e2e-bridge-") as run:
        workdir = run.prepare_bridge(source, *SIZE)
        run.start(display, CAMERA)
        wait_for("the listeners", lambda: LAST_START_LINE in run.log() or run.proc.poll() is not None)
        if run.proc.poll() is not None:
            fail("OptikaServer ended at start:\n" + run.log()[-2000:])
        if ("The current directory is : " + workdir) not in run.log():
            fail("OptikaServer did not work in its WorkDir:\n" + run.log()[-2000:])
        asyncio.run(session(run, shots))
        if not run.journal("Cam_CameraCaptureStop"):
            fail("the stream was not stopped when the program ended")
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
