#!/usr/bin/python3
"""folium-pdf from a shell: the document, its errors, and its progress line on a terminal.

Usage: foliumpdf_cli.py <path of folium-pdf>
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile

PROGRAM = os.path.abspath(sys.argv[1])
failures = []
passes = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    (passes if ok else failures).append(what)


def run(*args):
    return subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=300)


def pages(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, timeout=120).stdout
    m = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(m.group(1)) if m else 0


PREFLIGHT_JARS = ["preflight", "pdfbox2", "fontbox2", "xmpbox", "commons-logging", "javax.activation", "jaxb-api"]


def preflight(pdf):
    """Apache PDFBox's Preflight on the file: '' when it is valid PDF/A-1b, else what it says."""
    jars = ["/usr/share/java/%s.jar" % jar for jar in PREFLIGHT_JARS]
    missing = [jar for jar in jars if not os.path.exists(jar)]
    if missing:
        return "%s is missing (scripts/install-deps installs it)" % missing[0]
    r = subprocess.run(["java", "-cp", ":".join(jars), "org.apache.pdfbox.preflight.Validator_A1b", pdf],
                       capture_output=True, text=True, timeout=300)
    if r.returncode == 0 and "is a valid PDF/A-1b file" in r.stdout:
        return ""
    return (r.stdout + r.stderr).strip() or "preflight did not run"


def make_picture(path):
    subprocess.run(["convert", "-size", "320x240", "gradient:white-navy", path], check=True, timeout=120)


def namespace_flags():
    """unshare's flags for a private mount namespace on this machine, or None."""
    if not shutil.which("unshare") or not shutil.which("mount"):
        return None
    for flags in (["-m"], ["-r", "-m"]):
        if subprocess.run(["unshare", *flags, "true"], capture_output=True).returncode == 0:
            return flags
    return None


def on_full_disk(d, picture):
    """Runs the program on `picture` into a 256 KB file system of its own (tmpfs, in a
    private mount namespace). (status, stderr, what the file system holds afterwards),
    or None where the machine allows no such namespace."""
    flags = namespace_flags()
    if flags is None:
        return None
    small = os.path.join(d, "small")
    os.makedirs(small, exist_ok=True)
    script = ('mount -t tmpfs -o size=256k foliumfull "$1" || exit 99; "$2" -o "$1/full.pdf" "$3"; status=$?; '
              'ls -A "$1"; exit $status')
    r = subprocess.run(["unshare", *flags, "--propagation", "private", "sh", "-c", script, "sh", small, PROGRAM,
                        picture], capture_output=True, text=True, timeout=300)
    if r.returncode == 99:
        return None
    return r.returncode, r.stderr, r.stdout.split()


def on_terminal(*args):
    """Runs the program with its standard error on a pseudo-terminal; what it wrote there."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([PROGRAM, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    written = b""
    while True:
        ready, _, _ = select.select([master], [], [], 300)
        if not ready:
            proc.kill()
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the program has closed its end
            break
        if not chunk:
            break
        written += chunk
    os.close(master)
    return proc.wait(timeout=300), written.decode("utf-8", "replace")


def main():
    with tempfile.TemporaryDirectory(prefix="foliumpdf-") as d:
        jpg, png = os.path.join(d, "image_001.jpg"), os.path.join(d, "image_002.png")
        make_picture(jpg)
        make_picture(png)
        text = os.path.join(d, "notes.jpg")
        with open(text, "w") as f:
            f.write("not a picture\n")
        out = os.path.join(d, "out.pdf")

        r = run("-o", out, jpg, png)
        check(r.returncode == 0 and pages(out) == 2, "two pictures, two pages (status %d: %s)" % (r.returncode, r.stderr))
        check("\r" not in r.stderr, "no progress line when standard error is not a terminal")
        with open(out, "rb") as f:
            archival = f.read()
        check(b"/GTS_PDFA1" in archival and b"<pdfaid:part>1</pdfaid:part>" in archival, "PDF/A by default")
        errors = preflight(out)
        check(errors == "", "Preflight finds the default file valid PDF/A-1b (%s)" % errors)
        plain = os.path.join(d, "plain.pdf")
        r = run("--no-pdfa", "-o", plain, jpg)
        with open(plain, "rb") as f:
            check(r.returncode == 0 and b"/OutputIntents" not in f.read(), "--no-pdfa: a plain PDF")

        # Errors: each one named, status 1 or 2, and no file left behind.
        cases = [
            ("unreadable picture", ["-o", os.path.join(d, "a.pdf"), jpg, text], 1,
             "cannot read %s: not a JPEG, PNG, BMP or TIFF picture" % text, "a.pdf"),
            ("missing picture", ["-o", os.path.join(d, "b.pdf"), os.path.join(d, "gone.jpg")], 1,
             "cannot read %s: no such file" % os.path.join(d, "gone.jpg"), "b.pdf"),
            ("unwritable output", ["-o", os.path.join(d, "no-folder", "c.pdf"), jpg], 1,
             "cannot write %s" % os.path.join(d, "no-folder", "c.pdf"), None),
            ("output over a picture", ["-o", png, jpg, png], 1, "cannot write %s" % png, None),
            ("language codes only", ["--ocr", "--lang", "../eng", "-o", os.path.join(d, "e.pdf"), jpg], 2,
             "not a list of language codes", "e.pdf"),
            ("unknown language", ["--ocr", "--lang", "eng+xyz", "-o", os.path.join(d, "g.pdf"), jpg], 2,
             "no recognition data for xyz; installed: ", "g.pdf"),
            ("unknown colour mode", ["--color", "sepia", "-o", os.path.join(d, "i.pdf"), jpg], 2,
             "--color takes color, grey or bw", "i.pdf"),
            ("archival and plain at once", ["--pdfa", "--no-pdfa", "-o", os.path.join(d, "h.pdf"), jpg], 2,
             "--pdfa and --no-pdfa exclude each other", "h.pdf"),
            ("no output named", [jpg], 2, "usage: folium-pdf", None),
            ("no pictures", ["-o", os.path.join(d, "f.pdf")], 2, "usage: folium-pdf", "f.pdf"),
        ]
        for mode, encoding in (("grey", "jpeg"), ("bw", "ccitt")):
            moded = os.path.join(d, "%s.pdf" % mode)
            r = run("--color", mode, "-o", moded, jpg)
            listed = subprocess.run(["pdfimages", "-list", moded], capture_output=True, text=True, timeout=120).stdout
            check(r.returncode == 0 and " gray " in listed and encoding in listed,
                  "--color %s: grey pages in %s (%r)" % (mode, encoding, listed))
            errors = preflight(moded)
            check(errors == "", "--color %s: Preflight finds the file valid PDF/A-1b (%s)" % (mode, errors))
        blank = os.path.join(d, "blank.jpg")
        subprocess.run(["convert", "-size", "400x560", "xc:#f0eee8", blank], check=True, timeout=120)
        kept = os.path.join(d, "kept.pdf")
        r = run("--skip-blank", "-o", kept, jpg, blank)
        check(r.returncode == 0 and pages(kept) == 1 and "left out 1 blank page(s): %s" % blank in r.stderr,
              "--skip-blank leaves out the blank page and names it (%r)" % r.stderr)
        r = run("--ocr", "--lang", "xyz", "-o", os.path.join(d, "g.pdf"), jpg)
        check("eng" in r.stderr and "osd" not in r.stderr, "an unknown language names the installed ones (%r)" % r.stderr)
        for what, args, status, message, leftover in cases:
            before = sorted(os.listdir(d))
            r = run(*args)
            check(r.returncode == status and message in r.stderr,
                  "%s: status %d, says %r (got %d: %r)" % (what, status, message, r.returncode, r.stderr.strip()))
            check(sorted(os.listdir(d)) == before, "%s: no file left behind" % what)
            if leftover:
                check(not os.path.exists(os.path.join(d, leftover)), "%s: no %s" % (what, leftover))
        with open(png, "rb") as f:
            check(f.read(8) == b"\x89PNG\r\n\x1a\n", "the picture named as output is untouched")

        # A full disk: found before any page is written where the pictures go in as they
        # are (their space is set aside first), or as the pages are written where they are
        # stored anew; either way said as such, with nothing left behind.
        noise = ["-size", "1000x1000", "xc:gray", "+noise", "Random"]
        big_jpg, big_bmp = os.path.join(d, "big.jpg"), os.path.join(d, "big.bmp")
        subprocess.run(["convert", *noise, "-quality", "95", big_jpg], check=True, timeout=120)
        subprocess.run(["convert", *noise, big_bmp], check=True, timeout=120)
        for picture, message in ((big_jpg, "cannot write"), (big_bmp, "failed")):
            full = on_full_disk(d, picture)
            what = "full disk, %s" % os.path.basename(picture)
            if full is None:
                print("skip  %s: this machine allows no private mount namespace for a small file system" % what)
                continue
            status, err, left = full
            check(status == 1 and message in err and "No space left on device" in err,
                  "%s: status 1, says so (got %d: %r)" % (what, status, err.strip()))
            check(left == [], "%s: no file left behind (%r)" % (what, left))
        os.unlink(big_jpg)
        os.unlink(big_bmp)

        # Ctrl+C: the program waits in a named pipe (its first picture) until the signal
        # has come, then stops and leaves nothing behind.
        pipe = os.path.join(d, "held.jpg")
        os.mkfifo(pipe)
        before = sorted(os.listdir(d))
        proc = subprocess.Popen([PROGRAM, "-o", os.path.join(d, "int.pdf"), pipe, png], stderr=subprocess.PIPE,
                                text=True)
        writer = os.open(pipe, os.O_WRONLY)  # returns once the program has opened it
        proc.send_signal(signal.SIGINT)
        os.close(writer)
        _, err = proc.communicate(timeout=300)
        check(proc.returncode == 130 and "interrupted; nothing written" in err,
              "interrupted: status 130 (got %d: %r)" % (proc.returncode, err.strip()))
        check(sorted(os.listdir(d)) == before, "interrupted: no file left behind")
        os.unlink(pipe)

        status, written = on_terminal("-o", os.path.join(d, "tty.pdf"), jpg, png, jpg)
        check(status == 0 and "\rwriting page 2 of 3" in written,
              "progress line on a terminal (status %d: %r)" % (status, written))
    print("%d passed, %d failed" % (len(passes), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
