"""Runs one bridge process for a test and talks to it.

Each Bridge gets a folder of its own: a copy of the program with the stand-in SDK
beside it (so that its LastSetting.ini is the test's own), certificates made by
scripts/make-certs, and a capture folder. The program runs on Qt's offscreen
platform with one virtual camera. The test build (OptikaServerTest) also takes
commands on standard input that press the capture window's buttons.
"""

import asyncio
import atexit
import os
import re
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import websockets


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from netns import isolate_network  # noqa: E402
from processes import stop_process  # noqa: E402

isolate_network()

BUILD_DIR = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.getcwd()
SOURCE_DIR = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
del sys.argv[1:3]  # the rest is unittest's

PLAIN_PORTS = [("127.0.0.1", 1234), ("::1", 2234)]
TLS_PORTS = [("127.0.0.1", 1235), ("::1", 2235), ("127.0.0.1", 1238), ("::1", 2238),
             ("127.0.0.1", 1240), ("127.0.0.1", 1239)]
START_LINES = [
    "The current directory is : {workdir}",
    "noPoll listener started at: {address}:1234 (refs: 2)..",
    "noPoll listener started at (IPv6): ::1:2234 (refs: 2)..",
    "Test: starting listener with TLS (TLSv1) at :1235",
    "Test: starting listener with TLS IPv6 (TLSv1) at :2235",
    "Test: starting listener with TLS (TLSv1.1) at :1238",
    "Test: starting listener with TLS (TLSv1.1) (IPv6) at :2238",
    "Test: starting listener with TLS (TLSv1.2) at :1240",
]

_cert_cache = None


def certificates():
    """A folder with one set of certificates, made once per test process."""
    global _cert_cache
    if _cert_cache is None:
        _cert_cache = tempfile.mkdtemp(prefix="bridge-certs-")
        atexit.register(shutil.rmtree, _cert_cache, True)  # one folder left behind by every test run otherwise
        subprocess.run([os.path.join(SOURCE_DIR, "scripts", "make-certs"), _cert_cache], check=True,
                       stdout=subprocess.DEVNULL)
    return _cert_cache


def ws_url(host="127.0.0.1", port=1234, scheme="ws"):
    return f"{scheme}://[{host}]:{port}" if ":" in host else f"{scheme}://{host}:{port}"


class Bridge:
    def __init__(self, program="OptikaServerTest", settings=None, certs=True, prepare=None, camera="Desk Camera:fps=5",
                 ini=True, user_settings=None, preexec=None, env=None):
        """settings: keys of the administrator's Bridge group beside the program (None leaves a key
        out); ini=False writes no LastSetting.ini there. user_settings: keys of the Bridge group
        in the user's own file (remembered site answers). preexec: run in the child before the
        program (limits, say). env: more of the program's environment, where {root} is the
        bridge's own folder."""
        self.ini = ini
        self.user_settings = user_settings
        self.preexec = preexec
        self.extra_env = env or {}
        self.program = program
        self.settings = {"ListenAddress": "127.0.0.1"}
        self.settings.update(settings or {})
        self.certs = certs
        self.prepare = prepare
        self.camera = camera
        self.proc = None
        self.lines = []
        self._eof = False
        self._cond = threading.Condition()
        self.root = tempfile.mkdtemp(prefix="bridge-")
        self.bindir = os.path.join(self.root, "bin")
        self.workdir = os.path.join(self.root, "work") + "/"
        self.captures = os.path.join(self.root, "captures")
        self.journal = os.path.join(self.root, "journal.txt")  # the SDK's calls, for failure reports
        self.user_file = os.path.join(self.root, "config", "Folium", "LastSetting.ini")

    # -- process ---------------------------------------------------------------------

    def start(self, ready=True):
        os.makedirs(self.bindir)
        os.makedirs(self.captures)
        for name in (self.program, "libLensel.so", "libfoliumpdfexport.so"):
            shutil.copy2(os.path.join(BUILD_DIR, "bin", name), self.bindir)
        if self.certs:
            shutil.copytree(certificates(), self.workdir)
        else:
            os.makedirs(self.workdir)
        if self.prepare:
            self.prepare(self)
        if self.ini:
            settings = dict({"WorkDir": self.workdir}, **self.settings)
            with open(os.path.join(self.bindir, "LastSetting.ini"), "w") as ini:
                ini.write("[Bridge]\n")
                for key, value in settings.items():
                    if value is not None:
                        ini.write(f"{key}={value}\n")
                ini.write(f"[Settings]\nFilePath={self.captures}\nFileFormat=0\nbIsWater=0\nbTextEn=0\n")
        if self.user_settings:
            os.makedirs(os.path.dirname(self.user_file))
            with open(self.user_file, "w") as ini:
                ini.write("[Bridge]\n")
                for key, value in self.user_settings.items():
                    ini.write(f"{key}={value}\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LENSEL_CAMERAS=self.camera,
                   LENSEL_TRACE=self.journal, XDG_RUNTIME_DIR=self.root, HOME=self.root,
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"))
        env.update({key: value.format(root=self.root) for key, value in self.extra_env.items()})
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        self.stderr = open(os.path.join(self.root, "stderr.txt"), "w")
        self.proc = subprocess.Popen([os.path.join(self.bindir, self.program)], cwd=self.root, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr,
                                     preexec_fn=self.preexec)
        threading.Thread(target=self._read, daemon=True).start()
        if ready:
            try:
                self.wait_line(re.escape(START_LINES[-1]), 30)
                self.wait_served()
            except BaseException:
                self.stop()
                raise
        return self

    def _read(self):
        for raw in self.proc.stdout:
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self._eof = True
            self._cond.notify_all()

    def console(self):
        """The console lines so far, without the test control's replies."""
        with self._cond:
            return [line for line in self.lines if not line.startswith("CTL ")]

    def wait_line(self, pattern, timeout=30, start=0):
        """Index of the first line from `start` on that matches `pattern`."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for i in range(start, len(self.lines)):
                    if regex.search(self.lines[i]):
                        return i
                start = len(self.lines)  # each line is looked at once, however many come
                left = deadline - time.monotonic()
                if left <= 0 or self._eof:
                    raise AssertionError(f"no line matching {pattern!r}; got {self.lines}; {self.stderr_text()}"
                                         f"{self.journal_tail()}")
                self._cond.wait(min(left, 0.2))

    def stderr_text(self):
        try:
            with open(os.path.join(self.root, "stderr.txt"), errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def journal_tail(self, lines=20):
        """The SDK journal's last calls, as a suffix for failure messages."""
        try:
            with open(self.journal, errors="replace") as f:
                tail = f.read().splitlines()[-lines:]
        except OSError:
            return ""
        return "; SDK journal: " + " | ".join(tail) if tail else ""

    def wait_served(self, host="127.0.0.1", port=1234, timeout=30):
        """Waits until the loop answers: a request without upgrade gets the connection closed."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if http_closes(host, port, 0.5):
                return
            time.sleep(0.1)
        raise AssertionError("the bridge does not serve " + ws_url(host, port))

    def wait_exit(self, timeout=15):
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc:
            stop_process(self.proc)
            self.proc.stdin.close()
            self.proc.stdout.close()
            self.stderr.close()
        reports = sanitizer_reports(self.stderr_text_all()) if self.proc else ""
        shutil.rmtree(self.root, ignore_errors=True)
        # A sanitizer build reports to standard error and carries on (or is stopped
        # before it could exit with a failure): any report fails the test.
        if reports:
            raise AssertionError("sanitizer report from the bridge:\n" + reports)

    def stderr_text_all(self):
        try:
            with open(os.path.join(self.root, "stderr.txt"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def __enter__(self):
        return self if self.proc else self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- the window, through the test control ---------------------------------------

    def ctl(self, command, timeout=60):
        with self._cond:
            first = len(self.lines)
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()
        end = self.wait_line("^CTL ok " + re.escape(command) + "$", timeout, first)
        with self._cond:
            replies = [line[4:] for line in self.lines[first:end] if line.startswith("CTL ")]
        errors = [r for r in replies if r.startswith("error")]
        if errors:
            raise AssertionError(f"{command}: {errors}")
        return replies

    def scan(self):
        """Clicks the scan button once the stream has shown a frame: a capture waits only a
        few seconds for the first one, and a slow machine can take longer to start."""
        self.wait_state(120, frame=1)
        return self.ctl("click scan")

    def state(self):
        (line,) = [r for r in self.ctl("state") if r.startswith("state ")]
        return {k: int(v) for k, v in (item.split("=") for item in line.split()[1:])}

    def paths(self):
        return [r[5:] for r in self.ctl("paths") if r.startswith("path ")]

    def wait_state(self, timeout=30, **wanted):
        """Polls the window's state until it has every wanted value.

        Only for states that the test's own last action cannot have found already
        holding; for an open, wait for its count (wait_opens)."""
        deadline = time.monotonic() + timeout
        while True:
            state = self.state()
            if all(state[k] == v for k, v in wanted.items()):
                return state
            if time.monotonic() > deadline:
                raise AssertionError(f"window state {state}, wanted {wanted}{self.journal_tail()}")
            time.sleep(0.05)

    def wait_opens(self, count, timeout=30):
        """Waits until the window has carried out `count` opens since start; returns its state."""
        return self.wait_state(timeout, opens=count)

    def wait_free(self, timeout=30):
        """Waits until the bridge holds no client: the last page's close has been handled."""
        return self.wait_state(timeout, client=0)

    def prompt(self, ready=False):
        """The site prompt on screen as {"origin": ..., "remember": 0/1} (with "ready": 0/1, whether
        允许 takes effect yet, when asked for), or None."""
        (line,) = [r for r in self.ctl("prompt") if r.startswith("prompt ")]
        if line == "prompt none":
            return None
        fields = dict(item.split("=", 1) for item in line.split()[1:])
        prompt = {"origin": fields["origin"], "remember": int(fields["remember"])}
        if ready:
            prompt["ready"] = int(fields["ready"])
        return prompt

    def wait_prompt(self, timeout=30):
        """Waits for the site prompt to come up and take answers (允许 counts only after a
        moment on screen); returns it."""
        deadline = time.monotonic() + timeout
        while True:
            prompt = self.prompt(ready=True)
            if prompt and prompt.pop("ready"):
                return prompt
            if time.monotonic() > deadline:
                raise AssertionError("no site prompt came up")
            time.sleep(0.05)

    def boxes(self):
        """The texts of the message boxes on screen, as "title: text"."""
        return [r[4:] for r in self.ctl("boxes") if r.startswith("box ")]

    def server_phase(self):
        (line,) = [r for r in self.ctl("server") if r.startswith("server ")]
        return line.split()[1]

    def wait_server(self, phase, timeout=30):
        """Waits until the server thread is in `phase` (starting, serving, failed, ended)."""
        deadline = time.monotonic() + timeout
        while True:
            current = self.server_phase()
            if current == phase:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"server {current}, wanted {phase}; console {self.lines}")
            time.sleep(0.05)


class OneBridge(unittest.TestCase):
    """A test class whose tests share one bridge, self.bridge, started before the first."""

    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge().start()

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()


# -- peers ---------------------------------------------------------------------------

UPGRADE = (b"GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")


def client_frame(opcode, payload):
    """One whole masked client frame."""
    mask = os.urandom(4)
    n = len(payload)
    header = bytes([0x80 | opcode])
    if n < 126:
        header += bytes([0x80 | n])
    elif n < 65536:
        header += bytes([0x80 | 126]) + struct.pack("!H", n)
    else:
        header += bytes([0x80 | 127]) + struct.pack("!Q", n)
    return header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class RawWs:
    """A WebSocket client by hand, for frames that a proper client never sends."""

    def __init__(self, host="127.0.0.1", port=1234, timeout=10, headers=b""):
        self.sock = socket.create_connection((host, port), timeout)
        self.sock.sendall(UPGRADE + headers + b"\r\n")
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("closed before the 101 answer")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ConnectionError(head)

    def send_frame(self, opcode, payload):
        self.sock.sendall(client_frame(opcode, payload))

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



SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                   "runtime error:", "ERROR: ThreadSanitizer")


def sanitizer_reports(text):
    """The first sanitizer report in a program's standard error, or ""."""
    for mark in SANITIZER_MARKS:
        at = text.find(mark)
        if at >= 0:
            return text[max(0, at - 200):at + 6000]
    return ""


def http_closes(host, port, timeout):
    """True when the server closes a plain HTTP request without upgrade within timeout."""
    try:
        with socket.create_connection((host, port), timeout) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
            s.settimeout(timeout)
            while True:
                data = s.recv(4096)
                if not data:
                    return True
    except (socket.timeout, TimeoutError):
        return False
    except ConnectionResetError:
        return True
    except OSError:
        return False


def raw_handshake(host="127.0.0.1", port=1234, headers=None, timeout=5, tls=None):
    """Sends an upgrade request by hand; returns (status line, headers dict) or None when closed unanswered."""
    lines = ["GET / HTTP/1.1", "Host: localhost", "Upgrade: websocket", "Connection: Upgrade",
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"]
    lines += [f"{k}: {v}" for k, v in (headers or {}).items()]
    sock = socket.create_connection((host, port), timeout)
    if tls:
        sock = tls.wrap_socket(sock, server_hostname="localhost")
    with sock:
        sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                return None
            data += chunk
    head = data.split(b"\r\n\r\n")[0].decode().split("\r\n")
    fields = {}
    for line in head[1:]:
        key, _, value = line.partition(":")
        fields[key.strip().lower()] = value.strip()
    return head[0], fields


async def connect(host="127.0.0.1", port=1234, retry=0.0, **kwargs):
    """A websockets client without message size limit; retries a refused handshake for `retry` seconds."""
    kwargs.setdefault("max_size", None)
    kwargs.setdefault("open_timeout", 5)
    deadline = time.monotonic() + retry
    while True:
        try:
            return await websockets.connect(ws_url(host, port, "wss" if kwargs.get("ssl") else "ws"), **kwargs)
        except (websockets.exceptions.InvalidHandshake, websockets.exceptions.InvalidMessage, EOFError,
                ConnectionError):
            if time.monotonic() >= deadline:
                raise
            await asyncio.sleep(0.1)


async def refused(host="127.0.0.1", port=1234, **kwargs):
    """True when the handshake gets no answer and the connection is closed."""
    try:
        ws = await connect(host, port, **kwargs)
    except (websockets.exceptions.InvalidHandshake, websockets.exceptions.InvalidMessage, EOFError,
            ConnectionError):
        return True
    await ws.close()
    return False


async def no_message(ws, wait=1.0):
    """True when nothing arrives within `wait` seconds."""
    try:
        await asyncio.wait_for(ws.recv(), wait)
    except asyncio.TimeoutError:
        return True
    return False


def client_tls(cafile=None, certfile=None, minimum=None, maximum=None):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    if cafile:
        ctx.load_verify_locations(cafile)
    else:
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
    if certfile:
        ctx.load_cert_chain(certfile)
    if minimum:
        ctx.minimum_version = minimum
    if maximum:
        ctx.maximum_version = maximum
    return ctx


NOBODY = 65534

# A handshake by another process (of another account, on another machine): connects as
# the account it runs under to the bridge at argv[1]:argv[2], with the Origin argv[3] if
# given, and prints the status line of the answer, or "closed" (also for a reset).
CLIENT = r"""
import socket, sys
host, port = sys.argv[1], int(sys.argv[2])
origin = sys.argv[3] if len(sys.argv) > 3 else None
lines = ["GET / HTTP/1.1", "Host: localhost", "Upgrade: websocket", "Connection: Upgrade",
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"]
if origin:
    lines.append("Origin: " + origin)
s = socket.create_connection((host, port), 10)
s.settimeout(60)
s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
data = b""
while b"\r\n" not in data:
    try:
        chunk = s.recv(4096)
    except ConnectionResetError:
        break
    if not chunk:
        break
    data += chunk
print(data.split(b"\r\n")[0].decode() if data else "closed", flush=True)
"""


# Connections held by another process: to argv[1] at each port of argv[2:], each given as
# PORT or PORT:TEXT (TEXT sent at once); prints "open", and at each line of its input how
# many of them the server has closed by then; keeps them until its input ends.
HOLD_CONNECTIONS = r"""
import select, socket, sys
socks = []
for item in sys.argv[2:]:
    port, _, first = item.partition(":")
    s = socket.create_connection((sys.argv[1], int(port)), 10)
    if first:
        s.sendall(first.encode())
    socks.append(s)
print("open", flush=True)
for _ in sys.stdin:
    closed = 0
    for s in socks:
        if select.select([s], [], [], 0)[0]:
            try:
                closed += s.recv(1) == b""
            except OSError:
                closed += 1
    print(closed, flush=True)
"""


def as_nobody():
    """The command prefix that runs a program as the account nobody (uid 65534, no groups),
    or None where this machine does not allow it (not root, no setpriv)."""
    command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    if subprocess.run(command + ["true"], capture_output=True).returncode != 0:
        return None
    return command


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def memory_kib(pid, field="VmRSS"):
    """A memory figure of the process from /proc (VmRSS now, VmHWM its peak), in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


def sanitized():
    """True for a sanitizer build, whose memory figures say little about ours."""
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("FOLIUM_SANITIZE:"):
                    return line.strip().split("=", 1)[1] not in ("", "OFF")
    except OSError:
        pass
    return False
