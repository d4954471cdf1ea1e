#!/usr/bin/python3
"""The demo page (web/) in headless chromium against the real OptikaServer on a virtual display.

The page opens the capture window; once it is open, the window's crop, "扫描" (three
times) and "上传" buttons are clicked with xdotool; the page must show the three
images at the camera's size, and the page's stop button must end the bridge. The browser side is tests/web's runner in its real
mode. Screenshots (the page and the window) go to <build>/screenshots/e2e/bridge_web/.

Usage: e2e_bridge_web.py <build dir> <source dir>
"""
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "support"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from folium import Run, isolate_network, screenshots  # noqa: E402
from xvfb import LIMIT, Display, fail, run_test, wait_for  # noqa: E402

isolate_network()

CAMERA = "Desk Camera:res=1600x1200/640x480"
SIZE = (1600, 1200)
LAST_START_LINE = "Test: starting listener with TLS (TLSv1.2) at :1240"


def main():
    build = os.path.abspath(sys.argv[1])
    source = os.path.abspath(sys.argv[2])
    shots = screenshots(build, "bridge_web")
    with Display() as display, Run(build, "OptikaServer", "e2e-web-") as run:
        run.prepare_bridge(source, *SIZE)
        run.start(display, CAMERA)
        wait_for("the listeners", lambda: LAST_START_LINE in run.log() or run.proc.poll() is not None)
        if run.proc.poll() is not None:
            fail("OptikaServer ended at start:\n" + run.log()[-2000:])

        press = [
            "/usr/bin/python3", os.path.join(HERE, "support", "press_capture.py"), run.trace,
            os.path.join(shots, "capture_window_before_upload.png"), "crop", "scan", "scan", "scan", "upload"]
        env = display.env(
            BRIDGE_URL="ws://127.0.0.1:1234",
            BRIDGE_IMAGES="3",
            BRIDGE_IMAGE_SIZE="%dx%d" % SIZE,
            BRIDGE_AFTER_OPEN=shlex.join(press),
            BRIDGE_TIMEOUT="%d" % (2 * LIMIT),
            BRIDGE_STOP="1")
        env.setdefault("FOLIUM_NODE_MODULES", os.path.join(build, "tests", "web", "node-env"))
        browser = subprocess.run(
            [os.path.join(source, "tests", "web", "run_browser_tests.sh"), "real", shots], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=400)
        if browser.returncode != 0:
            fail("the browser test failed:\n%s\n--- bridge:\n%s" % (browser.stdout[-6000:], run.log()[-2000:]))
        if "# pass 1" not in browser.stdout:
            fail("the browser test did not run:\n" + browser.stdout[-3000:])
        page = os.path.join(shots, "demo-real-bridge.png")
        if not os.path.exists(page):
            fail("no screenshot of the page")

        rc = run.wait(LIMIT, "the page's stop button did not end the bridge")
        if rc != 0:
            fail("OptikaServer ended with status %d:\n%s" % (rc, run.log()[-2000:]))
        stills = run.journal("Cam_CameraCaptureFile")
        if len(stills) != 3 or any(c["status"] != 0 for c in stills):
            fail("captures: %s" % stills)
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
