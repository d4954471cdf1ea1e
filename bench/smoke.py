#!/usr/bin/python3
"""The benchmarks run and end cleanly: each program below, on one short benchmark that
builds what it measures (the capture window, the bridge, the SDK), ends with status 0,
prints its closing table, and leaves nothing beside its binary nor in the temporary
folder. bench_scan writes a LastSetting.ini and runs before bench_upload, which would
wait for ever on a modal box if that file were left where it looks.

Usage: smoke.py <build dir>/bench
"""
import os
import subprocess
import sys
import tempfile

# Program and the benchmark it runs (a regular expression for --benchmark_filter).
CASES = [
    ("bench_preview", "BM_PaintWindow/0"),
    ("bench_scan", "BM_PlainEncodeAndThumbnailDecode"),
    ("bench_upload", "BM_PlainTcpSend"),
    ("bench_json", "BM_JsonDevices"),
    ("bench_series", "BM_PlainRepaint"),
    ("bench_thumbnail", "BM_RepeatedPaint"),
    ("bench_lensel_still", "BM_StillWork"),
    ("bench_book", "BM_PlainStillJpeg/1"),
]
LIMIT = 600  # seconds for one program: a sanitizer build on two busy cores is slow


def main(bench_dir):
    failures = []
    with tempfile.TemporaryDirectory(prefix="bench-smoke-") as tmp:
        env = dict(os.environ, TMPDIR=tmp, QT_QPA_PLATFORM="offscreen")
        env.pop("LENSEL_CAMERAS", None)
        for program, benchmark in CASES:
            before = set(os.listdir(bench_dir))
            try:
                r = subprocess.run([os.path.join(bench_dir, program), "--benchmark_filter=^%s(/|$)" % benchmark,
                                    "--benchmark_min_time=0.01"], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=LIMIT)
                out, status = r.stdout.decode(errors="replace"), r.returncode
            except subprocess.TimeoutExpired as e:
                out, status = (e.stdout or b"").decode(errors="replace"), "timed out after %d s" % LIMIT
            left = sorted(set(os.listdir(bench_dir)) - before) + sorted(os.listdir(tmp))
            problems = []
            if status != 0:
                problems.append("status %s" % status)
            if not any(line.startswith(benchmark) for line in out.splitlines()):
                problems.append("%s did not run" % benchmark)
            if "work / reference" not in out:
                problems.append("no closing table")
            if left:
                problems.append("left behind: %s" % ", ".join(left))
            print("%-20s %s" % (program, "; ".join(problems) or "ok"), flush=True)
            if problems:
                failures.append(program)
                print(out[-3000:], flush=True)
            for name in os.listdir(tmp):  # the next program starts clean
                subprocess.run(["rm", "-rf", os.path.join(tmp, name)])
    print("%d passed, %d failed" % (len(CASES) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
