"""Pages coming and going, and big uploads.

- 10,000 connect-and-close rounds, in three kinds taken in turn: a full WebSocket
  handshake closed cleanly, a handshake dropped without a close frame, and a TCP
  connection closed before its upgrade request is complete.
- 100 uploads of a 10 MB file (a capture whose content the test replaces with random
  bytes just before the upload), each checked by SHA-256 on the page's side.

Resident memory and open file descriptors stay flat over both, and the bridge serves
the next page at the end.

    soak_connections.py BUILD_DIR SOURCE_DIR   SOAK_ROUNDS, SOAK_UPLOADS shorten it
"""

import asyncio
import base64
import hashlib
import os
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "OptikaServer",
                                "support"))
from bridge import BUILD_DIR, Bridge, connect  # noqa: E402
from soakmeter import fd_count, rss_kib, write_report  # noqa: E402

ROUNDS = int(os.environ.get("SOAK_ROUNDS", "10000"))
UPLOADS = int(os.environ.get("SOAK_UPLOADS", "100"))
FILE_BYTES = 10 * 1000 * 1000
MIB = 1024
REQUEST = (b"GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
CLOSE = bytes([0x88, 0x82]) + b"\x00\x00\x00\x00" + struct.pack("!H", 1000)  # masked with a zero key
# Limit of one answer or of freeing the client place: generous, for a bridge under a
# sanitizer on a loaded machine.
LIMIT = 60


def handshake(sock):
    sock.sendall(REQUEST)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return False
        data += chunk
    return data.startswith(b"HTTP/1.1 101")


def until_closed(sock):
    try:
        while sock.recv(4096):
            pass
    except (ConnectionResetError, socket.timeout):
        pass


def one_round(kind):
    """One page that comes and goes; True when it was served (or, for kind 2, not expected to be)."""
    deadline = time.monotonic() + LIMIT
    while True:
        with socket.create_connection(("127.0.0.1", 1234), LIMIT) as sock:
            if kind == 2:
                sock.sendall(REQUEST[:40])  # gone before the request is complete
                return True
            if not handshake(sock):
                # The one client place is still held by the page before: try again.
                if time.monotonic() > deadline:
                    return False
                time.sleep(0.002)
                continue
            if kind == 0:
                sock.sendall(CLOSE)
                until_closed(sock)
            return True


class SoakConnections(unittest.TestCase):
    def test_rounds_and_uploads(self):
        with Bridge(camera="Desk Camera:res=640x480,fps=5") as bridge:
            pid = bridge.proc.pid
            figures = {}

            # Rounds: the baseline is taken after the first tenth, once allocator
            # pools and caches have their size.
            samples = []
            start = time.monotonic()
            for i in range(ROUNDS):
                self.assertTrue(one_round(i % 3), f"round {i} was not served")
                if i % 500 == 499:
                    samples.append((i + 1, rss_kib(pid), fd_count(pid)))
            figures["rounds"] = ROUNDS
            figures["rounds_seconds"] = round(time.monotonic() - start, 1)
            base = samples[max(0, len(samples) // 10 - 1)] if samples else (0, rss_kib(pid), fd_count(pid))
            # The last connections' ends reach the loop: the place is free and the
            # sockets close (polled, as nothing announces a socket's end).
            bridge.wait_free()
            settle_by = time.monotonic() + 30
            while fd_count(pid) > base[2] and time.monotonic() < settle_by:
                time.sleep(0.1)
            end = (ROUNDS, rss_kib(pid), fd_count(pid))
            figures["rounds_rss_mib_baseline"] = round(base[1] / MIB, 1)
            figures["rounds_rss_mib_end"] = round(end[1] / MIB, 1)
            figures["rounds_fds_baseline"] = base[2]
            figures["rounds_fds_end"] = end[2]
            figures["rounds_samples"] = samples

            # Uploads.
            upload_samples = asyncio.run(self.uploads(bridge))
            base_up = sorted(s[1] for s in upload_samples[len(upload_samples) // 5:len(upload_samples) // 5 * 2])
            last_up = sorted(s[1] for s in upload_samples[-max(1, len(upload_samples) // 5):])
            figures["uploads"] = UPLOADS
            figures["upload_rss_mib_median_20_40pct"] = round(base_up[len(base_up) // 2] / MIB, 1) if base_up else None
            figures["upload_rss_mib_median_last_20pct"] = round(last_up[len(last_up) // 2] / MIB, 1)
            figures["upload_rss_mib_peak"] = round(max(s[1] for s in upload_samples) / MIB, 1)
            figures["upload_fds_first"] = upload_samples[0][2]
            figures["upload_fds_last"] = upload_samples[-1][2]
            figures["upload_samples"] = upload_samples
            figures["served_after"] = one_round(0)
            write_report(BUILD_DIR, "soak_connections", figures)

            self.assertLess((end[1] - base[1]) / MIB, 5.0, "memory grows with connections")
            self.assertLessEqual(end[2], base[2], "file descriptors grow with connections")
            if base_up:
                self.assertLess((last_up[len(last_up) // 2] - base_up[len(base_up) // 2]) / MIB, 5.0,
                                "memory grows with uploads")
            self.assertLessEqual(upload_samples[-1][2], upload_samples[0][2], "file descriptors grow with uploads")
            self.assertTrue(figures["served_after"])

    async def uploads(self, bridge):
        samples = []
        await asyncio.to_thread(bridge.wait_free)
        ws = await connect()
        try:
            for i in range(UPLOADS):
                opens = bridge.state()["opens"]
                await ws.send("open-optikaUI")
                await asyncio.to_thread(bridge.wait_opens, opens + 1)
                await asyncio.to_thread(bridge.scan)
                (path,) = bridge.paths()
                content = os.urandom(FILE_BYTES)
                with open(path, "wb") as f:
                    f.write(content)
                await asyncio.to_thread(bridge.ctl, "click save")
                message = await asyncio.wait_for(ws.recv(), 120)
                header = "open-optikaUI:1:"
                self.assertTrue(message.startswith(header) and message.endswith(":"), message[:40])
                got = base64.b64decode(message[len(header):-1], validate=True)
                self.assertEqual(hashlib.sha256(got).hexdigest(), hashlib.sha256(content).hexdigest(),
                                 f"upload {i} corrupted")
                os.remove(path)  # the disk holds one at a time
                samples.append((i + 1, rss_kib(bridge.proc.pid), fd_count(bridge.proc.pid)))
        finally:
            await ws.close()
        return samples


if __name__ == "__main__":
    unittest.main(verbosity=2)
