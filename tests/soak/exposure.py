"""What the bridge offers the network, with its default settings.

- Listening sockets (ss -ltn): the eight ports, each on both loopback addresses and on
  no other, when the settings file names no listen address.
- testssl.sh against every TLS listener: no protocol below TLS 1.2 except where a
  listener is pinned to one (1238 and 2238 to TLS 1.1, which Debian's OpenSSL refuses,
  so they offer nothing), TLS 1.3 not on 1240 (pinned to TLS 1.2), no weak cipher
  (NULL, anonymous, export, LOW, 3DES/IDEA). The reports stay in the build tree under
  reports/testssl/.

    exposure.py BUILD_DIR SOURCE_DIR
"""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "OptikaServer",
                                "support"))
from bridge import BUILD_DIR, Bridge  # noqa: E402

PORTS = {1234, 1235, 1238, 1239, 1240, 2234, 2235, 2238}
LOOPBACK = {"127.0.0.1", "::1"}
OLD = ["SSLv2", "SSLv3", "TLS1", "TLS1_1"]
WEAK = ["cipherlist_NULL", "cipherlist_aNULL", "cipherlist_EXPORT", "cipherlist_LOW", "cipherlist_3DES_IDEA"]
# Port: (host, protocols it may offer).
TLS = {
    1235: ("127.0.0.1", {"TLS1_2", "TLS1_3"}),
    2235: ("::1", {"TLS1_2", "TLS1_3"}),
    1238: ("127.0.0.1", {"TLS1_1"}),
    2238: ("::1", {"TLS1_1"}),
    1239: ("127.0.0.1", {"TLS1_2", "TLS1_3"}),
    1240: ("127.0.0.1", {"TLS1_2"}),
}
ALL = OLD + ["TLS1_2", "TLS1_3"]


def listening(pid):
    """(address, port) of every listening TCP socket of the process."""
    out = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        if f"pid={pid}," not in line:
            continue
        local = line.split()[3]
        address, _, port = local.rpartition(":")
        found.add((address.strip("[]"), int(port)))
    return found


def offered(finding):
    return finding.startswith("offered")


class Exposure(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # No ListenAddress key: the default.
        cls.bridge = Bridge(program="OptikaServer", settings={"ListenAddress": None},
                            camera="Desk Camera:res=640x480,fps=2").start()
        cls.reports = os.path.join(BUILD_DIR, "reports", "testssl")
        os.makedirs(cls.reports, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()

    def test_listens_on_loopback_only(self):
        sockets = listening(self.bridge.proc.pid)
        self.assertEqual(sockets, {(address, port) for port in PORTS for address in LOOPBACK})

    @unittest.skipUnless(shutil.which("testssl"), "testssl (Debian package testssl.sh) is not installed")
    def test_tls_listeners(self):
        for port, (host, allowed) in sorted(TLS.items()):
            with self.subTest(port=port):
                findings = self.scan(host, port)
                for protocol in ALL:
                    if protocol not in allowed:
                        self.assertFalse(offered(findings[protocol]), f"{protocol} on {port}: {findings[protocol]}")
                for cipher in WEAK:
                    self.assertFalse(offered(findings[cipher]), f"{cipher} on {port}: {findings[cipher]}")
                if allowed & {"TLS1_2", "TLS1_3"}:
                    # A listener that may speak a modern protocol does.
                    self.assertTrue(any(offered(findings[p]) for p in allowed), findings)

    def scan(self, host, port):
        stem = os.path.join(self.reports, f"{port}")
        for old in (stem + ".json", stem + ".log"):
            if os.path.exists(old):
                os.remove(old)
        target = f"[{host}]:{port}" if ":" in host else f"{host}:{port}"
        command = ["testssl", "--quiet", "--warnings", "off", "--color", "0", "--protocols", "--std",
                   "--jsonfile-pretty", stem + ".json", "--logfile", stem + ".log"]
        if ":" in host:
            command.append("-6")
        run = subprocess.run(command + [target], capture_output=True, text=True, timeout=300)
        if not os.path.exists(stem + ".json"):
            self.fail(f"testssl wrote no report for {target}: {run.stdout[-2000:]} {run.stderr[-2000:]}")
        with open(stem + ".json") as f:
            report = json.load(f)
        findings = {}
        for result in report.get("scanResult", []):
            for section in ("protocols", "ciphers"):
                for item in result.get(section, []):
                    findings[item["id"]] = item["finding"]
        missing = [key for key in ALL + WEAK if key not in findings]
        self.assertFalse(missing, f"testssl did not report {missing} for {target}")
        return findings


if __name__ == "__main__":
    unittest.main(verbosity=2)
