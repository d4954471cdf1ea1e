"""A network namespace of its own for a test that runs the bridge.

The bridge's ports are fixed; another program on this machine (another build's tests,
say) may hold them. In a namespace of its own the test has a loopback interface to
itself, and everything it starts (Xvfb, the programs) runs inside it too, so such
tests run side by side. Without the means (no unshare or ip, no permission), the test
runs as it is, and first waits for a lock file that every such test on this machine
takes, so that two of them never meet on the ports."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

_MARK = "FOLIUM_NETNS"
_LOCK = os.path.join(tempfile.gettempdir(), "folium-bridge-ports.lock")
_held = None  # the lock file, open for the rest of the process


def isolate_network():
    """Re-runs the calling script in a new network namespace, once; where that is not
    possible, holds the machine-wide port lock until the process ends."""
    if os.environ.get(_MARK):
        return
    if shutil.which("unshare") and shutil.which("ip"):
        for flags in (["-n"], ["-r", "-n"]):
            if subprocess.run(["unshare", *flags, "true"], capture_output=True).returncode == 0:
                os.environ[_MARK] = "1"
                sys.stdout.flush()
                os.execvp("unshare", ["unshare", *flags, "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                                      sys.executable, *sys.argv])
    _hold_port_lock()


def _hold_port_lock():
    global _held
    if _held is not None:
        return
    _held = open(_LOCK, "a")  # not inherited by the programs the test starts
    print(f"no network namespace: waiting for {_LOCK}", file=sys.stderr, flush=True)
    fcntl.flock(_held, fcntl.LOCK_EX)  # released when the process ends


class RemotePeer:
    """Another machine for a test that runs in a namespace of its own (isolate_network):
    a second network namespace joined to the test's by a veth pair, with the test's end
    at HOST and the peer's at PEER (a documentation range, routed nowhere; the traffic
    never leaves the two namespaces). run() starts a program in the peer's namespace.
    Use as a context manager; None from create() where the machine does not allow it."""

    HOST = "192.0.2.1"
    PEER = "192.0.2.2"

    def __init__(self, holder):
        self._holder = holder  # a process that keeps the peer's namespace

    @classmethod
    def create(cls):
        if not os.environ.get(_MARK) or not shutil.which("nsenter"):
            return None
        # It says so once its namespace is there, with its loopback up.
        holder = subprocess.Popen(["unshare", "-n", "sh", "-c", "ip link set lo up && echo ready && exec cat"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        peer = cls(holder)
        if holder.stdout.readline().strip() != "ready":
            peer.close()
            return None
        steps = [
            ["ip", "link", "add", "fol-host", "type", "veth", "peer", "name", "fol-peer", "netns", str(holder.pid)],
            ["ip", "addr", "add", cls.HOST + "/24", "dev", "fol-host"],
            ["ip", "link", "set", "fol-host", "up"],
            peer._in_peer(["ip", "addr", "add", cls.PEER + "/24", "dev", "fol-peer"]),
            peer._in_peer(["ip", "link", "set", "fol-peer", "up"]),
        ]
        for step in steps:
            if subprocess.run(step, capture_output=True).returncode != 0:
                peer.close()
                return None
        return peer

    def _in_peer(self, command):
        return ["nsenter", "-t", str(self._holder.pid), "-n", *command]

    def run(self, command, **kwargs):
        """subprocess.run of command in the peer's namespace."""
        return subprocess.run(self._in_peer(command), **kwargs)

    def popen(self, command, **kwargs):
        return subprocess.Popen(self._in_peer(command), **kwargs)

    def close(self):
        subprocess.run(["ip", "link", "del", "fol-host"], capture_output=True)
        self._holder.stdin.close()
        self._holder.wait()
        self._holder.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
