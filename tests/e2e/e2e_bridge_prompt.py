#!/usr/bin/python3
"""The bridge's site prompt on a virtual display, as a user meets it: a page of a site
with a very long origin asks for the camera; the prompt must lie inside the screen,
show the end of the site's name, and take Enter as 允许 (once it has been on screen a
moment) and Escape as 拒绝. Screenshots go to <build>/screenshots/e2e/bridge_prompt/.

Usage: e2e_bridge_prompt.py <build dir> <source dir>
"""
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import Run, isolate_network, screenshots  # noqa: E402
from xvfb import (LIMIT, SCREEN, Display, fail, geometry, key, move, run_test, screenshot, wait_for,  # noqa: E402
                  window, windows)

isolate_network()

LAST_START_LINE = "Test: starting listener with TLS (TLSv1.2) at :1240"
# A real-looking chain of subdomains, 213 characters in all.
LONG_ORIGIN = ("https://www.bank-of-example.com." + "a" * 140 + ".secure-login.verify-account.example-bank.co.uk")
PROMPT = "^网站请求$"


class Page(threading.Thread):
    """A page's handshake from `origin`; `answer` is the bridge's status line, or "closed"."""

    def __init__(self, origin):
        super().__init__(daemon=True)
        self.origin = origin
        self.answer = None

    def run(self):
        request = ("GET / HTTP/1.1\r\nHost: 127.0.0.1:1234\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   f"Origin: {self.origin}\r\n\r\n")
        with socket.create_connection(("127.0.0.1", 1234), 10) as s:
            s.settimeout(LIMIT)
            s.sendall(request.encode())
            data = b""
            try:
                while b"\r\n" not in data:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
        self.answer = data.split(b"\r\n")[0].decode() if data else "closed"


def answer_with(env, wid, keyname, page):
    """Presses `keyname` in the prompt until the page has its answer (a key pressed while
    the prompt has only just come up does not count)."""
    x, y, w, h = geometry(env, wid)
    move(env, x + w // 2, y + 20)  # without a window manager the focus follows the pointer
    deadline = time.monotonic() + LIMIT
    while page.answer is None and time.monotonic() < deadline:
        key(env, keyname)
        page.join(0.5)
    return page.answer


def main():
    build = os.path.abspath(sys.argv[1])
    source = os.path.abspath(sys.argv[2])
    shots = screenshots(build, "bridge_prompt")
    with Display() as display, Run(build, "OptikaServer", "e2e-prompt-") as run:
        run.prepare_bridge(source, 640, 480)
        env = run.start(display, "Desk Camera:res=640x480")
        wait_for("the listeners", lambda: LAST_START_LINE in run.log() or run.proc.poll() is not None)
        if run.proc.poll() is not None:
            fail("OptikaServer ended at start:\n" + run.log()[-2000:])

        page = Page(LONG_ORIGIN)
        page.start()
        wid = window(env, PROMPT)
        x, y, w, h = geometry(env, wid)
        screenshot(env, os.path.join(shots, "01_long_origin.png"))
        if x < 0 or y < 0 or x + w > SCREEN[0] or y + h > SCREEN[1]:
            fail("the prompt at %d,%d %dx%d is not inside the %dx%d screen" % (x, y, w, h, *SCREEN))
        if abs(x + w / 2 - SCREEN[0] / 2) > 2 or abs(y + h / 2 - SCREEN[1] / 2) > 2:
            fail("the prompt at %d,%d %dx%d is not centred" % (x, y, w, h))
        if answer_with(env, wid, "Return", page) != "HTTP/1.1 101 Switching Protocols":
            fail("Enter did not allow the site: %r\n%s" % (page.answer, run.log()[-2000:]))
        wait_for("the prompt to close", lambda: not windows(env, PROMPT))

        run_log = len(run.log())
        page = Page("https://another.example")
        page.start()
        wid = window(env, PROMPT)
        screenshot(env, os.path.join(shots, "02_short_origin.png"))
        if answer_with(env, wid, "Escape", page) != "closed":
            fail("Escape did not refuse the site: %r" % page.answer)
        wait_for("the refusal on standard error", lambda: "the user refused this site" in run.log()[run_log:])
    print("screenshots in " + shots)
    return 0


if __name__ == "__main__":
    run_test(main)
