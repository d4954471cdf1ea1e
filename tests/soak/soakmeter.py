"""Samples a process's resident memory and open file descriptors, and writes what a
soak run measured to a report in the build tree."""

import json
import os
import statistics
import threading
import time


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def fd_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Meter:
    """Samples (seconds since start, RSS KiB, open fds) every `period` seconds on a thread."""

    def __init__(self, pid, period=2.0):
        self.pid = pid
        self.period = period
        self.samples = []
        self.start = time.monotonic()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def sample(self):
        s = (time.monotonic() - self.start, rss_kib(self.pid), fd_count(self.pid))
        self.samples.append(s)
        return s

    def _run(self):
        while not self._stop.wait(self.period):
            try:
                self.sample()
            except (OSError, AssertionError):
                return

    def stop(self):
        self._stop.set()
        self._thread.join()

    def window(self, begin, end):
        return [s for s in self.samples if begin <= s[0] < end]


def median_rss(samples):
    return statistics.median(s[1] for s in samples)


def write_report(build_dir, name, figures):
    folder = os.path.join(build_dir, "reports", "soak")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".json")
    with open(path, "w") as f:
        json.dump(figures, f, indent=2)
    print(f"report: {path}")
    for key, value in figures.items():
        if key != "samples":
            print(f"  {key}: {value}")
    return path
