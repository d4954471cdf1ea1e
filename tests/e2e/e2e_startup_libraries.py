#!/usr/bin/python3
"""A running LenselDemo has not loaded what it needs only later: OpenCV's image-codec
library (and the GDAL, gdcm, ... behind it), nor the PDF export's module with qpdf and
Tesseract, which the first export loads (e2e_lenseldemo_pdf exports), nor an OpenGL
driver (the window draws nothing with OpenGL). Each of them costs every start time and
memory.

Usage: e2e_startup_libraries.py <build dir>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from folium import CaptureWindow, Run, capture_settings, write_ini  # noqa: E402
from xvfb import Display, fail, run_test, wait_for, window  # noqa: E402

NOT_AT_START = ("libopencv_imgcodecs", "libgdal", "libgdcm", "libfoliumpdfexport", "libqpdf", "libtesseract",
                "libGLX_", "libEGL_", "libLLVM")


def needed_later(name):
    return name.startswith(NOT_AT_START) or name.endswith("_dri.so")  # a GL vendor's driver


def mapped(pid):
    """The file names of the libraries the process has mapped."""
    names = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 6 and ".so" in parts[5]:
                names.add(os.path.basename(parts[5]))
    return names


def main():
    build = os.path.abspath(sys.argv[1])
    with Display() as display, Run(build, "LenselDemo", "e2e-startlibs-") as run:
        write_ini(run.ini, {"Settings": capture_settings(run.scans, 1600, 1200)})
        env = run.start(display, "Desk Camera:res=1600x1200")
        CaptureWindow(env, window(env, "^Folium$"))
        wait_for("the stream", lambda: run.journal("Cam_CameraCaptureStart"))
        libraries = mapped(run.proc.pid)
        if "libLensel.so" not in libraries:
            fail("no libLensel.so among %s" % sorted(libraries))
        early = sorted(name for name in libraries if needed_later(name))
        if early:
            fail("loaded at start: %s" % ", ".join(early))
        print("%d libraries at start, none of %s nor a GL driver" % (len(libraries), ", ".join(NOT_AT_START)))
    return 0


if __name__ == "__main__":
    run_test(main)
