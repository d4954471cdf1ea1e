#!/usr/bin/python3
"""Runs the Google Benchmark programs of build/bench one after another and prints one
table of them all: work, reference, ratio, with the cores used and the load.

Each program prints its own closing table ("work / reference"); this script gathers
those, and adds the pairs of the programs that print none of their own (page
detection against a plain Canny pass, from the program's JSON output) and the ratio
lines of the PDF benchmarks.

Usage: bench/benchmarks.py [--build DIR] [--cores N] [--repetitions N] [PROGRAM...]
  --cores N        run each program on N of the usable cores (taskset), e.g. 8
  --repetitions N  Google Benchmark repetitions; the tables then use the medians
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ["bench_preview", "bench_lensel_frames", "bench_v4l2_convert", "bench_lensel_decode", "bench_thumbnail",
            "bench_lensel_still", "bench_scan", "bench_upload", "bench_pagedetect", "bench_pdfexport", "bench_pdfcli"]
# Pairs for programs without a table of their own: (work, reference, note).
PAIRS = {
    "bench_pagedetect": [
        ("BM_PageDetector/0", "BM_CannyApproxPolyReference/0", "page detection / plain Canny pass, light desk"),
        ("BM_PageDetector/1", "BM_CannyApproxPolyReference/1", "page detection / plain Canny pass, hand"),
        ("BM_PageDetector/2", "BM_CannyApproxPolyReference/2", "page detection / plain Canny pass, open book"),
    ],
}
ROW = re.compile(r"^(\S+)\s+([0-9.]+)\s+(\S+)\s+([0-9.]+)\s+([0-9.]+)\s*(.*)$")


def machine(cores):
    load = os.getloadavg()
    return "cores used %d of %d, load %.2f %.2f %.2f" % (len(cores), os.cpu_count(), *load)


def own_table(out):
    """The rows of a program's closing table."""
    rows, inside = [], False
    for line in out.splitlines():
        if line.startswith("work / reference"):
            inside = True
            continue
        if inside and not line.startswith("work "):
            m = ROW.match(line)
            if m:
                rows.append((m.group(1), float(m.group(2)), m.group(3), float(m.group(4)), float(m.group(5)),
                             m.group(6)))
    return rows


def json_pairs(path, pairs):
    """Rows for `pairs` from a program's JSON output (medians when repeated)."""
    with open(path) as f:
        data = json.load(f)["benchmarks"]
    ms = {}
    for b in data:
        name = b.get("run_name", b["name"]).split("/min_time")[0].split("/real_time")[0]
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        ms[name] = b["real_time"] * scale
    return [(w, ms[w], r, ms[r], ms[w] / ms[r], note) for w, r, note in pairs if w in ms and r in ms]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--cores", type=int, default=0)
    parser.add_argument("--repetitions", type=int, default=0)
    parser.add_argument("programs", nargs="*", default=PROGRAMS)
    args = parser.parse_args()
    usable = sorted(os.sched_getaffinity(0))
    cores = usable[:args.cores] if args.cores else usable
    table = []
    with tempfile.TemporaryDirectory(prefix="folium-benchmarks-") as work:
        for program in args.programs:
            out_json = os.path.join(work, program + ".json")
            argv = [os.path.join(args.build, "bench", program), "--benchmark_out=" + out_json,
                    "--benchmark_out_format=json"]
            if args.repetitions:
                argv += ["--benchmark_repetitions=%d" % args.repetitions]
            print("== %s (%s)" % (program, machine(cores)), flush=True)
            r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, preexec_fn=lambda: os.sched_setaffinity(0, cores))
            print(r.stdout, flush=True)
            if r.returncode != 0:
                print("%s ended with status %d" % (program, r.returncode))
                table.append((program, "failed", "", "", "", ""))
                continue
            rows = own_table(r.stdout)
            if program in PAIRS and os.path.exists(out_json):
                rows += json_pairs(out_json, PAIRS[program])
            table += [(program,) + row for row in rows]
            if program.startswith("bench_pdf"):  # the PDF benchmarks' own ratio lines
                table += [(program, line.strip(), "", "", "", "") for line in r.stdout.splitlines()
                          if " / " in line and not line.startswith("BM_")]
    print("\nall benchmarks (%s)" % machine(cores))
    print("%-20s %-36s %10s  %-40s %10s %8s  %s" % ("program", "work", "ms", "reference", "ms", "ratio", ""))
    for program, work, w, reference, ref, *rest in table:
        if w == "":
            print("%-20s %s" % (program, work))
        else:
            ratio, note = rest
            print("%-20s %-36s %10.3f  %-40s %10.3f %8.3f  %s" % (program, work, w, reference, ref, ratio, note))
    return 0


if __name__ == "__main__":
    sys.exit(main())
