"""Start-up of the bridge: the shipped OptikaServer binary's console lines, and the
failures that leave it without any listener at all, whatever listener failed (in the
test build, which says when its server thread has given up)."""

import os
import shutil
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import NOBODY, START_LINES, Bridge, as_nobody, certificates, http_closes  # noqa: E402

DEFAULT_WORKDIR = "/opt/apps/com.nimbal/foliumsdk/bin/"


def start_lines(bridge, address="127.0.0.1", workdir=None):
    return [line.format(workdir=workdir or bridge.workdir, address=address) for line in START_LINES]


def settled(bridge):
    """The console once the server thread has given up (test build only): it prints
    nothing after that."""
    bridge.wait_server("failed")
    return bridge.console()


def listening(pid):
    """(address, port) of every listening TCP socket of the process."""
    out = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        if f"pid={pid}," in line:
            address, _, port = line.split()[3].rpartition(":")
            found.add((address.strip("[]"), int(port)))
    return found


def served_nowhere(test, bridge):
    """No port is left open: a failed start closes every listener it had opened."""
    test.assertEqual(listening(bridge.proc.pid), set())
    for host, port in [("127.0.0.1", 1234), ("::1", 2234)]:
        test.assertFalse(http_closes(host, port, 0.5), f"{host}:{port} is served")


# Every listener of a normal start: each port on its own address and the other family's loopback.
ALL_LISTENERS = {(host, port) for port in (1234, 1235, 1238, 1239, 1240, 2234, 2235, 2238)
                 for host in ("127.0.0.1", "::1")}


def fix_text(bridge, workdir):
    """What the failed-start box adds: the command that makes the certificates, and where to name them."""
    return (f"请运行 scripts/make-certs {workdir} 生成证书，并在 {bridge.bindir}/LastSetting.ini 的 [Bridge] 中设置 "
            "WorkDir。")


class NormalStart(unittest.TestCase):
    def test_console_lines_in_order(self):
        cases = [
            # ListenAddress setting, address printed and bound
            (None, "127.0.0.1"),
            ("127.0.0.1", "127.0.0.1"),
            ("0.0.0.0", "0.0.0.0"),
        ]
        for setting, address in cases:
            with self.subTest(ListenAddress=setting):
                with Bridge(program="OptikaServer", settings={"ListenAddress": setting}) as b:
                    # Served: every start-up line came before the loop began.
                    self.assertEqual(b.console(), start_lines(b, address))  # 1239 prints nothing
                    expected = {("0.0.0.0", p) if (h, p) in {("127.0.0.1", q) for q in (1234, 1235, 1238, 1239, 1240)}
                                and address == "0.0.0.0" else (h, p) for h, p in ALL_LISTENERS}
                    self.assertEqual(listening(b.proc.pid), expected)
                    for host, port in (("::1", 1234), ("127.0.0.1", 2234)):
                        self.assertTrue(http_closes(host, port, 2), f"{host}:{port}")
                    self.assertTrue(http_closes("::1", 2234, 2))
                    with socket.create_connection(("127.0.0.1", 1239), 2):
                        pass  # listening all the same
                    if address == "127.0.0.1":
                        # Not on the machine's other addresses.
                        other = _other_ipv4()
                        if other:
                            with self.assertRaises(OSError):
                                socket.create_connection((other, 1234), 1).close()

    def test_threads_are_named(self):
        with Bridge() as b:
            task = f"/proc/{b.proc.pid}/task"
            names = []
            for tid in os.listdir(task):
                with open(os.path.join(task, tid, "comm")) as f:
                    names.append(f.read().strip())
            self.assertIn("server", names)
            self.assertIn("loop", names)

    def test_window_hidden_in_web_mode(self):
        with Bridge() as b:
            state = b.state()
            self.assertEqual((state["visible"], state["save"]), (0, 1))

    def test_without_settings_file(self):
        if os.path.exists(DEFAULT_WORKDIR):
            self.skipTest(DEFAULT_WORKDIR + " exists on this machine")
        with Bridge(ini=False).start(ready=False) as b:
            self.assertEqual(settled(b), [])  # the default WorkDir is not there: nothing is read elsewhere
            self.assertIn("cannot enter WorkDir " + DEFAULT_WORKDIR, b.stderr_text_all())


class WorkDir(unittest.TestCase):
    def test_a_workdir_that_cannot_be_entered_stops_the_start(self):
        def plant_certificates(bridge):
            # A full set where the bridge is started: it must not be taken instead.
            for name in os.listdir(certificates()):
                shutil.copy(os.path.join(certificates(), name), bridge.root)

        cases = [
            ("missing", lambda b: b.root + "/no-such-folder/", "cannot enter WorkDir {}: No such file or directory"),
            ("a file", lambda b: b.root + "/stderr.txt", "cannot enter WorkDir {}: Not a directory"),
            ("relative", lambda b: "work/", "WorkDir {} is not an absolute path"),
        ]
        for name, workdir, error in cases:
            with self.subTest(name):
                bridge = Bridge(prepare=plant_certificates)
                bridge.settings["WorkDir"] = workdir(bridge)
                with bridge.start(ready=False) as b:
                    self.assertEqual(settled(b), [])  # not even the working-directory line
                    self.assertIn("OptikaServer: " + error.format(workdir(b)), b.stderr_text_all())
                    self.assertEqual(b.boxes(), ["错误: 无法进入工作目录 " + workdir(b) + "，网页服务未能启动。"
                                                 + fix_text(b, workdir(b))])
                    served_nowhere(self, b)
                    if name == "missing":
                        self.assertIn("(make the certificates with scripts/make-certs", b.stderr_text_all())

    def test_a_build_tree_without_certificates(self):
        """Trying web mode without certificates: the box and standard error say which file is
        missing and how to make it."""
        with Bridge(certs=False).start(ready=False) as b:
            lines = start_lines(b)
            self.assertEqual(settled(b), lines[:lines.index("Test: starting listener with TLS (TLSv1) at :1235") + 1]
                             + ["ERROR: unable to configure certificates for TLS websocket.,203."])
            missing = b.workdir + "test-certificate.crt"
            self.assertEqual(b.boxes(), [f"错误: 缺少证书文件 {missing}，网页服务未能启动。" + fix_text(b, b.workdir)])
            self.assertIn(f"OptikaServer: cannot serve port 1235 on 127.0.0.1: the file {missing} is missing; make the "
                          f"certificates with scripts/make-certs {b.workdir} and name their folder as WorkDir in the "
                          f"group [Bridge] of {b.bindir}/LastSetting.ini", b.stderr_text_all())
            served_nowhere(self, b)


# Listens on argv[1]:argv[2], says so, and holds the port until its input ends.
HOLD_PORT = """
import socket, sys
s = socket.socket(socket.AF_INET6 if ":" in sys.argv[1] else socket.AF_INET)
s.bind((sys.argv[1], int(sys.argv[2])))
s.listen()
print("listening", flush=True)
sys.stdin.read()
"""


def _other_ipv4():
    """An IPv4 address of this machine other than loopback, or None."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("192.0.2.1", 9))  # no packet is sent
            address = s.getsockname()[0]
            return None if address.startswith("127.") else address
    except OSError:
        return None


def _replace(name, content):
    def prepare(bridge):
        path = os.path.join(bridge.workdir, name)
        if content is None:
            os.remove(path)
        else:
            with open(path, "wb") as f:
                f.write(content(bridge) if callable(content) else content)
    return prepare


def _other_key(bridge):
    """A valid private key that does not belong to test-certificate.crt."""
    with open(os.path.join(bridge.workdir, "server.pem"), "rb") as f:
        text = f.read()
    return text[text.index(b"-----BEGIN PRIVATE KEY-----"):]


class Failures(unittest.TestCase):
    def run_failure(self, prepare, last_good, failure, bind=None, why=None):
        holder = None
        if bind:
            holder = socket.socket(socket.AF_INET6 if ":" in bind[0] else socket.AF_INET)
            holder.bind(bind)
            holder.listen()
        try:
            with Bridge(prepare=prepare).start(ready=False) as b:
                lines = start_lines(b)
                expected = lines[: lines.index(last_good) + 1] if last_good else lines[:1]
                self.assertEqual(settled(b), expected + ([failure] if failure else []))
                served_nowhere(self, b)
                if why:
                    self.assertIn(why, b.stderr_text_all())
                self.assertEqual(len(b.boxes()), 1)  # the failed-start box
                self.assertIsNone(b.proc.poll())  # the window goes on without a server
        finally:
            if holder:
                holder.close()

    def test_port_taken(self):
        cases = [
            (("127.0.0.1", 1234), None, "ERROR: Expected to find proper listener connection status, but found.."),
            (("::1", 2234), "noPoll listener started at: 127.0.0.1:1234 (refs: 2)..",
             "ERROR: Expected to find proper listener connection status, but found (IPv6 -- .1.1).."),
            (("127.0.0.1", 1240), "Test: starting listener with TLS (TLSv1.2) at :1240",
             "ERROR: Expected to find proper listener TLS connection status (:1240, TLSv1.2), but found.."),
            # The other family's loopback of a port prints no line of its own.
            (("::1", 1234), "noPoll listener started at: 127.0.0.1:1234 (refs: 2)..", None),
            (("127.0.0.1", 2235), "Test: starting listener with TLS IPv6 (TLSv1) at :2235", None),
        ]
        for bind, last_good, failure in cases:
            with self.subTest(port=bind):
                self.run_failure(None, last_good, failure, bind,
                                 f"OptikaServer: cannot listen on port {bind[1]} on {bind[0]}: it is in use by this "
                                 "account already (another bridge?); this bridge serves nothing")

    def test_port_held_by_another_account(self):
        nobody = as_nobody()
        if not nobody:
            self.skipTest("running a program as nobody needs root and setpriv")
        cases = [
            # held, console lines up to, failure line
            (("127.0.0.1", "1234"), 0, "ERROR: Expected to find proper listener connection status, but found.."),
            (("::1", "1240"), START_LINES.index("Test: starting listener with TLS (TLSv1.2) at :1240"), None),
        ]
        for (host, port), last, failure in cases:
            with self.subTest(host=host, port=port), subprocess.Popen(
                    nobody + ["/usr/bin/python3", "-c", HOLD_PORT, host, port], stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, text=True) as holder:
                self.assertEqual(holder.stdout.readline().strip(), "listening")
                with Bridge().start(ready=False) as b:
                    self.assertEqual(settled(b), start_lines(b)[:last + 1] + ([failure] if failure else []))
                    self.assertIn(f"OptikaServer: cannot listen on port {port} on {host}: it is held by another "
                                  f"account (uid {NOBODY}); this bridge serves nothing", b.stderr_text_all())
                    self.assertEqual(b.boxes(), [f"错误: 端口 {port} 已被其他用户占用，网页服务未能启动。"])
                    served_nowhere(self, b)
                holder.stdin.close()  # it lets go of the port and ends

    def test_refused_certificate_pair(self):
        last_good = "Test: starting listener with TLS (TLSv1) at :1235"
        failure = "ERROR: unable to configure certificates for TLS websocket.,203."
        cases = [
            ("key of another certificate", _replace("test-private.key", _other_key), "/test-private.key were refused"),
            ("key missing", _replace("test-private.key", None), "/test-private.key is missing"),
            ("certificate missing", _replace("test-certificate.crt", None), "/test-certificate.crt is missing"),
            ("certificate not PEM", _replace("test-certificate.crt", b"not a certificate\n"),
             "/test-private.key were refused"),
        ]
        for name, prepare, why in cases:
            with self.subTest(name):
                self.run_failure(prepare, last_good, failure, why=why)  # none open after it

    def test_listener_8_options(self):
        last_good = "Test: starting listener with TLS (TLSv1.2) at :1240"
        cases = [
            ("server.pem missing", _replace("server.pem", None), "ERROR: unable to setup certificates...",
             "/server.pem is missing"),
            ("root.pem missing", _replace("root.pem", None), "ERROR: unable to setup certificates...",
             "/root.pem is missing"),
            ("server.pem not PEM", _replace("server.pem", b"junk\n"),
             "ERROR: Expected to find proper listener TLS connection status (:1239, TLSv1.2), but found..",
             "/root.pem were refused"),
        ]
        for name, prepare, failure, why in cases:
            with self.subTest(name):
                self.run_failure(prepare, last_good, failure, why=why)


if __name__ == "__main__":
    unittest.main(verbosity=2)
