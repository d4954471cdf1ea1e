"""Bad input and load: after each the bridge still serves the next page."""

import asyncio
import base64
import os
import resource
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import unittest

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import (UPGRADE, Bridge, OneBridge, RawWs, client_frame, connect, memory_kib,  # noqa: E402
                    open_fds, raw_handshake, sanitized)

def closed_by_server(sock, timeout=15):
    """True when the server closes the connection (EOF or reset) within timeout, without a 101."""
    sock.settimeout(timeout)
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except ConnectionResetError:
        pass
    except (socket.timeout, TimeoutError):
        return False
    return b" 101 " not in data


class Robustness(OneBridge):
    def assert_serves_next_page(self, tag):
        """A proper page connects (once the place is free) and its message arrives."""
        async def main():
            await asyncio.to_thread(self.bridge.wait_free)
            ws = await connect()
            await ws.send("next page " + tag)
            await ws.close()
        asyncio.run(main())
        self.bridge.wait_line(r"^listener_on_message ::next page " + tag + "$")
        self.assertIsNone(self.bridge.proc.poll())

    def test_bad_input(self):
        def random_bytes(port):
            s = socket.create_connection(("127.0.0.1", port), 5)
            s.sendall(os.urandom(4096))
            return s

        def tls_on_plain(port):
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            outgoing = ssl.MemoryBIO()
            hello = ctx.wrap_bio(ssl.MemoryBIO(), outgoing, server_hostname="localhost")
            try:
                hello.do_handshake()
            except ssl.SSLWantReadError:
                pass  # the ClientHello is out, waiting for an answer
            s = socket.create_connection(("127.0.0.1", port), 5)
            s.sendall(outgoing.read())
            return s

        def http_without_upgrade(port):
            s = socket.create_connection(("127.0.0.1", port), 5)
            s.sendall(b"GET /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n")
            return s

        def huge_headers(port):
            s = socket.create_connection(("127.0.0.1", port), 5)
            s.sendall(UPGRADE + b"X-Filler: " + b"a" * 9000 + b"\r\n\r\n")
            return s

        def body_in_upgrade(port):
            s = socket.create_connection(("127.0.0.1", port), 5)
            s.sendall(UPGRADE + b"Content-Length: 5\r\n\r\nhello")
            return s

        def bad_version(port):
            s = socket.create_connection(("127.0.0.1", port), 5)
            s.sendall(UPGRADE.replace(b"Version: 13", b"Version: 7") + b"\r\n")
            return s

        cases = [
            ("random bytes", random_bytes, 1234),
            ("random bytes on TLS", random_bytes, 1235),
            ("TLS hello on a plain port", tls_on_plain, 1234),
            ("plain HTTP without upgrade", http_without_upgrade, 1234),
            ("upgrade on a TLS port", http_without_upgrade, 1240),
            ("headers over 8 KiB", huge_headers, 1234),
            ("upgrade request with a body", body_in_upgrade, 1234),
            ("unknown WebSocket version", bad_version, 1234),
        ]
        for i, (name, attack, port) in enumerate(cases):
            with self.subTest(name):
                s = attack(port)
                try:
                    self.assertTrue(closed_by_server(s), "not closed, or answered with 101")
                finally:
                    s.close()
                self.assert_serves_next_page(f"bad{i}")

    def test_plain_http_gets_426(self):
        # A page probes with plain HTTP to tell a closed port from a refused WebSocket.
        for port in (1234, 1240):
            with self.subTest(port=port):
                s = socket.create_connection(("127.0.0.1", port), 5)
                try:
                    if port == 1240:
                        ctx = ssl.create_default_context()
                        ctx.check_hostname = False
                        ctx.verify_mode = ssl.CERT_NONE
                        s = ctx.wrap_socket(s, server_hostname="localhost")
                    s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
                    s.settimeout(10)
                    data = b""
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                finally:
                    s.close()
                self.assertTrue(data.startswith(b"HTTP/1.1 426 "), data[:80])
                head = data.split(b"\r\n\r\n")[0].lower()
                self.assertNotIn(b"\r\nserver:", head)  # nothing about what answers
        self.assert_serves_next_page("http426")

    def test_message_limit(self):
        b = self.bridge

        async def at_limit():
            await asyncio.to_thread(b.wait_free)
            ws = await connect()
            start = len(b.lines)
            await ws.send("x" * (64 * 1024))
            await asyncio.to_thread(b.wait_line, r"^listener_on_message ::x{65536}$", 30, start)
            await asyncio.wait_for(await ws.ping(), 30)  # still open after the message
            await ws.close()

        async def over_limit():
            await asyncio.to_thread(b.wait_free)
            ws = await connect()
            await ws.send("x" * (64 * 1024 + 1))
            with self.assertRaises(websockets.exceptions.ConnectionClosed) as closed:
                await asyncio.wait_for(ws.recv(), 60)  # the bridge never answers: only the close comes
            return closed.exception.rcvd.code if closed.exception.rcvd else None
        asyncio.run(at_limit())
        self.assertEqual(asyncio.run(over_limit()), 1009)
        self.assert_serves_next_page("limit")

    def test_invalid_utf8(self):
        cases = [
            ("text frame", 0x1, b"open-optikaUI\xff\xfe", 1007),
            ("binary frame", 0x2, b"\xff\xfe\xfd", None),  # not text: no check, the message is printed
        ]
        for name, opcode, payload, code in cases:
            with self.subTest(name):
                self.bridge.wait_free()
                ws = RawWs()
                try:
                    ws.send_frame(opcode, payload)
                    if code:
                        self.assertEqual(ws.close_code(), code)
                    else:
                        ws.send_frame(0x1, b"after binary")
                        self.bridge.wait_line(r"^listener_on_message ::after binary$")
                        ws.send_frame(0x8, struct.pack("!H", 1000))
                        self.assertEqual(ws.close_code(), 1000)
                finally:
                    ws.close()
                self.assertEqual(self.bridge.state()["visible"], 0)  # the bad text was no open
                self.assert_serves_next_page("utf8" + str(opcode))

    def test_half_open_before_upgrade(self):
        silent = socket.create_connection(("127.0.0.1", 1234), 5)  # never says anything
        partial = socket.create_connection(("127.0.0.1", 1234), 5)
        partial.sendall(UPGRADE)  # headers never finished
        silent_tls = socket.create_connection(("127.0.0.1", 1235), 5)  # no TLS handshake
        started = time.monotonic()
        try:
            self.assert_serves_next_page("beside half-open")  # they hold no place
            for s in (silent, partial, silent_tls):
                self.assertTrue(closed_by_server(s, 50))
            self.assertLess(time.monotonic() - started, 50)  # by the 10 s handshake limit, not the 60 s idle one
        finally:
            for s in (silent, partial, silent_tls):
                s.close()

    def test_half_open_after_upgrade(self):
        """A page that died without closing frees the client place within a minute."""
        self.bridge.wait_free()
        ws = RawWs()
        started = time.monotonic()
        try:
            self.assertTrue(asyncio.run(_refused_now()))  # it holds the place
            freed = None
            while time.monotonic() - started < 90:
                if not self.bridge.state()["client"]:
                    freed = time.monotonic() - started
                    break
                time.sleep(0.2)  # polling: the place is freed by the keep-alive timer
            self.assertIsNotNone(freed, "the place was never freed")
            self.assertGreater(freed, 25)  # not before the ping was due
            self.assertLess(freed, 75)
        finally:
            ws.close()
        self.assertIn("no answer to the keep-alive ping", self.bridge.stderr_text_all())  # and says why
        self.assert_serves_next_page("after half-open")

    def test_connect_and_close_rounds(self):
        pid = self.bridge.proc.pid
        self.assert_serves_next_page("warm-up")
        self.bridge.wait_free()  # the warm-up page's socket is closed before its close is handled
        before = open_fds(pid)
        for i in range(1000):
            kind = i % 4
            if kind == 0:
                socket.create_connection(("127.0.0.1", 1234), 5).close()
            elif kind == 1:
                raw_handshake()  # handshake, then closed without a close frame
            elif kind == 2:
                try:
                    RawWs().reset()
                except ConnectionError:
                    pass  # the previous round still held the place
            else:
                asyncio.run(_connect_close())
        self.assert_serves_next_page("after rounds")
        deadline = time.monotonic() + 15
        while open_fds(pid) > before + 2 and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertLessEqual(open_fds(pid), before + 2)

    def test_client_disappears_during_upload(self):
        b = self.bridge

        async def open_and_capture():
            await asyncio.to_thread(b.wait_free)
            ws = await connect()
            opens = b.state()["opens"]
            await ws.send("open-optikaUI")
            await asyncio.to_thread(b.wait_opens, opens + 1)
            for _ in range(10):
                await asyncio.to_thread(b.scan)
            await ws.close()
        asyncio.run(open_and_capture())
        for path in b.paths():
            with open(path, "wb") as f:
                f.write(os.urandom(10 * 1000 * 1000))

        b.wait_free()
        ws = RawWs()
        save = threading.Thread(target=b.ctl, args=("click save", 120))
        save.start()
        got = 0
        while got < 3 * 1000 * 1000:  # part of the first message
            got += len(ws.sock.recv(65536))
        ws.reset()
        save.join(120)
        self.assertFalse(save.is_alive())
        self.assertEqual(b.state()["paths"], 0)
        self.assert_serves_next_page("after vanished page")


def whole_jpeg(path):
    with open(path, "rb") as f:
        data = f.read()
    return len(data) > 1000 and data.startswith(b"\xff\xd8") and data.rstrip(b"\0").endswith(b"\xff\xd9")


def low_descriptor_limit(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    return apply


class Floods(unittest.TestCase):
    """Floods and stalled peers, each against a bridge of its own."""

    def test_idle_connections_beyond_the_descriptor_limit(self):
        flood, limit = 2000, 1024
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < flood + 200:
            self.skipTest(f"this test needs {flood + 200} descriptors of its own; the hard limit is {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        with Bridge(preexec=low_descriptor_limit(limit)) as b:
            idle = []
            try:
                for _ in range(flood):
                    idle.append(socket.create_connection(("127.0.0.1", 1234), 10))
                # Wait until the bridge has refused the surplus (said so on stderr).
                deadline = time.monotonic() + 60
                while "refused at once" not in b.stderr_text_all() and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertIn("refused at once", b.stderr_text_all())
                self.assertLess(open_fds(b.proc.pid), limit - 64)

                # A capture meanwhile is written whole: it needs no descriptor of the bridge's.
                # (The hidden window holds no camera: it is shown first, as a page would.)
                b.ctl("show")
                b.scan()
                (path,) = b.paths()
                self.assertTrue(whole_jpeg(path), path)

                # And the next page is served (once the idle ones' places free up).
                async def page():
                    ws = await connect(retry=60)
                    opens = b.state()["opens"]
                    await ws.send("open-optikaUI")
                    await asyncio.to_thread(b.wait_opens, opens + 1)
                    await asyncio.to_thread(b.scan)
                    paths = b.paths()
                    await asyncio.to_thread(b.ctl, "click save")
                    got = await asyncio.wait_for(ws.recv(), 60)
                    await ws.close()
                    return paths, got
                paths, got = asyncio.run(page())
                with open(paths[0], "rb") as f:
                    self.assertEqual(got, "open-optikaUI:1:" + base64.b64encode(f.read()).decode() + ":")
            finally:
                for s in idle:
                    s.close()

    def test_stalled_reader_is_ended_and_the_window_goes_on(self):
        with Bridge() as b:
            ws = RawWs()
            ws.send_frame(0x1, b"open-optikaUI")
            b.wait_opens(1)
            for _ in range(3):
                b.scan()
            for path in b.paths():
                with open(path, "wb") as f:
                    f.write(os.urandom(50 * 1000 * 1000))
            # Reads nothing, and keeps the idle timer from firing with a byte now and then
            # of a frame that never ends.
            stop = threading.Event()
            trickle = threading.Thread(target=_trickle, args=(ws.sock, stop), daemon=True)
            trickle.start()
            before = memory_kib(b.proc.pid)
            try:
                b.ctl("click save", 10)  # returns at once: nothing waits for the page
                # The window answers while the upload is stuck.
                for _ in range(5):
                    self.assertEqual(b.state()["visible"], 0)
                deadline = time.monotonic() + 120
                while "no write progress" not in b.stderr_text_all() and time.monotonic() < deadline:
                    self.assertEqual(b.state()["thumbs"], 3)  # still answering, still listed
                    time.sleep(0.5)
                self.assertIn("connection ended: no write progress for 30 s", b.stderr_text_all())
                self.assertIn("OptikaServer: upload cut short, 2 file(s) not sent", b.stderr_text_all())
                if not sanitized():
                    # One message of 67 MB at a time, not the whole upload.
                    self.assertLess(memory_kib(b.proc.pid, "VmHWM") - before, 300 * 1024)
            finally:
                stop.set()
                trickle.join()
                ws.close()
            b.wait_free()
            async def next_page():
                page = await connect()
                await page.send("next page")
                await page.close()
            asyncio.run(next_page())
            b.wait_line(r"^listener_on_message ::next page$")

    def test_opens_flood_is_flat_in_memory(self):
        with Bridge() as b:
            ws = RawWs()
            ws.sock.settimeout(300)  # the bridge reads as fast as it prints
            frame = client_frame(0x1, b"open-optikaUI")
            # A sanitizer build is slow, and its memory figures say nothing: fewer there.
            count = 30000 if sanitized() else 300000

            def flood(count, tag):
                start = len(b.lines)
                ws.sock.sendall(frame * count + client_frame(0x1, tag.encode()))
                b.wait_line("^listener_on_message ::" + tag + "$", 300, start)
                return b.state()  # the GUI thread has had its turn after everything handed to it

            # The first flood and the first frame pay for the window's one-off memory (its
            # picture, fonts, backing store), which on a slow machine comes late; the
            # second flood shows what each open costs.
            flood(count, "warm")
            b.wait_state(120, frame=1)
            before = memory_kib(b.proc.pid)
            state = flood(count, "done")
            grown = memory_kib(b.proc.pid) - before
            self.assertGreaterEqual(state["opens"], 2)
            ws.close()
            if not sanitized():
                self.assertLess(grown, 8 * 1024, f"{grown} KiB more after {count} opens")
            # Still one upload connection: each file is sent once.
            b.wait_free()

            async def upload():
                page = await connect()
                opens = b.state()["opens"]
                await page.send("open-optikaUI")
                await asyncio.to_thread(b.wait_opens, opens + 1)
                await asyncio.to_thread(b.scan)
                await asyncio.to_thread(b.ctl, "click save")
                first = await asyncio.wait_for(page.recv(), 60)
                with self.assertRaises(asyncio.TimeoutError):
                    await asyncio.wait_for(page.recv(), 2)  # no second copy
                await page.close()
                return first
            self.assertTrue(asyncio.run(upload()).startswith("open-optikaUI:1:"))


def _cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def _time_wait_entries():
    with open("/proc/net/sockstat") as f:
        for line in f:
            if line.startswith("TCP:"):
                words = line.split()
                return int(words[words.index("tw") + 1])
    return 0


def _make_time_wait(wanted, limit=400000):
    """Connections to listeners of our own that we close first, until the kernel lists
    `wanted` TIME-WAIT entries (in this test's network namespace only)."""
    listeners = []
    for _ in range(4):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4096)
        listeners.append(listener)

        def accept_and_close(listener=listener):
            while True:
                try:
                    conn, _ = listener.accept()
                except OSError:
                    return
                conn.close()
        threading.Thread(target=accept_and_close, daemon=True).start()
    addresses = [listener.getsockname() for listener in listeners]
    made = 0
    try:
        while _time_wait_entries() < wanted and made < limit:
            for i in range(20000):
                with socket.create_connection(addresses[i % len(addresses)], 10):
                    pass
            made += 20000
    finally:
        for listener in listeners:
            listener.close()
    return _time_wait_entries()


class OwnerLookup(unittest.TestCase):
    def test_handshakes_cost_the_same_with_100000_time_wait_entries(self):
        """The owner of each peer is asked of the kernel for the one socket: what else the
        machine's connection table holds costs nothing. Measured in the bridge's own CPU
        time, not in wall time, so that a busy machine does not count."""
        settings = {"net.ipv4.ip_local_port_range": "1024 65535", "net.ipv4.tcp_tw_reuse": "0"}
        if not os.environ.get("FOLIUM_NETNS"):
            self.skipTest("needs a network namespace of its own, for its TIME-WAIT entries")
        for key, value in settings.items():
            if subprocess.run(["sysctl", "-qw", f"{key}={value}"], capture_output=True).returncode != 0:
                self.skipTest(f"cannot set {key} in this namespace")
        rounds = 200
        with Bridge() as b:
            def per_handshake():
                b.wait_free()
                cpu, wall = _cpu_seconds(b.proc.pid), time.monotonic()
                for _ in range(rounds):
                    status, _ = raw_handshake()
                    self.assertIn(" 101 ", status)
                b.wait_free()
                return (_cpu_seconds(b.proc.pid) - cpu) / rounds, (time.monotonic() - wall) / rounds
            per_handshake()  # the first connections pay for what is made once
            quiet_cpu, quiet_wall = per_handshake()
            entries = _make_time_wait(100000)
            self.assertGreaterEqual(entries, 100000)
            busy_cpu, busy_wall = per_handshake()
        print(f"per handshake, bridge CPU / wall: {quiet_cpu * 1000:.2f} ms / {quiet_wall * 1000:.2f} ms; "
              f"with {entries} TIME-WAIT entries {busy_cpu * 1000:.2f} ms / {busy_wall * 1000:.2f} ms", file=sys.stderr)
        # Reading the whole table costs about 100 ms a handshake at this size.
        self.assertLess(busy_cpu - quiet_cpu, 0.005)


def _trickle(sock, stop):
    """Sends the bytes of a frame header one at a time, every 10 s."""
    header = b"\x81\xfe\x10\x00"  # a masked text frame of 4096 bytes, never sent
    i = 0
    while not stop.wait(10 if i else 0):
        try:
            sock.send(header[i % len(header):i % len(header) + 1])
        except OSError:
            return
        i += 1


async def _refused_now():
    try:
        ws = await connect(open_timeout=3)
    except (websockets.exceptions.InvalidHandshake, websockets.exceptions.InvalidMessage, EOFError,
            ConnectionError):
        return True
    await ws.close()
    return False


async def _connect_close():
    try:
        ws = await connect()
        await ws.close()
    except (websockets.exceptions.InvalidHandshake, websockets.exceptions.InvalidMessage, EOFError,
            ConnectionError):
        pass


if __name__ == "__main__":
    unittest.main(verbosity=2)
