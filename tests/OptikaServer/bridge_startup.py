"""Start-up of the bridge: the shipped OptikaServer binary's console lines, and the
failures that leave it without any served listener (in the test build, which says
when its server thread has given up)."""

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


def served_nowhere(test):
    for host, port in [("127.0.0.1", 1234), ("::1", 2234)]:
        test.assertFalse(http_closes(host, port, 0.5), f"{host}:{port} is served")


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
                    self.assertTrue(http_closes("::1", 2234, 2))
                    with socket.create_connection(("127.0.0.1", 1239), 2):
                        pass  # listening all the same
                    if address == "127.0.0.1":
                        # Not on the machine's other addresses.
                        other = _other_ipv4()
                        if other:
                            with self.assertRaises(OSError):
                                socket.create_connection((other, 1234), 1).close()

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
                    self.assertEqual(b.boxes(), ["错误: 无法进入工作目录 " + workdir(b) + "，网页服务未能启动。"])
                    served_nowhere(self)


# Listens on argv[1]:argv[2], says so, and holds the port until its input ends.
HOLD_PORT = """
import socket, sys
s = socket.socket()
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
    def run_failure(self, prepare, last_good, failure, bind=None):
        holder = None
        if bind:
            holder = socket.socket(socket.AF_INET6 if ":" in bind[0] else socket.AF_INET)
            holder.bind(bind)
            holder.listen()
        try:
            with Bridge(prepare=prepare).start(ready=False) as b:
                lines = start_lines(b)
                expected = lines[: lines.index(last_good) + 1] if last_good else lines[:1]
                self.assertEqual(settled(b), expected + [failure])
                served_nowhere(self)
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
        ]
        for bind, last_good, failure in cases:
            with self.subTest(port=bind):
                self.run_failure(None, last_good, failure, bind)

    def test_port_held_by_another_account(self):
        nobody = as_nobody()
        if not nobody:
            self.skipTest("running a program as nobody needs root and setpriv")
        with subprocess.Popen(nobody + ["/usr/bin/python3", "-c", HOLD_PORT, "127.0.0.1", "1234"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as holder:
            self.assertEqual(holder.stdout.readline().strip(), "listening")
            with Bridge().start(ready=False) as b:
                self.assertEqual(settled(b), start_lines(b)[:1] + [
                    "ERROR: Expected to find proper listener connection status, but found.."])
                self.assertIn(f"OptikaServer: port 1234 on 127.0.0.1 is held by another account (uid {NOBODY})",
                              b.stderr_text_all())
                self.assertEqual(b.boxes(), ["错误: 端口 1234 已被其他用户占用，网页服务未能启动。"])
            holder.stdin.close()  # it lets go of the port and ends

    def test_refused_certificate_pair(self):
        last_good = "Test: starting listener with TLS (TLSv1) at :1235"
        failure = "ERROR: unable to configure certificates for TLS websocket.,203."
        cases = [
            ("key of another certificate", _replace("test-private.key", _other_key)),
            ("key missing", _replace("test-private.key", None)),
            ("certificate missing", _replace("test-certificate.crt", None)),
            ("certificate not PEM", _replace("test-certificate.crt", b"not a certificate\n")),
        ]
        for name, prepare in cases:
            with self.subTest(name):
                self.run_failure(prepare, last_good, failure)  # no listener after 3

    def test_listener_8_options(self):
        last_good = "Test: starting listener with TLS (TLSv1.2) at :1240"
        cases = [
            ("server.pem missing", _replace("server.pem", None), "ERROR: unable to setup certificates..."),
            ("root.pem missing", _replace("root.pem", None), "ERROR: unable to setup certificates..."),
            ("server.pem not PEM", _replace("server.pem", b"junk\n"),
             "ERROR: Expected to find proper listener TLS connection status (:1239, TLSv1.2), but found.."),
        ]
        for name, prepare, failure in cases:
            with self.subTest(name):
                self.run_failure(prepare, last_good, failure)


if __name__ == "__main__":
    unittest.main(verbosity=2)
