#!/usr/bin/python3
"""Whole-program measurements, each beside its reference in the same run.

  startup  exec of LenselDemo to its window mapped and to its first preview frame
           painted, beside an empty Qt 5 widget program (bench_emptyqt), on one display;
           repeated rounds taken in turns, medians. LenselDemo leaves out the OpenGL
           driver that Qt loads at the first window; the empty program is measured with
           it (as it starts) and without it (QT_XCB_GL_INTEGRATION=none), as a second
           reference
  memory   LenselDemo's resident memory with an 8 MP and a 1080p virtual camera's
           preview running (steady), and after 50, 100 and 300 captures at 8 MP, beside
           the empty Qt program's, with its GL driver and without
  cpu      LenselDemo's CPU share at 8 MP 15 fps and at 1080p 30 fps (auto-crop on, as it
           starts), beside the virtual camera's own share on its own (bench_cameracost),
           which a real camera would not cost, so that it can be taken out
  pdf      folium-pdf of 100 and 300 JPEG camera stills (whole 8 MP pictures, as a scan
           without auto-crop writes them), whole process, beside cat of the same files
           into one file: time, peak memory, page faults; medians
  server   OptikaServer idle, its window hidden, no page: resident memory and CPU share,
           beside the empty Qt program's memory

Every program runs from a folder of its own (a copy with libLensel.so beside it, its
own LastSetting.ini, home and runtime folder) on an Xvfb display of its own, in a
network namespace of its own where the machine allows one (the bridge's ports are
fixed); all of it is removed and ended at the end.

Usage: bench/programs.py [--build DIR] [--cores N] [--rounds N] [--seconds S] [WHAT...]
       (default: all five; DIR defaults to build/ beside bench/)
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e", "support"))

from folium import CaptureWindow, Run, capture_settings, write_ini  # noqa: E402
from netns import isolate_network  # noqa: E402
from processes import stop_process  # noqa: E402
from xvfb import Display, click, park_mouse, wait_for, window  # noqa: E402

WHATS = ("startup", "memory", "cpu", "pdf", "server")
CAMERA = "Bench Camera"
FULL = (3264, 2448)
HD = (1920, 1080)
TICK = os.sysconf("SC_CLK_TCK")
ROWS = []  # (section, work, figure, reference, figure, ratio) for the closing table


def machine():
    load = os.getloadavg()
    return "cores usable %d of %d, load %.2f %.2f %.2f" % (len(os.sched_getaffinity(0)), os.cpu_count(), *load)


def row(section, work, value, reference, ref_value, unit):
    ratio = value / ref_value if ref_value else float("inf") if value else float("nan")
    ROWS.append((section, work, value, reference, ref_value, unit, ratio))
    print("  %-44s %10.1f %-3s  %-34s %10.1f %-3s %7.2f" % (work, value, unit, reference, ref_value, unit, ratio),
          flush=True)


# -- processes ---------------------------------------------------------------------

def status_kb(pid):
    """VmRSS, RssAnon, RssFile, VmHWM of a process, in kB."""
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon", "RssFile", "VmHWM"):
                fields[key] = int(value.split()[0])
    return fields


def steady_memory(pid, least=3.0, most=30.0, span=12, step=0.25):
    """The process's memory once it holds still: samples every `step` s, from `least` s
    on, until the last `span` resident sizes lie within 1% (or `most` s have passed);
    the median of those samples."""
    samples = []
    start = time.monotonic()
    while True:
        samples.append(status_kb(pid))
        last = [s["VmRSS"] for s in samples[-span:]]
        waited = time.monotonic() - start
        if waited >= least and len(last) == span and max(last) - min(last) <= 0.01 * statistics.mean(last):
            break
        if waited >= most:
            break
        time.sleep(step)
    tail = samples[-span:]
    return {key: statistics.median(s[key] for s in tail) for key in tail[0]}


def cpu_ticks(pid):
    """(process ticks, {"thread-name tid": ticks}) of user + system time so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    total = int(fields[11]) + int(fields[12])
    threads = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                t = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        threads["%s %s" % (name, tid)] = int(t[11]) + int(t[12])
    return total, threads


def cpu_share(pid, seconds):
    """The process's CPU share (1.0 = one core) over `seconds`, and its threads' shares."""
    t0, threads0 = cpu_ticks(pid)
    start = time.monotonic()
    time.sleep(seconds)
    t1, threads1 = cpu_ticks(pid)
    wall = time.monotonic() - start
    shares = {name: (ticks - threads0.get(name, 0)) / TICK / wall for name, ticks in threads1.items()}
    return (t1 - t0) / TICK / wall, shares


def program_env(display, run, cameras=None, gl=True):
    env = display.env(HOME=os.path.join(run.root, "home"), XDG_RUNTIME_DIR=os.path.join(run.root, "run"))
    env.pop("LENSEL_TRACE", None)
    env.pop("QT_XCB_GL_INTEGRATION", None)
    if not gl:
        env["QT_XCB_GL_INTEGRATION"] = "none"
    if cameras is not None:
        env["LENSEL_CAMERAS"] = cameras
    return env


class Started:
    """A program of `run`'s folder started on the display, stopped at the end."""

    def __init__(self, run, env, title=None, argv=None):
        self.log = open(os.path.join(run.root, "console.log"), "ab")
        self.proc = subprocess.Popen(argv or [os.path.join(run.bindir, run.program)], cwd=run.root, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.env = env
        try:
            self.wid = window(env, title) if title else None
        except BaseException:
            self.__exit__()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        stop_process(self.proc)
        self.log.close()


class EmptyRun(Run):
    """The empty Qt program in a folder of its own, as Run keeps the product's."""

    def __init__(self, build):
        self.build, self.program = build, "bench_emptyqt"
        self.root = tempfile.mkdtemp(prefix="folium-bench-empty-")
        self.bindir = os.path.join(self.root, "bin")
        self.proc = None
        os.makedirs(self.bindir)
        shutil.copy2(os.path.join(build, "bench", self.program), self.bindir)
        os.makedirs(os.path.join(self.root, "home"))
        os.makedirs(os.path.join(self.root, "run"), mode=0o700)


def demo_run(build, size, prefix):
    run = Run(build, "LenselDemo", prefix)
    os.makedirs(run.scans)
    write_ini(run.ini, {"Settings": capture_settings(run.scans, *size)})
    return run


def empty_memory(display, build, seconds=0, gl=True):
    """The empty Qt program's steady memory, and with `seconds` its idle CPU share."""
    with EmptyRun(build) as run, Started(run, program_env(display, run, gl=gl), "^Empty$") as p:
        memory = steady_memory(p.proc.pid)
        if not seconds:
            return memory
        return memory, cpu_share(p.proc.pid, seconds)[0]


# -- start-up ----------------------------------------------------------------------

def probe(build, env, cwd, program, picture=None):
    argv = [os.path.join(build, "bench", "bench_startupprobe"), "--limit", "120"]
    if picture:
        argv += ["--picture", ",".join(str(v) for v in picture)]
    r = subprocess.run(argv + ["--", program], env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise SystemExit("start-up probe failed: " + r.stderr.strip())
    return json.loads(r.stdout)


def startup(args):
    print("\nstart-up: exec to the window mapped, to the first preview frame painted (%d rounds, %s)"
          % (args.rounds, machine()), flush=True)
    with Display() as display, EmptyRun(args.build) as empty, demo_run(args.build, FULL, "folium-bench-startup-") as demo:
        empty_env = program_env(display, empty)
        bare_env = program_env(display, empty, gl=False)
        demo_env = program_env(display, demo, CAMERA)
        empty_program = os.path.join(empty.bindir, empty.program)
        demo_program = os.path.join(demo.bindir, demo.program)
        preview = CaptureWindow.PREVIEW
        # One start of each first, which brings the libraries into the page cache.
        probe(args.build, empty_env, empty.root, empty_program)
        probe(args.build, demo_env, demo.root, demo_program, preview)
        empties, bares, maps, frames = [], [], [], []
        for _ in range(args.rounds):
            empties.append(probe(args.build, empty_env, empty.root, empty_program)["map_ms"])
            bares.append(probe(args.build, bare_env, empty.root, empty_program)["map_ms"])
            d = probe(args.build, demo_env, demo.root, demo_program, preview)
            maps.append(d["map_ms"])
            frames.append(d["picture_ms"])
        e, b = statistics.median(empties), statistics.median(bares)
        m, f = statistics.median(maps), statistics.median(frames)
        print("  medians (min-max): empty %.1f (%.1f-%.1f), empty without GL %.1f (%.1f-%.1f), mapped %.1f (%.1f-%.1f), "
              "first frame %.1f (%.1f-%.1f) ms" % (e, min(empties), max(empties), b, min(bares), max(bares), m, min(maps),
                                                   max(maps), f, min(frames), max(frames)))
        row("startup", "LenselDemo exec to window mapped", m, "empty Qt program, mapped", e, "ms")
        row("startup", "LenselDemo exec to first frame painted", f, "empty Qt program, mapped", e, "ms")
        row("startup", "LenselDemo exec to window mapped", m, "empty Qt program without GL, mapped", b, "ms")
        row("startup", "LenselDemo exec to first frame painted", f, "empty Qt program without GL, mapped", b, "ms")


# -- memory ------------------------------------------------------------------------

def scan_files(folder):
    return [n for n in os.listdir(folder) if n.endswith(".jpg") and not n.startswith(".")]


def memory(args):
    print("\nmemory: resident, steady (%s)" % machine(), flush=True)
    with Display() as display:
        base = empty_memory(display, args.build)
        bare = empty_memory(display, args.build, gl=False)
        print("  empty Qt program: %s kB; without its GL driver: %s kB" % (base, bare))

        def rows(work, m):
            row("memory", work, m["VmRSS"] / 1024, "empty Qt program", base["VmRSS"] / 1024, "MiB")
            row("memory", work, m["VmRSS"] / 1024, "empty Qt program without GL", bare["VmRSS"] / 1024, "MiB")
        cases = [("1080p", HD, []), ("8 MP", FULL, [50, 100, 300])]
        for label, size, captures in cases:
            cameras = "%s:res=%dx%d" % (CAMERA, *size)
            with demo_run(args.build, size, "folium-bench-memory-") as run, \
                    Started(run, program_env(display, run, cameras), "^Folium$") as p:
                win = CaptureWindow(p.env, p.wid)
                m = steady_memory(p.proc.pid, least=5.0)
                print("  %s preview: %s kB" % (label, m))
                rows("LenselDemo, %s preview" % label, m)
                done = 0
                for target in captures:
                    while done < target:
                        win.click(CaptureWindow.SCAN)
                        done += 1
                        wait_for("capture %d" % done, lambda: len(scan_files(run.scans)) >= done)
                    park_mouse(p.env)
                    m = steady_memory(p.proc.pid)
                    print("  after %d captures at %s: %s kB" % (done, label, m))
                    rows("LenselDemo, after %d captures at %s" % (done, label), m)


# -- CPU ---------------------------------------------------------------------------

def camera_cost(args, size, fps, autocrop):
    env = dict(os.environ, LENSEL_CAMERAS="%s:res=%dx%d,fps=%d" % (CAMERA, *size, fps))
    env.pop("LENSEL_TRACE", None)
    r = subprocess.run([os.path.join(args.build, "bench", "bench_cameracost"), str(size[0]), str(size[1]),
                        str(args.seconds), str(autocrop)], env=env, stdout=subprocess.PIPE, check=True, text=True)
    return json.loads(r.stdout)


def cpu(args):
    print("\npreview CPU, share of one core over %g s (%s)" % (args.seconds, machine()), flush=True)
    with Display() as display:
        for label, size, fps in (("8 MP 15 fps", FULL, 15), ("1080p 30 fps", HD, 30)):
            cameras = "%s:res=%dx%d,fps=%d" % (CAMERA, *size, fps)
            with demo_run(args.build, size, "folium-bench-cpu-") as run, \
                    Started(run, program_env(display, run, cameras), "^Folium$") as p:
                time.sleep(3)  # the first frames, the scene made, the window painted
                share, threads = cpu_share(p.proc.pid, args.seconds)
            alone = camera_cost(args, size, fps, 0)
            outline = camera_cost(args, size, fps, 1)
            busiest = sorted(threads.items(), key=lambda t: -t[1])[:5]
            print("  %s, crop on: LenselDemo %.1f%% (threads: %s); the camera alone %.1f%% (%.2f ms a frame at %.1f "
                  "fps), with the SDK's live outline %.1f%%"
                  % (label, share * 100, ", ".join("%s %.1f%%" % (n, s * 100) for n, s in busiest),
                     alone["cpu_share"] * 100, alone["ms_per_frame"], alone["fps"], outline["cpu_share"] * 100))
            row("cpu", "LenselDemo %s, crop on" % label, share * 100, "the virtual camera alone",
                alone["cpu_share"] * 100, "%")
            row("cpu", "LenselDemo %s less the camera" % label, (share - alone["cpu_share"]) * 100,
                "the SDK's outline alone, camera out", (outline["cpu_share"] - alone["cpu_share"]) * 100, "%")


# -- PDF ---------------------------------------------------------------------------

def measured(build, argv, stdout=None):
    """Wall time, CPU time, peak memory and page faults of one whole process (through
    bench_rusage, a small parent whose own pages do not count)."""
    wrapper = [os.path.join(build, "bench", "bench_rusage")] + (["--stdout", stdout] if stdout else []) + ["--"]
    r = subprocess.run(wrapper + argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    lines = r.stderr.strip().splitlines()
    if r.returncode != 0 or not lines:
        raise SystemExit("%s failed (%d): %s" % (argv[0], r.returncode, r.stderr[-2000:]))
    return json.loads(lines[-1])


def median_of(runs):
    return {key: statistics.median(r[key] for r in runs) for key in runs[0]}


def pdf(args):
    counts = (100, 300)
    with tempfile.TemporaryDirectory(prefix="folium-bench-pdf-") as work:
        stills = os.path.join(work, "stills")
        os.makedirs(stills)
        env = dict(os.environ, LENSEL_CAMERAS="%s:res=%dx%d,fps=120" % (CAMERA, *FULL))
        env.pop("LENSEL_TRACE", None)
        subprocess.run([os.path.join(args.build, "bench", "bench_makestills"), stills, str(max(counts)), *map(str, FULL)],
                       env=env, check=True)
        files = sorted(os.path.join(stills, n) for n in os.listdir(stills))
        size = sum(os.path.getsize(f) for f in files) / len(files)
        print("\nfolium-pdf: whole process, median of %d (%d stills of %dx%d, %.2f MB each; %s)"
              % (args.rounds, len(files), *FULL, size / 1e6, machine()), flush=True)
        out_pdf, out_cat = os.path.join(work, "out.pdf"), os.path.join(work, "out.cat")
        for n in counts:
            pages = files[:n]
            measured(args.build, ["cat", *pages], out_cat)  # the files into the page cache
            pdfs, cats = [], []
            for _ in range(args.rounds):
                pdfs.append(measured(args.build, [os.path.join(args.build, "bin", "folium-pdf"), "-o", out_pdf, *pages]))
                os.unlink(out_pdf)
                cats.append(measured(args.build, ["cat", *pages], out_cat))
                os.unlink(out_cat)
            p, c = median_of(pdfs), median_of(cats)
            print("  %d pages: folium-pdf %.3f s (cpu %.3f s, peak %d kB, %d minor + %d major faults); cat %.3f s "
                  "(cpu %.3f s, peak %d kB, %d + %d faults)"
                  % (n, p["wall"], p["cpu"], p["maxrss"], p["minflt"], p["majflt"], c["wall"], c["cpu"], c["maxrss"],
                     c["minflt"], c["majflt"]))
            row("pdf", "folium-pdf, %d pages" % n, p["wall"] * 1e3, "cat of the same files", c["wall"] * 1e3, "ms")
            row("pdf", "folium-pdf, %d pages, peak memory" % n, p["maxrss"] / 1024, "cat's", c["maxrss"] / 1024, "MiB")
            row("pdf", "folium-pdf, %d pages, page faults" % n, p["minflt"] + p["majflt"], "cat's",
                c["minflt"] + c["majflt"], "")


# -- the bridge ----------------------------------------------------------------------

def listening(port):
    """Whether this network namespace has a TCP listener on `port` (IPv4 or IPv6)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    local, state = line.split()[1], line.split()[3]
                    if state == "0A" and int(local.rsplit(":", 1)[1], 16) == port:
                        return True
        except OSError:
            pass
    return False


def server(args):
    print("\nOptikaServer idle: window hidden, no page (%s)" % machine(), flush=True)
    if listening(1234):
        raise SystemExit("port 1234 is taken here (no network namespace of our own): not measured")
    with Display() as display:
        base, base_cpu = empty_memory(display, args.build, args.seconds)
        with Run(args.build, "OptikaServer", "folium-bench-server-") as run:
            run.prepare_bridge(SOURCE, *FULL)
            with Started(run, program_env(display, run, CAMERA)) as p:
                wait_for("the bridge's listeners", lambda: listening(1234) or p.proc.poll() is not None)
                if p.proc.poll() is not None:
                    raise SystemExit("OptikaServer ended at its start")
                m = steady_memory(p.proc.pid, least=5.0)
                share, threads = cpu_share(p.proc.pid, args.seconds)
        busiest = sorted(threads.items(), key=lambda t: -t[1])[:4]
        print("  %s kB; CPU %.1f%% (threads: %s)"
              % (m, share * 100, ", ".join("%s %.1f%%" % (n, s * 100) for n, s in busiest)))
        row("server", "OptikaServer idle, resident", m["VmRSS"] / 1024, "empty Qt program", base["VmRSS"] / 1024,
            "MiB")
        row("server", "OptikaServer idle, CPU share", share * 100, "empty Qt program, idle", base_cpu * 100, "%")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--cores", type=int, default=0, help="run everything on N of the usable cores")
    parser.add_argument("--rounds", type=int, default=10, help="start-up rounds; PDF rounds are a third of it")
    parser.add_argument("--seconds", type=float, default=10.0, help="CPU measuring time")
    parser.add_argument("what", nargs="*", help=" ".join(WHATS))
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    whats = args.what or list(WHATS)
    unknown = [w for w in whats if w not in WHATS]
    if unknown:
        parser.error("unknown: %s (choose from %s)" % (" ".join(unknown), " ".join(WHATS)))
    if args.cores:
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:args.cores])
    if "server" in whats:
        isolate_network()
    print("whole-program measurements, %s" % machine(), flush=True)
    for what in whats:
        if what == "pdf":
            args.rounds, rounds = max(1, args.rounds // 3), args.rounds
            pdf(args)
            args.rounds = rounds
        else:
            globals()[what](args)
    print("\n%-8s %-44s %12s  %-38s %12s %8s" % ("", "work", "", "reference", "", "ratio"))
    for section, work, value, reference, ref_value, unit, ratio in ROWS:
        print("%-8s %-44s %8.1f %-3s  %-38s %8.1f %-3s %8.2f" % (section, work, value, unit, reference, ref_value,
                                                                 unit, ratio))
    print("(%s)" % machine())
    return 0


if __name__ == "__main__":
    sys.exit(main())
