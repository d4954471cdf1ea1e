"""WebSocket conformance of the bridge, on raw sockets.

Plays the cases of the Autobahn test suite that matter for a server (named by their
Autobahn numbers) against the real OptikaServer on ws://127.0.0.1:1234, and checks what
RFC 6455 asks: pongs that echo their pings, the connection failed with the right close
code at the offending frame, close codes echoed. The bridge never answers messages, so
where Autobahn expects an echo we check that the connection stays open instead (a ping
still gets its pong). After every case a new client must be served.

Cases that Autobahn cannot send (its client always masks and never lies about lengths)
are named "x.n".

    conformance.py BUILD_DIR SOURCE_DIR      (CONFORMANCE_CASES="2.5 7.3.2" plays only those)
"""

import os
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import Bridge  # noqa: E402

TEXT, BINARY, CONT, CLOSE, PING, PONG = 0x1, 0x2, 0x0, 0x8, 0x9, 0xA
LIMIT = 64 * 1024  # the bridge's incoming message limit
NORMAL, PROTOCOL_ERROR, BAD_PAYLOAD, TOO_BIG = 1000, 1002, 1007, 1009
QUIET = 0.3  # how long "nothing comes back" is watched for
PATIENCE = 30.0  # how long an expected answer may take (sanitizer builds on a loaded machine are slow)


def frame(opcode, payload=b"", fin=True, rsv=0, mask=True, length=None):
    """One client frame; `length` overrides the length field (payload is sent as given)."""
    n = len(payload) if length is None else length
    head = bytes([(0x80 if fin else 0) | (rsv << 4) | opcode])
    mbit = 0x80 if mask else 0
    if n < 126:
        head += bytes([mbit | n])
    elif n < 65536:
        head += bytes([mbit | 126]) + struct.pack("!H", n)
    else:
        head += bytes([mbit | 127]) + struct.pack("!Q", n)
    if not mask:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def close_payload(code=None, reason=b""):
    return b"" if code is None else struct.pack("!H", code) + reason


class Closed(Exception):
    pass


class Client:
    """One raw WebSocket client connection."""

    def __init__(self, host="127.0.0.1", port=1234, patience=PATIENCE):
        # The one client place is free again once the bridge has seen the last client
        # go: retry a refused handshake for a while.
        deadline = time.monotonic() + patience
        while True:
            self.sock = socket.create_connection((host, port), PATIENCE)
            self.buf = b""
            self.sock.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
                              b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              b"Sec-WebSocket-Version: 13\r\n\r\n")
            status = self._read_head()
            if status is not None:
                if not status.startswith(b"HTTP/1.1 101"):
                    raise AssertionError(f"handshake answered {status!r}")
                return
            self.sock.close()
            if time.monotonic() > deadline:
                raise AssertionError("the bridge serves no new client")
            time.sleep(0.05)

    def _read_head(self):
        while b"\r\n\r\n" not in self.buf:
            try:
                chunk = self.sock.recv(4096)
            except (ConnectionResetError, socket.timeout):
                return None
            if not chunk:
                return None
            self.buf += chunk
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        return head.split(b"\r\n")[0]

    def send(self, data, chop=None, pause=0.0):
        """Raw bytes, optionally in pieces of `chop` bytes with a pause between them."""
        step = chop or len(data) or 1
        for i in range(0, len(data), step):
            self.sock.sendall(data[i:i + step])
            if chop and pause:
                time.sleep(pause)

    def _need(self, n, deadline):
        while len(self.buf) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout("no frame")
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                raise Closed()
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def recv(self, timeout=PATIENCE):
        """(fin, rsv, opcode, payload) of the next server frame."""
        deadline = time.monotonic() + timeout
        b0, b1 = self._need(2, deadline)
        if b1 & 0x80:
            raise AssertionError("the server masked a frame")
        n = b1 & 0x7F
        if n == 126:
            (n,) = struct.unpack("!H", self._need(2, deadline))
        elif n == 127:
            (n,) = struct.unpack("!Q", self._need(8, deadline))
        return bool(b0 & 0x80), (b0 >> 4) & 7, b0 & 0xF, self._need(n, deadline)

    def nothing(self, wait=QUIET):
        """True when no frame (and no end) arrives within `wait`."""
        try:
            got = self.recv(wait)
        except socket.timeout:
            return True
        except Closed:
            raise AssertionError("the connection ended")
        raise AssertionError(f"unexpected frame {got[2]:#x} {got[3][:40]!r}")

    def expect(self, opcode, payload):
        fin, rsv, op, data = self.recv()
        if (fin, rsv, op, data) != (True, 0, opcode, payload):
            raise AssertionError(f"expected {opcode:#x} {payload[:40]!r}, got fin={fin} rsv={rsv} {op:#x} "
                                 f"{data[:40]!r}")

    def alive(self, tag=b"alive?"):
        """A ping still gets its pong: the connection is open and nothing else is pending."""
        self.send(frame(PING, tag))
        self.expect(PONG, tag)

    def expect_close(self, codes):
        """The server closes with one of `codes` (no other frame first), then ends the TCP connection."""
        codes = codes if isinstance(codes, (set, tuple, list)) else {codes}
        fin, _, op, data = self.recv()
        if op != CLOSE:
            raise AssertionError(f"expected a close, got {op:#x} {data[:40]!r}")
        code = struct.unpack("!H", data[:2])[0] if len(data) >= 2 else None
        if code not in codes:
            raise AssertionError(f"closed with {code}, expected {sorted(codes)}")
        try:
            self.send(frame(CLOSE, data[:2]))  # the client's half of the closing handshake
        except OSError:
            pass
        self.expect_end()
        return code

    def expect_end(self):
        deadline = time.monotonic() + PATIENCE
        while True:
            try:
                self._need(len(self.buf) + 1, deadline)
            except Closed:
                return
            except socket.timeout:
                raise AssertionError("the server keeps the TCP connection open")

    def close(self):
        self.sock.close()


def utf8_case(payload, valid, frames=None, chop=None):
    """A text message; `frames` splits it into that many fragments of equal size."""
    def run(c):
        if frames:
            size = max(1, -(-len(payload) // frames))
            parts = [payload[i:i + size] for i in range(0, len(payload), size)] or [b""]
            for i, part in enumerate(parts):
                c.send(frame(TEXT if i == 0 else CONT, part, fin=i == len(parts) - 1))
        else:
            c.send(frame(TEXT, payload), chop=chop)
        if valid:
            c.alive()
        else:
            c.expect_close(BAD_PAYLOAD)
    return run


def fail(code=PROTOCOL_ERROR):
    return lambda c: c.expect_close(code)


KAPPA = "κόσμε".encode()
HELLO = "Hello-µ@ßöäüàá-UTF-8!!".encode()
INVALID_631 = bytes.fromhex("cebae1bdb9cf83cebcceb5eda080656469746564")


def case_2_6(c):
    c.send(frame(PING, b"\xfe" * 125), chop=1, pause=0.001)
    c.expect(PONG, b"\xfe" * 125)


def case_2_9(c):
    c.send(frame(PONG, b"unsolicited pong payload"))
    c.send(frame(PING, b"ping payload"))
    c.expect(PONG, b"ping payload")


def case_2_10(c):
    for i in range(10):
        c.send(frame(PING, b"payload-%d" % i))
    for i in range(10):
        c.expect(PONG, b"payload-%d" % i)


def case_2_11(c):
    for i in range(10):
        c.send(frame(PING, b"payload-%d" % i), chop=1, pause=0.0005)
    for i in range(10):
        c.expect(PONG, b"payload-%d" % i)


def case_3_2(c):
    c.send(frame(TEXT, b"Hello, world!"))
    c.send(frame(TEXT, b"Hello, world!", rsv=2))
    c.send(frame(PING, b""))
    c.expect_close(PROTOCOL_ERROR)  # the valid message first draws nothing; no pong after the bad frame


def case_3_3(c):
    c.send(frame(TEXT, b"Hello, world!") + frame(TEXT, b"Hello, world!", rsv=3) + frame(PING, b""))
    c.expect_close(PROTOCOL_ERROR)


def reserved_opcode(opcode, payload=b"", lead=False):
    def run(c):
        data = frame(TEXT, b"Hello, world!") if lead else b""
        c.send(data + frame(opcode, payload) + frame(PING, b""))
        c.expect_close(PROTOCOL_ERROR)
    return run


def case_5_6(c, chop=None):
    c.send(frame(TEXT, b"fragment1", fin=False), chop=chop)
    c.send(frame(PING, b"ping payload"), chop=chop)
    c.expect(PONG, b"ping payload")
    c.send(frame(CONT, b"fragment2"), chop=chop)
    c.alive()


def case_5_9(c, chop=None):
    c.send(frame(CONT, b"non-continuation payload") + frame(TEXT, b"Hello, world!"), chop=chop)
    c.expect_close(PROTOCOL_ERROR)


def case_5_12(c, chop=None):
    c.send(frame(CONT, b"non-continuation payload", fin=False) + frame(TEXT, b"Hello, world!"), chop=chop)
    c.expect_close(PROTOCOL_ERROR)


def case_5_15(c):
    c.send(frame(TEXT, b"fragment1", fin=False) + frame(CONT, b"fragment2") + frame(CONT, b"fragment3", fin=False)
           + frame(TEXT, b"fragment4"))
    c.expect_close(PROTOCOL_ERROR)


def case_5_16(c):
    for _ in range(2):
        c.send(frame(CONT, b"fragment1", fin=False) + frame(TEXT, b"fragment2", fin=False)
               + frame(CONT, b"fragment3"))
    c.expect_close(PROTOCOL_ERROR)


def case_5_18(c):
    c.send(frame(TEXT, b"fragment1", fin=False) + frame(TEXT, b"fragment2"))
    c.expect_close(PROTOCOL_ERROR)


def case_5_19(c, chop=None):
    for i in range(1, 6):
        c.send(frame(TEXT if i == 1 else CONT, b"fragment%d" % i, fin=i == 5), chop=chop)
        if i in (2, 4):
            c.send(frame(PING, b"pongme %d!" % (i // 2)), chop=chop)
            c.expect(PONG, b"pongme %d!" % (i // 2))
        time.sleep(0.05)
    c.alive()


def fail_fast(parts, chops=False):
    """6.4.x: the first part is valid; the close with 1007 must come after the second part, before the third."""
    def run(c):
        if chops:
            # One frame of the whole message, its payload sent in three pieces.
            data = frame(TEXT, b"".join(parts))
            head = len(data) - len(b"".join(parts))
            first = head + len(parts[0])
            pieces = [data[:first], data[first:first + len(parts[1])], data[first + len(parts[1]):]]
        else:
            pieces = [frame(TEXT, parts[0], fin=False), frame(CONT, parts[1], fin=False), frame(CONT, parts[2])]
        c.send(pieces[0])
        c.nothing(0.5)
        c.send(pieces[1])
        c.expect_close(BAD_PAYLOAD)
    return run


def close_case(payload, expected):
    def run(c):
        c.send(frame(CLOSE, payload))
        c.expect_close(expected)
    return run


def case_7_1_1(c):
    c.send(frame(TEXT, b"Hello World!") + frame(CLOSE, close_payload(NORMAL)))
    c.expect_close(NORMAL)


def case_7_1_2(c):
    c.send(frame(CLOSE, close_payload(NORMAL)) + frame(CLOSE, close_payload(NORMAL)))
    c.expect_close(NORMAL)


def case_7_1_3(c):
    c.send(frame(CLOSE, close_payload(NORMAL)) + frame(PING, b"Hello World!"))
    c.expect_close(NORMAL)  # and no pong before it


def case_7_1_5(c):
    c.send(frame(TEXT, b"fragment1", fin=False) + frame(CLOSE, close_payload(NORMAL)) + frame(CONT, b"fragment2"))
    c.expect_close(NORMAL)


def big_message(opcode, size, fragment=None):
    """9.x: a message over the limit fails with 1009 as soon as the limit is passed."""
    def run(c):
        payload = b"*" * size
        errors = []

        def sender():
            try:
                if fragment:
                    for i in range(0, size, fragment):
                        last = i + fragment >= size
                        c.send(frame(opcode if i == 0 else CONT, payload[i:i + fragment], fin=last))
                else:
                    c.send(frame(opcode, payload))
            except OSError as e:  # the bridge has stopped reading: expected
                errors.append(e)

        t = threading.Thread(target=sender, daemon=True)
        t.start()
        c.expect_close(TOO_BIG)
        t.join(PATIENCE)
    return run


def within_limit(opcode, size):
    def run(c):
        c.send(frame(opcode, b"*" * size))
        c.alive()
    return run


def case_x_3(c):
    # A 64-bit length whose most significant bit is set: refused before any payload is
    # read (the limit makes it "too big"; either code fails the connection).
    c.send(b"\x81\xff" + b"\x80" + b"\x00" * 7 + os.urandom(4))
    c.expect_close({PROTOCOL_ERROR, TOO_BIG})


def case_x_4(c):
    # Non-canonical lengths: 16-bit length field for 5 bytes, 64-bit for 200.
    c.send(b"\x81\xfe\x00\x05" + os.urandom(4) + b"hello")
    c.expect_close(PROTOCOL_ERROR)


def case_x_5(c):
    c.send(b"\x82\xff" + struct.pack("!Q", 200) + os.urandom(4) + b"x" * 200)
    c.expect_close(PROTOCOL_ERROR)


CASES = {
    # 1 Framing: messages of the sizes around the length encodings are taken; the
    # bridge answers none of them.
    "1.1.1": within_limit(TEXT, 0),
    "1.1.2": within_limit(TEXT, 125),
    "1.1.3": within_limit(TEXT, 126),
    "1.1.4": within_limit(TEXT, 127),
    "1.1.5": within_limit(TEXT, 128),
    "1.1.6": within_limit(TEXT, 65535),
    "1.1.7": within_limit(TEXT, 65536),
    "1.2.1": within_limit(BINARY, 0),
    "1.2.6": within_limit(BINARY, 65535),
    # 2 Pings and pongs.
    "2.1": lambda c: (c.send(frame(PING)), c.expect(PONG, b"")),
    "2.2": lambda c: (c.send(frame(PING, b"Hello, world!")), c.expect(PONG, b"Hello, world!")),
    "2.3": lambda c: (c.send(frame(PING, b"\x00\xff\xfe\xfd\xfc\xfb\x00\xff")),
                      c.expect(PONG, b"\x00\xff\xfe\xfd\xfc\xfb\x00\xff")),
    "2.4": lambda c: (c.send(frame(PING, b"\xfe" * 125)), c.expect(PONG, b"\xfe" * 125)),
    "2.5": lambda c: (c.send(frame(PING, b"\xfe" * 126)), c.expect_close(PROTOCOL_ERROR)),
    "2.6": case_2_6,
    "2.7": lambda c: (c.send(frame(PONG)), c.nothing(), c.alive()),
    "2.8": lambda c: (c.send(frame(PONG, b"unsolicited pong payload")), c.nothing(), c.alive()),
    "2.9": case_2_9,
    "2.10": case_2_10,
    "2.11": case_2_11,
    # 3 Reserved bits.
    "3.1": lambda c: (c.send(frame(TEXT, b"Hello, world!", rsv=4)), c.expect_close(PROTOCOL_ERROR)),
    "3.2": case_3_2,
    "3.3": case_3_3,
    "3.4": lambda c: (c.send(frame(TEXT, b"Hello, world!", rsv=4), chop=1, pause=0.001),
                      c.expect_close(PROTOCOL_ERROR)),
    "3.5": lambda c: (c.send(frame(BINARY, b"\x00\xff\xfe\xfd\xfc\xfb\x00\xff", rsv=5)),
                      c.expect_close(PROTOCOL_ERROR)),
    "3.6": lambda c: (c.send(frame(PING, b"Hello, world!", rsv=6)), c.expect_close(PROTOCOL_ERROR)),
    "3.7": lambda c: (c.send(frame(CLOSE, close_payload(NORMAL), rsv=7)), c.expect_close(PROTOCOL_ERROR)),
    # 4 Opcodes: reserved non-control (3-7) and control (11-15) opcodes.
    "4.1.1": reserved_opcode(3),
    "4.1.2": reserved_opcode(4, b"reserved opcode payload"),
    "4.1.3": reserved_opcode(5, lead=True),
    "4.1.4": reserved_opcode(6, b"reserved opcode payload", lead=True),
    "4.1.5": reserved_opcode(7, b"reserved opcode payload", lead=True),
    "4.2.1": reserved_opcode(11),
    "4.2.2": reserved_opcode(12, b"reserved opcode payload"),
    "4.2.3": reserved_opcode(13, lead=True),
    "4.2.4": reserved_opcode(14, b"reserved opcode payload", lead=True),
    "4.2.5": reserved_opcode(15, b"reserved opcode payload", lead=True),
    # 5 Fragmentation.
    "5.1": lambda c: (c.send(frame(PING, b"fragment1", fin=False) + frame(CONT, b"fragment2")),
                      c.expect_close(PROTOCOL_ERROR)),
    "5.2": lambda c: (c.send(frame(PONG, b"fragment1", fin=False) + frame(CONT, b"fragment2")),
                      c.expect_close(PROTOCOL_ERROR)),
    "5.3": lambda c: (c.send(frame(TEXT, b"fragment1", fin=False) + frame(CONT, b"fragment2")), c.alive()),
    "5.4": lambda c: (c.send(frame(TEXT, b"fragment1", fin=False)), time.sleep(0.2),
                      c.send(frame(CONT, b"fragment2")), c.alive()),
    "5.5": lambda c: (c.send(frame(TEXT, b"fragment1", fin=False), chop=1, pause=0.001),
                      c.send(frame(CONT, b"fragment2"), chop=1, pause=0.001), c.alive()),
    "5.6": case_5_6,
    "5.7": lambda c: case_5_6(c, chop=1),
    "5.8": lambda c: case_5_6(c, chop=3),
    "5.9": case_5_9,
    "5.10": lambda c: case_5_9(c, chop=1),
    "5.11": lambda c: case_5_9(c, chop=2),
    "5.12": case_5_12,
    "5.13": lambda c: case_5_12(c, chop=1),
    "5.14": lambda c: case_5_12(c, chop=2),
    "5.15": case_5_15,
    "5.16": case_5_16,
    "5.17": lambda c: (c.send((frame(CONT, b"fragment1") + frame(TEXT, b"fragment2", fin=False)
                               + frame(CONT, b"fragment3")) * 2), c.expect_close(PROTOCOL_ERROR)),
    "5.18": case_5_18,
    "5.19": case_5_19,
    "5.20": lambda c: case_5_19(c, chop=1),
    # 6 UTF-8: valid text is taken, invalid text fails with 1007 at the frame that makes it invalid.
    "6.1.1": utf8_case(b"", True),
    "6.1.2": utf8_case(b"", True, frames=3),
    "6.1.3": lambda c: (c.send(frame(TEXT, b"", fin=False) + frame(CONT, b"middle frame payload", fin=False)
                               + frame(CONT, b"")), c.alive()),
    "6.2.1": utf8_case(HELLO, True),
    "6.2.2": lambda c: (c.send(frame(TEXT, HELLO[:12], fin=False) + frame(CONT, HELLO[12:])), c.alive()),
    "6.2.3": utf8_case(HELLO, True, frames=len(HELLO)),
    "6.2.4": utf8_case(KAPPA, True, frames=len(KAPPA)),
    "6.3.1": utf8_case(INVALID_631, False),
    "6.3.2": utf8_case(INVALID_631, False, frames=len(INVALID_631)),
    "6.4.1": fail_fast([KAPPA, b"\xf4\x90\x80\x80", b"edited"]),
    "6.4.2": fail_fast([KAPPA + b"\xf4", b"\x90", b"\x80\x80edited"]),
    "6.4.3": fail_fast([KAPPA, b"\xf4\x90\x80\x80", b"edited"], chops=True),
    "6.4.4": fail_fast([KAPPA + b"\xf4", b"\x90", b"\x80\x80edited"], chops=True),
    "6.5.1": utf8_case(KAPPA, True),
    "6.6.1": utf8_case(b"\xce", False),
    "6.6.2": utf8_case(b"\xce\xba", True),
    "6.6.3": utf8_case(b"\xce\xba\xe1", False),
    "6.6.4": utf8_case(b"\xce\xba\xe1\xbd", False),
    "6.7.1": utf8_case(b"\x00", True),
    "6.7.2": utf8_case(b"\xc2\x80", True),
    "6.7.3": utf8_case(b"\xe0\xa0\x80", True),
    "6.7.4": utf8_case(b"\xf0\x90\x80\x80", True),
    "6.8.1": utf8_case(b"\xf8\x88\x80\x80\x80", False),
    "6.8.2": utf8_case(b"\xfc\x84\x80\x80\x80\x80", False),
    "6.9.1": utf8_case(b"\x7f", True),
    "6.9.2": utf8_case(b"\xdf\xbf", True),
    "6.9.3": utf8_case(b"\xef\xbf\xbf", True),
    "6.9.4": utf8_case(b"\xf4\x8f\xbf\xbf", True),
    "6.10.1": utf8_case(b"\xf7\xbf\xbf\xbf", False),
    "6.11.1": utf8_case(b"\xed\x9f\xbf", True),
    "6.11.2": utf8_case(b"\xee\x80\x80", True),
    "6.11.3": utf8_case(b"\xef\xbf\xbd", True),
    "6.11.5": utf8_case(b"\xf4\x90\x80\x80", False),
    "6.12.1": utf8_case(b"\x80", False),
    "6.12.2": utf8_case(b"\xbf", False),
    "6.13.1": utf8_case(b"\xc0 \xc1 \xc2 \xc3 ", False),
    "6.14.1": utf8_case(b"\xc0", False),
    "6.16.1": utf8_case(b"\xfe", False),
    "6.16.2": utf8_case(b"\xff", False),
    "6.17.1": utf8_case(b"\xc0\xaf", False),
    "6.17.2": utf8_case(b"\xe0\x80\xaf", False),
    "6.18.1": utf8_case(b"\xc1\xbf", False),
    "6.19.1": utf8_case(b"\xc0\x80", False),
    "6.20.1": utf8_case(b"\xed\xa0\x80", False),
    "6.20.7": utf8_case(b"\xed\xbf\xbf", False),
    "6.21.1": utf8_case(b"\xed\xa0\x80\xed\xb0\x80", False),
    "6.22.1": utf8_case(b"\xef\xbf\xbe", True),
    # 7 Closing.
    "7.1.1": case_7_1_1,
    "7.1.2": case_7_1_2,
    "7.1.3": case_7_1_3,
    "7.1.4": lambda c: (c.send(frame(CLOSE, close_payload(NORMAL)) + frame(TEXT, b"Hello World!")),
                        c.expect_close(NORMAL)),
    "7.1.5": case_7_1_5,
    "7.3.1": close_case(b"", NORMAL),
    "7.3.2": close_case(b"a", PROTOCOL_ERROR),
    "7.3.3": close_case(close_payload(NORMAL), NORMAL),
    "7.3.4": close_case(close_payload(NORMAL, b"Hello World!"), NORMAL),
    "7.3.5": close_case(close_payload(NORMAL, b"*" * 123), NORMAL),
    "7.3.6": close_case(close_payload(NORMAL, b"*" * 124), PROTOCOL_ERROR),
    "7.5.1": close_case(close_payload(NORMAL, INVALID_631), {PROTOCOL_ERROR, BAD_PAYLOAD}),
    # 7.7: valid codes are echoed; 7.9: invalid codes fail the connection.
    **{f"7.7.{i}": close_case(close_payload(code), code)
       for i, code in enumerate([1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 3000, 3999, 4000, 4999],
                                1)},
    **{f"7.9.{i}": close_case(close_payload(code), PROTOCOL_ERROR)
       for i, code in enumerate([0, 999, 1004, 1005, 1006, 1016, 1100, 2000, 2999], 1)},
    # 9 Limits: the bridge takes messages up to 64 KiB (9.1.1, 9.2.1); more fails with 1009.
    "9.1.1": within_limit(TEXT, LIMIT),
    "9.1.2": big_message(TEXT, 256 * 1024),
    "9.1.6": big_message(TEXT, 16 * 1024 * 1024),
    "9.2.1": within_limit(BINARY, LIMIT),
    "9.2.2": big_message(BINARY, 256 * 1024),
    "9.3.1": big_message(TEXT, 4 * 1024 * 1024, fragment=64),
    "9.3.9": big_message(TEXT, 4 * 1024 * 1024, fragment=4 * 1024 * 1024),
    "9.4.1": big_message(BINARY, 4 * 1024 * 1024, fragment=64),
    "x.1": big_message(TEXT, LIMIT + 1),
    # Beyond Autobahn.
    "x.2": lambda c: (c.send(frame(TEXT, b"Hello, world!", mask=False)), c.expect_close(PROTOCOL_ERROR)),
    "x.3": case_x_3,
    "x.4": case_x_4,
    "x.5": case_x_5,
    "x.6": lambda c: (c.send(frame(PING, b"unmasked", mask=False)), c.expect_close(PROTOCOL_ERROR)),
}


def case_key(name):
    return [int(p) if p.isdigit() else -1 for p in name.split(".")]


class Conformance(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(program="OptikaServer", camera="Desk Camera:res=640x480,fps=5").start()

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()

    def test_cases(self):
        chosen = os.environ.get("CONFORMANCE_CASES", "").split() or CASES
        for name in sorted(chosen, key=case_key):
            with self.subTest(case=name):
                client = Client()
                try:
                    CASES[name](client)
                finally:
                    client.close()
                # The bridge serves the next client, and it is a working connection.
                following = Client()
                try:
                    following.alive(b"after " + name.encode())
                    following.send(frame(CLOSE, close_payload(NORMAL)))
                    following.expect_close(NORMAL)
                finally:
                    following.close()
        self.assertIsNone(self.bridge.proc.poll(), "the bridge has ended")


if __name__ == "__main__":
    unittest.main(verbosity=2)
