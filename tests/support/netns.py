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
