"""The conversation with a page: open, capture, upload, stop, the one client place,
sub-protocol and origins; the bridge's test build presses the window's buttons."""

import asyncio
import base64
import os
import re
import socket
import sys
import unittest

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import UPGRADE, Bridge, OneBridge, RawWs, client_frame, connect, raw_handshake, refused  # noqa: E402


def expected(paths):
    header = f"open-optikaUI:{len(paths)}:"
    out = []
    for path in paths:
        data = b""
        if os.path.exists(path):
            with open(path, "rb") as f:
                data = f.read()
        out.append(header + base64.b64encode(data).decode() + ":")
    return out


async def open_window(bridge, ws, message="open-optikaUI"):
    """Sends an open and waits until the window has carried out that very open.

    The state after an open (shown, nothing listed) may already hold from the one
    before, so the wait is for the count of handled opens to go up."""
    opens = bridge.state()["opens"]
    await ws.send(message)
    state = await asyncio.to_thread(bridge.wait_opens, opens + 1)
    assert (state["visible"], state["paths"], state["thumbs"], state["commit"]) == (1, 0, 0, 0), state


async def capture(bridge, count):
    for _ in range(count):
        await asyncio.to_thread(bridge.scan)
    return bridge.paths()


async def upload(bridge):
    await asyncio.to_thread(bridge.ctl, "click save")


async def receive(ws, count, timeout=60):
    return [await asyncio.wait_for(ws.recv(), timeout) for _ in range(count)]


async def nothing_more(test, bridge, ws):
    """Shows that the bridge sent nothing since the last received message: one more
    series of one capture is uploaded, and its message must be the next to arrive."""
    await open_window(bridge, ws)
    paths = await capture(bridge, 1)
    await upload(bridge)
    test.assertEqual(await receive(ws, 1), expected(paths))


def window(state):
    """The window's part of the state."""
    return {k: state[k] for k in ("visible", "paths", "thumbs", "commit", "save")}


class Conversation(OneBridge):
    """Every test connects its own page and closes it again."""

    def run_page(self, body):
        async def main():
            await asyncio.to_thread(self.bridge.wait_free)  # the page before may still be leaving
            ws = await connect()
            try:
                await body(ws)
            finally:
                await ws.close()
        asyncio.run(main())

    def test_three_captures_then_upload(self):
        b = self.bridge

        async def body(ws):
            await open_window(b, ws)
            self.assertEqual(b.state()["save"], 1)
            paths = await capture(b, 3)
            self.assertEqual(len(paths), 3)
            self.assertEqual(len(set(paths)), 3)
            for path in paths:
                self.assertTrue(os.path.getsize(path) > 0, path)
            await upload(b)
            got = await receive(ws, 3)
            self.assertEqual(got, expected(paths))  # capture order, count 3 in each
            self.assertTrue(all(isinstance(m, str) for m in got))  # text messages
            self.assertEqual(window(b.state()), dict(visible=0, paths=0, thumbs=3, commit=1, save=1))
            await nothing_more(self, b, ws)  # and nothing else
        self.run_page(body)

    def test_uploads_that_send_nothing(self):
        b = self.bridge

        async def body(ws):
            await open_window(b, ws)
            await upload(b)  # no capture since the open: the next series' message comes first
            # A series, then another open without captures: the open emptied the list.
            await open_window(b, ws)
            paths = await capture(b, 1)
            await upload(b)
            self.assertEqual(await receive(ws, 1), expected(paths))
            await open_window(b, ws)
            await upload(b)
            await nothing_more(self, b, ws)
        self.run_page(body)

    def test_two_opens_then_upload_sends_each_file_once(self):
        b = self.bridge

        async def body(ws):
            await open_window(b, ws)
            await open_window(b, ws)
            paths = await capture(b, 2)
            await upload(b)
            self.assertEqual(await receive(ws, 2), expected(paths))
            await nothing_more(self, b, ws)
        self.run_page(body)

    def test_command_prefixes(self):
        b = self.bridge
        cases = [
            ("open-optikaUI", True),
            ("open-optikaUI and more text", True),
            ("open-optikaUIx", True),
            (b"open-optikaUI binary", False),  # commands come as text only
            (b"stop-server binary", False),
            ("open-optikaU", False),  # one character short
            ("open-optika", False),
            ("", False),
            ("OPEN-OPTIKAUI", False),
            ("stop-serve", False),  # shorter than the stop command: nothing
            ("hello", False),
        ]

        async def body(ws):
            for message, opens in cases:
                with self.subTest(message=message):
                    # Put the window into a known state: hidden, with one thumbnail.
                    await open_window(b, ws)
                    await capture(b, 1)
                    await upload(b)
                    await receive(ws, 1)
                    before = b.state()
                    self.assertEqual((before["visible"], before["thumbs"]), (0, 1))
                    if opens:
                        await open_window(b, ws, message)
                    else:
                        start = len(b.lines)
                        await ws.send(message)
                        await ws.send("marker")  # handled after the message under test
                        await asyncio.to_thread(b.wait_line, r"^listener_on_message ::marker$", 30, start)
                        state = b.state()  # the GUI thread's turn comes after anything handed to it
                        self.assertEqual((state["visible"], state["thumbs"], state["opens"]),
                                         (0, 1, before["opens"]))
                    self.assertIsNone(b.proc.poll())
            # Every message is printed.
            console = b.console()
            self.assertIn("listener_on_message ::hello", console)
            self.assertIn("listener_on_message ::open-optikaUI and more text", console)
            self.assertIn("listener_on_message ::open-optikaUI binary", console)  # printed all the same
        self.run_page(body)

    def test_one_client_at_a_time(self):
        async def main():
            await asyncio.to_thread(self.bridge.wait_free)
            first = await connect()
            self.assertTrue(await refused())
            self.assertTrue(await refused(host="::1", port=2234))
            await first.close()
            await asyncio.to_thread(self.bridge.wait_free)
            second = await connect()  # accepted once the first has closed
            await second.close()
        asyncio.run(main())
        self.assertIn("another page is connected", self.bridge.stderr_text_all())  # said where a developer looks

    def test_sub_protocol(self):
        cases = [
            ("hello-protocol", "hello-protocol-response"),
            ("chat", None),
            ("hello-protocol, chat", None),
            ("hello-protocol-x", None),
            (None, None),
        ]
        for requested, answered in cases:
            with self.subTest(requested=requested):
                headers = {"Sec-WebSocket-Protocol": requested} if requested else {}
                self.bridge.wait_free()  # the previous case's connection may still be the client
                status, fields = raw_handshake(headers=headers)
                self.assertIn(" 101 ", status)
                self.assertEqual(fields.get("sec-websocket-protocol"), answered)
                self.bridge.wait_line(r"^Requested protocol: " + (requested or "") + "$")

    def test_upload_of_a_deleted_file(self):
        b = self.bridge

        async def body(ws):
            await open_window(b, ws)
            paths = await capture(b, 3)
            os.remove(paths[1])
            await upload(b)
            got = await receive(ws, 3)
            self.assertEqual(got, expected(paths))
            self.assertEqual(got[1], "open-optikaUI:3::")
            self.assertEqual(b.state()["paths"], 0)
        self.run_page(body)

    def test_page_that_connects_later_gets_the_next_upload(self):
        b = self.bridge

        async def main():
            await asyncio.to_thread(b.wait_free)
            ws = await connect()
            await open_window(b, ws)
            paths = await capture(b, 2)
            await ws.close()
            state = await asyncio.to_thread(b.wait_free)
            self.assertEqual(state["visible"], 1)  # the window stays as the page left it
            later = await connect()
            await upload(b)
            got = await receive(later, 2)
            await later.close()
            return paths, got
        paths, got = asyncio.run(main())
        self.assertEqual(got, expected(paths))

    def test_upload_with_no_client_sends_nothing(self):
        b = self.bridge

        async def main():
            await asyncio.to_thread(b.wait_free)
            ws = await connect()
            await open_window(b, ws)
            await capture(b, 2)
            await ws.close()
            await asyncio.to_thread(b.wait_free)  # the bridge has seen the close
            await upload(b)
            self.assertEqual(b.state()["paths"], 0)  # emptied all the same
            later = await connect()
            await nothing_more(self, b, later)  # those files are not sent later
            await later.close()
        asyncio.run(main())


# Sites of registrable domains of their own: a refused one pauses its whole domain.
APP = "https://app.example"
OTHER = "https://other.example"
# Ports where this user serves pages during the origin tests.
PAGE_PORTS = [8000, 8080, 9000, 80]


def serve_pages(ports):
    """Listening sockets of this account on both loopback addresses: its own page servers."""
    pages = []
    for port in ports:
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            page = socket.socket(family)
            page.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            page.bind((host, port))
            page.listen()
            pages.append(page)
    return pages


class Origins(unittest.TestCase):
    """Origins through the connection policy: the administrator's lists (beside the
    program) win, then pages of this machine that this account serves and clients of
    this account, then the user's remembered answers; any other site makes the bridge
    ask, and so does a loopback page that no server of this account serves."""

    # administrator's settings, user's remembered answers, [(origin, outcome)]
    cases = [
        ({}, {}, [
            ("http://127.0.0.1:8000", "accepted"),
            ("http://localhost:8080", "accepted"),
            ("http://[::1]:9000", "accepted"),
            ("http://localhost", "accepted"),
            ("http://127.0.0.1:8001", "asked"),  # nobody serves that page now
            (None, "accepted"),  # not a browser, and this account
            ("null", "refused"),  # file:// pages and sandboxed frames: no site to name
            ("chrome-extension://abcdef", "refused"),
            ("https://127.0.0.1.example", "asked"),
            (APP, "asked"),
        ]),
        ({}, {"AllowedOrigins": APP, "RefusedOrigins": OTHER}, [
            (APP, "accepted"),
            (OTHER, "refused"),
            ("https://third.example", "asked"),
        ]),
        ({"DeniedOrigin": APP}, {"AllowedOrigins": APP}, [
            (APP, "refused"),  # the administrator wins
            (APP + ".other", "asked"),
        ]),
        ({"AllowedOrigins": f"{OTHER},http://localhost:8080"}, {"AllowedOrigins": APP}, [
            (APP, "refused"),  # not on the administrator's list
            (OTHER, "accepted"),
            ("http://localhost:8080", "accepted"),
            ("http://127.0.0.1:8000", "refused"),  # the list is all there is
            (None, "refused"),
        ]),
        ({"AllowedOrigins": APP}, {"RefusedOrigins": APP}, [
            (APP, "accepted"),
        ]),
    ]

    def test_origins(self):
        for page in serve_pages(PAGE_PORTS):
            self.addCleanup(page.close)
        for admin, user, origins in self.cases:
            with Bridge(settings=admin, user_settings=user) as b:
                for origin, outcome in origins:
                    with self.subTest(admin=admin, user=user, origin=origin):
                        self.assertEqual(asyncio.run(outcome_of(b, origin)), outcome)
                        if outcome == "refused":
                            b.wait_line(r"^INFO: rejected connection from 127\.0\.0\.1, with Host: 127\.0\.0\.1:1234 "
                                        r"and Origin: " + re.escape(origin or "") + "$")
                        b.wait_free()  # a refused page holds no place; an accepted one has left
                with open(os.path.join(b.bindir, "LastSetting.ini")) as f:
                    self.assertNotIn("RefusedOrigins", f.read())  # the administrator's file is not the user's


async def outcome_of(bridge, origin):
    """accepted, refused, or asked (the site prompt came up; it is then answered no, not remembered)."""
    kwargs = {"origin": origin} if origin else {}
    attempt = asyncio.ensure_future(connect(open_timeout=60, **kwargs))
    while not attempt.done():
        prompt = await asyncio.to_thread(bridge.prompt)
        if prompt:
            if prompt["origin"] != origin:
                raise AssertionError(f"prompt for {prompt}, not {origin}")
            await asyncio.to_thread(bridge.ctl, "prompt forget")
            await asyncio.to_thread(bridge.ctl, "prompt refuse")
            await asyncio.wait([attempt])
            if attempt.exception() is None:
                raise AssertionError("accepted after the user refused")
            return "asked"
        await asyncio.wait([attempt], timeout=0.05)
    try:
        ws = attempt.result()
    except (websockets.exceptions.InvalidHandshake, websockets.exceptions.InvalidMessage, EOFError,
            ConnectionError):
        return "refused"
    await ws.close()
    return "accepted"


class Stop(unittest.TestCase):
    def test_stop_ends_the_program(self):
        cases = [
            ("stop-server", False),  # window hidden
            ("stop-server now please", False),
            ("stop-server", True),  # window shown
        ]
        for message, shown in cases:
            with self.subTest(message=message, shown=shown):
                with Bridge() as b:
                    async def main():
                        ws = await connect()
                        if shown:
                            await open_window(b, ws)
                        else:
                            self.assertEqual(b.state()["visible"], 0)
                        await ws.send(message)
                        try:
                            await asyncio.wait_for(ws.wait_closed(), 15)
                        except asyncio.TimeoutError:
                            pass
                    asyncio.run(main())
                    self.assertEqual(b.wait_exit(15), 0)

    def test_stop_then_nothing_more(self):
        """Whatever follows a stop in the same read, the program ends."""
        for series in (["stop", "open"], ["open", "stop", "open"], ["stop", "open", "open"]):
            with self.subTest(series=series):
                with Bridge() as b:
                    words = {"open": b"open-optikaUI", "stop": b"stop-server"}
                    ws = RawWs()
                    ws.sock.sendall(b"".join(client_frame(0x1, words[w]) for w in series))
                    self.assertEqual(b.wait_exit(15), 0)  # the opens after it did not keep it alive
                    ws.close()
                    self.assertIn("listener_on_message ::stop-server", b.console())


class KeepsRunning(unittest.TestCase):
    """Whatever window the user closes, the bridge goes on serving; only stop-server ends it."""

    def test_closing_windows_does_not_end_the_bridge(self):
        cases = [
            # what is done in the capture window while the settings window is open
            ["click settings", "click save", "close settings"],
            ["click settings", "click close", "close settings"],
            ["click settings", "close settings", "click close"],
        ]
        for steps in cases:
            with self.subTest(steps=steps):
                with Bridge() as b:
                    async def main():
                        ws = await connect()
                        await open_window(b, ws)
                        for step in steps:
                            await asyncio.to_thread(b.ctl, step)
                        await ws.close()
                        # Still there, and still serving: the next page opens the window again.
                        await asyncio.to_thread(b.wait_free)
                        ws = await connect()
                        await open_window(b, ws)
                        await ws.close()
                    asyncio.run(main())
                    self.assertIsNone(b.proc.poll())

    def test_stop_with_the_settings_window_open(self):
        with Bridge() as b:
            async def main():
                ws = await connect()
                await open_window(b, ws)
                await asyncio.to_thread(b.ctl, "click settings")
                await ws.send("stop-server")
            asyncio.run(main())
            self.assertEqual(b.wait_exit(15), 0)


class Pipelined(OneBridge):
    def test_frames_in_the_upgrade_requests_write(self):
        """A client that sends frames before the 101 comes (in the same write as its request)."""
        b = self.bridge
        b.wait_free()
        start = len(b.lines)
        sock = socket.create_connection(("127.0.0.1", 1234), 10)
        try:
            sock.sendall(UPGRADE + b"\r\n" + client_frame(0x1, b"first") + client_frame(0x1, b"open-optikaUI"))
            b.wait_line(r"^listener_on_message ::first$", 30, start)
            b.wait_line(r"^listener_on_message ::open-optikaUI$", 30, start)
            b.wait_opens(1)
        finally:
            sock.close()


class Console(unittest.TestCase):
    def test_control_characters_are_escaped(self):
        with Bridge() as b:
            ws = RawWs(headers=b"Sec-WebSocket-Protocol: chat\tx\x9b[2J\r\n")  # what a header may carry
            cases = [
                (b"hello\x1b[31mred\x07", r"hello\x1B[31mred\x07"),
                (b"line\rback\nnext\ttab", r"line\x0Dback\x0Anext\x09tab"),
                ("csi \u009b2J and 文档".encode(), "csi \\xC2\\x9B2J and 文档"),
            ]
            for raw, shown in cases:
                ws.send_frame(0x1, raw)
                b.wait_line("^" + re.escape("listener_on_message ::" + shown) + "$")
            ws.send_frame(0x2, b"binary \xff\x1b]0;title\x07")  # not UTF-8: only binary gets through
            b.wait_line("^" + re.escape(r"listener_on_message ::binary \xFF\x1B]0;title\x07") + "$")
            ws.close()
            b.wait_line("^" + re.escape(r"Requested protocol: chat\x09x\x9B[2J") + "$")
            controls = [line for line in b.console() if any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in line)]
            self.assertEqual(controls, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
