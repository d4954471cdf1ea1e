#!/usr/bin/python3
"""Every thread of a running LenselDemo has a name (docs/threads.md), so that the stacks
a failing test prints, and top -H, tell them apart.

LenselDemo streams a virtual camera with auto-crop and hands-free capture on, so that
its long-lived threads are all there: the SDK's frame thread and outline worker,
OpenCV's workers (after a still), the hands-free scene watcher. No thread but the main
one may carry the program's own name, which a thread nobody named inherits.

Usage: e2e_thread_names.py <build dir>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import CaptureWindow, Run, capture_settings, wait_files, write_ini  # noqa: E402
from xvfb import Display, fail, run_test, wait_for, window  # noqa: E402

# Named by us; the GUI toolkit's own (QXcbEventQueue, gmain, ...) come with names.
OURS = {"frame", "outline", "scene", "cv-worker"}


def threads(pid):
    """{tid: name} of the process now."""
    names = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                names[int(tid)] = f.read().strip()
        except OSError:
            pass  # ended meanwhile
    return names


def main():
    build = os.path.abspath(sys.argv[1])
    with Display() as display, Run(build, "LenselDemo", "e2e-threads-") as run:
        write_ini(run.ini, {"Settings": capture_settings(run.scans, 1600, 1200, bAutoCapture=1)})
        env = run.start(display, "Desk Camera:res=1600x1200")
        win = CaptureWindow(env, window(env, "^Folium$"))
        wait_for("the stream", lambda: run.journal("Cam_CameraCaptureStart"))
        win.click(CaptureWindow.SCAN)  # a still: OpenCV's workers do its resampling
        wait_files(run.scans, ["image_001.jpg"])
        pid = run.proc.pid
        # All of them run by now; TBB may still be starting a worker.
        deadline = time.monotonic() + 10
        while not OURS <= set(threads(pid).values()) and time.monotonic() < deadline:
            time.sleep(0.1)
        names = threads(pid)
        print("threads: " + ", ".join(sorted(names.values())))
        if not OURS <= set(names.values()):
            fail("threads missing: %s" % sorted(OURS - set(names.values())))
        unnamed = [tid for tid, name in names.items() if name == "LenselDemo" and tid != pid]
        if unnamed:
            fail("%d threads without a name of their own: %s" % (len(unnamed), sorted(names.values())))
        workers = sum(1 for name in names.values() if name == "cv-worker")
        if workers > 8:
            fail("%d OpenCV workers, more than the bound of 8" % workers)
    return 0


if __name__ == "__main__":
    run_test(main)
