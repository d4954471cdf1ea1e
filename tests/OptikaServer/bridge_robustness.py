"""Bad input and load: after each the bridge still serves the next page."""

import asyncio
import os
import socket
import ssl
import struct
import sys
import threading
import time
import unittest

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import Bridge, connect, open_fds, raw_handshake  # noqa: E402

UPGRADE = (b"GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")


class RawWs:
    """A WebSocket client by hand, for frames that a proper client never sends."""

    def __init__(self, host="127.0.0.1", port=1234, timeout=10):
        self.sock = socket.create_connection((host, port), timeout)
        self.sock.sendall(UPGRADE + b"\r\n")
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("closed before the 101 answer")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ConnectionError(head)

    def send_frame(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        header = bytes([0x80 | opcode])
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack("!H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def read_frame(self):
        b0, b1 = self._exact(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack("!H", self._exact(2))[0]
        elif n == 127:
            n = struct.unpack("!Q", self._exact(8))[0]
        return b0 & 0x0F, self._exact(n)

    def close_code(self):
        """The code of the server's close frame."""
        while True:
            opcode, payload = self.read_frame()
            if opcode == 8:
                return struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None

    def reset(self):
        """Disappears without a close: the peer sees a reset."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def close(self):
        self.sock.close()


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


class Robustness(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge().start()

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()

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
                await asyncio.to_thread(b.ctl, "click scan")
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
