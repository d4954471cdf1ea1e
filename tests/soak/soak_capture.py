"""A working day in ten minutes: the bridge's capture window on a 3264x2448 camera
with the preview running, a scan every few seconds, an upload to the connected page
after every few scans, and the window opened again at once.

Checks: resident memory flat after the first minute (the median of the last minute
within 5 MB of the median of the second), no growth of open file descriptors, every
capture on disk and delivered byte for byte (SHA-256 on the page's side).

    soak_capture.py BUILD_DIR SOURCE_DIR      SOAK_SECONDS (default 600) shortens it
"""

import asyncio
import base64
import hashlib
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "OptikaServer",
                                "support"))
from bridge import BUILD_DIR, Bridge, connect  # noqa: E402
from soakmeter import Meter, median_rss, write_report  # noqa: E402

SECONDS = float(os.environ.get("SOAK_SECONDS", "600"))
SCAN_EVERY = 3.0
SCANS_PER_UPLOAD = 4
MIB = 1024


def digest(data):
    return hashlib.sha256(data).hexdigest()


class SoakCapture(unittest.TestCase):
    def test_working_day(self):
        with Bridge(camera="Desk Camera:res=3264x2448,fps=15") as bridge:
            asyncio.run(self.run_day(bridge))

    async def run_day(self, bridge):
        meter = Meter(bridge.proc.pid, period=2.0)
        await asyncio.to_thread(bridge.wait_free)
        ws = await connect()
        captured = {}  # path -> SHA-256 of the file as the scan left it
        delivered = []  # SHA-256 of every file the page received
        uploads = 0
        start = time.monotonic()
        try:
            while time.monotonic() - start < SECONDS:
                opens = bridge.state()["opens"]
                await ws.send("open-optikaUI")
                await asyncio.to_thread(bridge.wait_opens, opens + 1)
                for _ in range(SCANS_PER_UPLOAD):
                    began = time.monotonic()
                    await asyncio.to_thread(bridge.scan)
                    await asyncio.sleep(max(0.0, SCAN_EVERY - (time.monotonic() - began)))
                paths = bridge.paths()
                self.assertEqual(len(paths), SCANS_PER_UPLOAD)
                for path in paths:
                    with open(path, "rb") as f:
                        captured[path] = digest(f.read())
                await asyncio.to_thread(bridge.ctl, "click save")
                header = f"open-optikaUI:{len(paths)}:"
                for path in paths:
                    message = await asyncio.wait_for(ws.recv(), 60)
                    self.assertTrue(message.startswith(header) and message.endswith(":"), message[:40])
                    delivered.append(digest(base64.b64decode(message[len(header):-1], validate=True)))
                uploads += 1
        finally:
            await ws.close()
            meter.stop()

        elapsed = time.monotonic() - start
        # Every capture still on disk, unchanged, and every one delivered once.
        on_disk = {}
        for path in captured:
            with open(path, "rb") as f:
                on_disk[path] = digest(f.read())
        self.assertEqual(on_disk, captured)
        self.assertEqual(sorted(delivered), sorted(captured.values()))

        second = meter.window(60, 120)
        last = meter.window(elapsed - 60, elapsed + 1)
        self.assertTrue(second and last, "too short a run to judge memory")
        growth = (median_rss(last) - median_rss(second)) / MIB
        fds_early = max(s[2] for s in meter.window(60, 180))
        fds_late = max(s[2] for s in last)
        write_report(BUILD_DIR, "soak_capture", {
            "seconds": round(elapsed),
            "captures": len(captured),
            "uploads": uploads,
            "delivered": len(delivered),
            "rss_mib_first_sample": round(meter.samples[0][1] / MIB, 1),
            "rss_mib_median_60_120s": round(median_rss(second) / MIB, 1),
            "rss_mib_median_last_60s": round(median_rss(last) / MIB, 1),
            "rss_mib_peak": round(max(s[1] for s in meter.samples) / MIB, 1),
            "rss_growth_mib": round(growth, 2),
            "fds_60_180s": fds_early,
            "fds_last_60s": fds_late,
            "samples": meter.samples,
        })
        self.assertLess(growth, 5.0, "resident memory grows")
        self.assertLessEqual(fds_late, fds_early, "open file descriptors grow")


if __name__ == "__main__":
    unittest.main(verbosity=2)
