"""A network namespace of its own for a test that runs the bridge.

The bridge's ports are fixed; another program on this machine (another build's tests,
say) may hold them. In a namespace of its own the test has a loopback interface to
itself, and everything it starts (Xvfb, the programs) runs inside it too. Without the
means (no unshare or ip, no permission), the test runs as it is."""

import os
import shutil
import subprocess
import sys

_MARK = "FOLIUM_NETNS"


def isolate_network():
    """Re-runs the calling script in a new network namespace, once."""
    if os.environ.get(_MARK) or not shutil.which("unshare") or not shutil.which("ip"):
        return
    for flags in (["-n"], ["-r", "-n"]):
        if subprocess.run(["unshare", *flags, "true"], capture_output=True).returncode == 0:
            os.environ[_MARK] = "1"
            sys.stdout.flush()
            os.execvp("unshare", ["unshare", *flags, "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                                  sys.executable, *sys.argv])
