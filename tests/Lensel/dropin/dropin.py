#!/usr/bin/python3
"""libLensel.so as a drop-in for the maker's library.

1. The C functions of lensel.h are exactly what the stub library (those functions and
   nothing else) exports, and with the optional calls (lenselbook.h, lenselextra.h:
   programs look them up at run time) what our libLensel.so exports.
2. Every installed program that links libLensel.so loads with the stub in its place:
   `ldd -r` of a copy beside the stub finds every symbol. LenselDemo and OptikaServer
   must be among them.
3. No program of the build tree holds two SDKs: one that carries the C functions itself
   (the static core) does not load libLensel.so as well.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

MUST_LINK = {"LenselDemo", "OptikaServer"}


def header_functions(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return set(re.findall(r"^\s*int64_t\s+(Cam_\w+)\s*\(", text, re.M))


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def is_elf_program(path):
    if not os.path.isfile(path) or not os.access(path, os.X_OK) or path.endswith(".so"):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def defines_sdk(path):
    out = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True).stdout
    return re.search(r"\sT Cam_Init$", out, re.M) is not None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--header", required=True)
    ap.add_argument("--stub", required=True)
    ap.add_argument("--ours", required=True)
    ap.add_argument("--tree", required=True)
    ap.add_argument("--programs", nargs="+", required=True)
    ap.add_argument("--optional", nargs="*", default=[])
    args = ap.parse_args()
    failures = []

    interface = header_functions(args.header)
    if len(interface) < 15:
        failures.append(f"lensel.h: only {sorted(interface)} found")
    optional = set()
    for header in args.optional:
        optional |= header_functions(header)
    for name, lib, expected in (("the stub", args.stub, interface), ("libLensel.so", args.ours, interface | optional)):
        symbols = exported(lib)
        if symbols != expected:
            failures.append(
                f"{name} exports {len(symbols)} symbols; beyond those expected: {sorted(symbols - expected)[:20]}, "
                f"missing: {sorted(expected - symbols)}")
    print(f"lensel.h declares {len(interface)} functions; libLensel.so exports {len(exported(args.ours))} symbols")

    linking = set()
    with tempfile.TemporaryDirectory() as room:
        shutil.copy(args.stub, os.path.join(room, "libLensel.so"))
        for program in args.programs:
            name = os.path.basename(program)
            if "libLensel.so" not in needed(program):
                print(f"{name}: does not link libLensel.so")
                continue
            linking.add(name)
            copy = os.path.join(room, name)
            shutil.copy(program, copy)
            # The copy finds the stub beside it ($ORIGIN), as an installed program would
            # find the maker's library.
            env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
            r = subprocess.run(["ldd", "-r", copy], capture_output=True, text=True, env=env)
            report = r.stdout + r.stderr
            lensel = [line.strip() for line in report.splitlines() if "libLensel.so" in line]
            bad = [line.strip() for line in report.splitlines() if "undefined symbol" in line or "not found" in line]
            if r.returncode != 0 or bad or not any(room in line for line in lensel):
                failures.append(f"{name} with the stub: status {r.returncode}, libLensel.so as {lensel}, {bad[:10]}")
            else:
                print(f"{name}: loads with the stub")
    for name in sorted(MUST_LINK - linking):
        failures.append(f"{name} does not link libLensel.so")

    twice = []
    for top in ("bin", "tests", "bench", "fuzz"):
        for dirpath, _, files in os.walk(os.path.join(args.tree, top)):
            for f in files:
                path = os.path.join(dirpath, f)
                if is_elf_program(path) and "libLensel.so" in needed(path) and defines_sdk(path):
                    twice.append(os.path.relpath(path, args.tree))
    if twice:
        failures.append(f"programs with the SDK built in that also load libLensel.so: {twice}")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
