#!/usr/bin/python3
"""Runs a test program on the emulated UVC camera, in a room of its own (uvcroom.py).

The cameras, as real document cameras present themselves:
  video0  "Folium Desk Visualiser": MJPG 3264x2448 at 15 fps, 1920x1080 and 640x480 at
          30 (by default, as the driver sets them with the format, 5 and 10); YUYV only
          1920x1080 at 5 and 640x480 at 30; its metadata node video1
  video2  "Spare Visualiser", held by another program (busy)
  video3  "Locked Visualiser", refused for lack of permission (denied)
The program finds the shim's folder in UVCSHIM_DIR and drives the cameras through it.

Usage: uvcshim_run.py <libuvcshim.so> <program> [arguments...]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uvcroom  # noqa: E402


def main():
    shim, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    room = uvcroom.enter()
    try:
        room.camera("video0", "Folium Desk Visualiser",
                    [("MJPG", ["3264x2448@15/5*", "1920x1080@30/10*", "640x480@30"]),
                     ("YUYV", ["1920x1080@5", "640x480@30"])], metadata="video1")
        room.camera("video2", "Spare Visualiser", [("MJPG", ["1280x720@30"])], options=["busy"])
        room.camera("video3", "Locked Visualiser", [("MJPG", ["1280x720@30"])], options=["denied"])
        return subprocess.run([program, *sys.argv[3:]], env=room.env(shim)).returncode
    finally:
        room.remove()


if __name__ == "__main__":
    sys.exit(main())
