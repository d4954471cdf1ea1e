#!/usr/bin/python3
"""Runs a test program on the emulated UVC cameras, in a room of its own (uvcroom.py).

The cameras, as real machines present them, in two sets:

desk:
  video0  "Folium Desk Visualiser": MJPG 3264x2448 at 15 fps, 1920x1080 and 640x480 at
          30 (by default, as the driver sets them with the format, 5 and 10); YUYV only
          1920x1080 at 5 and 640x480 at 30, though the bus has no room for YUYV at
          1920x1080 (ENOSPC); its metadata node video1; auto-focus and focus, auto
          exposure and exposure, white balance, mains frequency; its capture button on
          /dev/input/event7
  video2  "Spare Visualiser" on usb-0000:00:14.0-2, held by another program (busy)
  video3  "Locked Visualiser" on usb-0000:00:14.0-4, refused for lack of permission (denied)
laptop:
  video0  "Integrated Camera: Integrated C", the built-in webcam: MJPG 1280x720 at 30;
          exposure, white balance and mains frequency, no focus
  video2  "Integrated IR Camera: Integrate", the face-login camera (YUYV 640x360), with
          its metadata node video3
  video4  "Folium Desk Visualiser" on usb-0000:00:14.0-3 with serial DV0041, MJPG
          3264x2448; its metadata node video5
  video6  another "Folium Desk Visualiser", on usb-0000:00:14.0-1, without a serial
The program finds the shim's folder in UVCSHIM_DIR and drives the cameras through it,
and the set's name in UVCSHIM_SET.

Usage: uvcshim_run.py <libuvcshim.so> <set> <program> [arguments...]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uvcroom  # noqa: E402

DOCUMENT_CAMERA = [("MJPG", ["3264x2448@15/5*", "1920x1080@30/10*", "640x480@30"]),
                   ("YUYV", ["1920x1080@5", "640x480@30"])]
DOCUMENT_CONTROLS = "controls focus exposure whitebalance powerline"


def desk(room):
    room.camera("video0", "Folium Desk Visualiser", DOCUMENT_CAMERA, metadata="video1",
                options=["nobandwidth YUYV 1920x1080", DOCUMENT_CONTROLS], button="event7")
    room.camera("video2", "Spare Visualiser", [("MJPG", ["1280x720@30"])], options=["busy"], bus="usb-0000:00:14.0-2")
    room.camera("video3", "Locked Visualiser", [("MJPG", ["1280x720@30"])], options=["denied"],
                bus="usb-0000:00:14.0-4")


def laptop(room):
    room.camera("video0", "Integrated Camera: Integrated C", [("MJPG", ["1280x720@30", "640x480@30"])],
                bus="usb-0000:00:14.0-6", options=["controls exposure whitebalance powerline"])
    room.camera("video2", "Integrated IR Camera: Integrate", [("YUYV", ["640x360@15"])], metadata="video3",
                bus="usb-0000:00:14.0-7")
    room.camera("video4", "Folium Desk Visualiser", DOCUMENT_CAMERA, metadata="video5", bus="usb-0000:00:14.0-3",
                serial="DV0041", options=[DOCUMENT_CONTROLS])
    room.camera("video6", "Folium Desk Visualiser", DOCUMENT_CAMERA, bus="usb-0000:00:14.0-1",
                options=[DOCUMENT_CONTROLS])


SETS = {"desk": desk, "laptop": laptop}


def main():
    shim, name, program = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    room = uvcroom.enter()
    try:
        SETS[name](room)
        env = room.env(shim)
        env["UVCSHIM_SET"] = name
        return subprocess.run([program, *sys.argv[4:]], env=env).returncode
    finally:
        room.remove()


if __name__ == "__main__":
    sys.exit(main())
