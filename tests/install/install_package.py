#!/usr/bin/python3
"""Builds the Debian package, installs it on this machine with apt-get, checks what it put
in place, runs the installed bridge under Xvfb and talks to it, then purges the package and
checks that the machine is as it was.

Arguments: the build folder, the program folder, the autostart folder and the data folder
of the package (for example /usr/share). Needs root and apt-get; otherwise it is skipped.
"""

import glob
import grp
import hashlib
import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from netns import isolate_network  # noqa: E402
from xvfb import LIMIT, NO_BUS, Display, TestFailure, geometry, wait_screen, window  # noqa: E402

SKIP = 77
GROUP = "folium"
PACKAGE = "folium"

BUILD_DIR, APP_DIR, AUTOSTART_DIR, DATA_DIR = (os.path.abspath(a) for a in sys.argv[1:5])
APPS_DIR = os.path.join(DATA_DIR, "applications")
ICONS_DIR = os.path.join(DATA_DIR, "icons", "hicolor", "scalable", "apps")
AUTOSTART_ENTRY = os.path.join(AUTOSTART_DIR, "folium-optikaserver.desktop")

# Installed files and their modes.
PACKAGE_FILES = [
    (os.path.join(APP_DIR, "LenselDemo"), 0o755),
    (os.path.join(APP_DIR, "OptikaServer"), 0o755),
    (os.path.join(APP_DIR, "folium-pdf"), 0o755),
    (os.path.join(APP_DIR, "folium-pagedetect"), 0o755),
    (os.path.join(APP_DIR, "folium-still"), 0o755),
    (os.path.join(APP_DIR, "libLensel.so"), 0o644),
    (os.path.join(APP_DIR, "libfoliumpdfexport.so"), 0o644),
    (os.path.join(APP_DIR, "make-certs"), 0o755),
    (os.path.join(APP_DIR, "folium-setup-certs"), 0o755),
    (os.path.join(APP_DIR, "folium-bridge"), 0o755),
    (os.path.join(APPS_DIR, "folium-lenseldemo.desktop"), 0o644),
    (os.path.join(APPS_DIR, "folium-optikaserver.desktop"), 0o644),
    (os.path.join(ICONS_DIR, "folium-lenseldemo.svg"), 0o644),
    (os.path.join(ICONS_DIR, "folium-optikaserver.svg"), 0o644),
    (AUTOSTART_ENTRY, 0o644),
]
# Made by the postinst: (name, mode, group of the file).
CERTIFICATES = [
    ("root.pem", 0o644, "root"),
    ("test-certificate.crt", 0o644, "root"),
    ("test-private.key", 0o640, GROUP),
    ("server.pem", 0o640, GROUP),
]
DESKTOP_ENTRIES = [
    # (file, program it starts, icon)
    (os.path.join(APPS_DIR, "folium-lenseldemo.desktop"), "LenselDemo", "folium-lenseldemo"),
    (os.path.join(APPS_DIR, "folium-optikaserver.desktop"), "folium-bridge", "folium-optikaserver"),
    (AUTOSTART_ENTRY, "folium-bridge", "folium-optikaserver"),
]
START_LINES = [
    "The current directory is : " + APP_DIR + "/",
    "noPoll listener started at: 127.0.0.1:1234",
    "noPoll listener started at (IPv6): ::1:2234",
    "Test: starting listener with TLS (TLSv1.2) at :1240",
]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(cmd, quiet=False, **kw):
    """Runs a command; its output goes to the test log unless it is secret."""
    print("+ " + " ".join(cmd), flush=True)
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if not quiet:
        print(result.stdout, end="", flush=True)
    return result


def installed_packages():
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package}:${Architecture} ${db:Status-Status}\n"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.endswith(" installed")}


def group_exists(name):
    try:
        grp.getgrnam(name)
        return True
    except KeyError:
        return False


BRIDGE_PORTS = [("127.0.0.1", p) for p in (1234, 1235, 1238, 1239, 1240)] + [("::1", p) for p in (2234, 2235, 2238)]


def port_free(address, port):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((address, port))
            return True
        except OSError:
            return False


def wait_for_ports(timeout=300):
    """The bridge's ports are fixed; on a shared machine another bridge may hold them a while."""
    deadline = time.monotonic() + timeout
    while True:
        busy = [f"{a}:{p}" for a, p in BRIDGE_PORTS if not port_free(a, p)]
        if not busy:
            return
        check(time.monotonic() < deadline, f"ports in use, the installed bridge needs them: {busy}")
        time.sleep(1)


def skip_reason():
    if os.geteuid() != 0:
        return "installing a package needs root"
    for tool in ("apt-get", "dpkg", "cpack", "Xvfb"):
        if shutil.which(tool) is None:
            return f"{tool} is missing"
    known = subprocess.run(["dpkg-query", "-W", PACKAGE], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if known.returncode == 0:
        return f"package {PACKAGE} is already known to dpkg here; the test would replace it"
    if os.path.exists(APP_DIR):
        return f"{APP_DIR} already exists; the test would remove it"
    if group_exists(GROUP):
        return f"group {GROUP} already exists; the test would remove it"
    return None


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def openssl_output(*args):
    return subprocess.run(["openssl", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          check=True).stdout


# -- stages --------------------------------------------------------------------------


def build_package(workdir):
    outdir = os.path.join(workdir, "package")
    result = run(["cpack", "-G", "DEB", "-B", outdir], cwd=BUILD_DIR)
    check(result.returncode == 0, "cpack failed")
    debs = glob.glob(os.path.join(outdir, PACKAGE + "_*.deb"))
    check(len(debs) == 1, f"expected one {PACKAGE}_*.deb, found {debs}")
    return debs[0]


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    # Other package work on this machine holds the lock for a while; wait for it.
    return run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", "-o", "Dpkg::Use-Pty=0", *args], env=env)


def check_files():
    for path, mode in PACKAGE_FILES:
        check(os.path.isfile(path), f"{path} is missing")
        st = os.stat(path)
        check(stat.S_IMODE(st.st_mode) == mode, f"{path} has mode {stat.S_IMODE(st.st_mode):o}, expected {mode:o}")
        check(st.st_uid == 0 and st.st_gid == 0, f"{path} is not owned by root:root")
    # The two programs find the SDK library beside them; the tools carry what they need.
    for program in ("LenselDemo", "OptikaServer", "folium-pagedetect", "folium-still", "folium-pdf"):
        out = subprocess.run(["ldd", os.path.join(APP_DIR, program)], stdout=subprocess.PIPE, text=True).stdout
        check("not found" not in out, f"{program} has unresolved libraries:\n{out}")
        if program in ("LenselDemo", "OptikaServer"):
            check(f"libLensel.so => {APP_DIR}/libLensel.so" in out,
                  f"{program} does not load {APP_DIR}/libLensel.so:\n{out}")
    # The PDF export's module, loaded by the capture window at its first export.
    out = subprocess.run(["ldd", os.path.join(APP_DIR, "libfoliumpdfexport.so")], stdout=subprocess.PIPE,
                         text=True).stdout
    check("not found" not in out, f"libfoliumpdfexport.so has unresolved libraries:\n{out}")


def check_desktop_entries():
    for path, program, icon in DESKTOP_ENTRIES:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        check(lines[0] == "[Desktop Entry]", f"{path}: no [Desktop Entry] group")
        keys = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
        check(keys.get("Type") == "Application", f"{path}: Type is not Application")
        check(keys.get("Exec") == os.path.join(APP_DIR, program), f"{path}: Exec is {keys.get('Exec')}")
        check(os.access(keys["Exec"], os.X_OK), f"{path}: {keys['Exec']} is not executable")
        check(keys.get("Icon") == icon and os.path.isfile(os.path.join(ICONS_DIR, icon + ".svg")),
              f"{path}: icon {keys.get('Icon')} is not installed")
        if shutil.which("desktop-file-validate"):
            result = run(["desktop-file-validate", path])
            check(result.returncode == 0, f"{path} is not a valid desktop entry")


def check_certificates():
    """Keys readable by root and group folium only, the certificates public, all from one CA."""
    check(group_exists(GROUP), f"group {GROUP} was not made")
    for name, mode, group in CERTIFICATES:
        path = os.path.join(APP_DIR, name)
        check(os.path.isfile(path), f"{path} was not made")
        st = os.stat(path)
        check(stat.S_IMODE(st.st_mode) == mode,
              f"{path} has mode {stat.S_IMODE(st.st_mode):o}, expected {mode:o}")
        check(st.st_uid == 0 and grp.getgrgid(st.st_gid).gr_name == group,
              f"{path} is owned by {st.st_uid}:{grp.getgrgid(st.st_gid).gr_name}, expected root:{group}")
    # Every file holding a private key, whatever its name, is kept from other users.
    for path in glob.glob(os.path.join(APP_DIR, "*.pem")) + glob.glob(os.path.join(APP_DIR, "*.key")):
        with open(path, "rb") as f:
            if b"PRIVATE KEY" in f.read():
                check(os.stat(path).st_mode & 0o007 == 0, f"{path} holds a private key and is world-readable")
    root = os.path.join(APP_DIR, "root.pem")
    for name in ("test-certificate.crt", "server.pem"):
        result = run(["openssl", "verify", "-CAfile", root, os.path.join(APP_DIR, name)])
        check(result.returncode == 0, f"{name} is not signed by root.pem")
    check(openssl_output("x509", "-in", os.path.join(APP_DIR, "test-certificate.crt"), "-noout", "-pubkey")
          == openssl_output("pkey", "-in", os.path.join(APP_DIR, "test-private.key"), "-pubout"),
          "test-certificate.crt and test-private.key are not one pair")


def check_key_access():
    """A member of the group reads the keys; a user outside it reads none, and the launcher
    does not start the bridge for that user."""
    as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    as_member = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--groups=" + GROUP]
    for name in ("test-private.key", "server.pem"):
        path = os.path.join(APP_DIR, name)
        result = run(as_member + ["cat", path], quiet=True)
        check(result.returncode == 0 and "PRIVATE KEY" in result.stdout, f"a member of {GROUP} cannot read {name}")
        result = run(as_nobody + ["cat", path], quiet=True)
        check(result.returncode != 0 and "PRIVATE KEY" not in result.stdout, f"user nobody can read {name}")
    result = run(as_nobody + [os.path.join(APP_DIR, "folium-bridge")], cwd="/", timeout=30)
    check(result.returncode == 1 and "group folium" in result.stdout,
          f"the launcher started the bridge for user nobody (status {result.returncode})")


def certificate_digests():
    return {name: sha256(os.path.join(APP_DIR, name)) for name, _, _ in CERTIFICATES}


class InstalledBridge:
    """The installed bridge, started through its launcher as the desktop entries do, by a
    user who is not root but a member of the group."""

    def __init__(self, display, workdir):
        self.display = display
        nobody = pwd.getpwnam("nobody")
        home = os.path.join(workdir, "home")
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        for path in (home, runtime):
            os.chown(path, nobody.pw_uid, nobody.pw_gid)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "LENSEL_", "XDG_"))}
        env.update(DISPLAY=display, HOME=home, USER="nobody", LOGNAME="nobody", XDG_RUNTIME_DIR=runtime,
                   LENSEL_CAMERAS="Desk Camera", DBUS_SESSION_BUS_ADDRESS=NO_BUS)
        self.log_path = os.path.join(workdir, "bridge.log")
        self.log = open(self.log_path, "w")
        as_member = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--groups=" + GROUP]
        self.proc = subprocess.Popen(as_member + [os.path.join(APP_DIR, "folium-bridge")], cwd=home, env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_started(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self.output()
            if all(line in out for line in START_LINES):
                return
            check(self.proc.poll() is None, f"the bridge ended at start-up:\n{out}")
            check("ERROR:" not in out, f"the bridge's start-up failed:\n{out}")
            time.sleep(0.1)
        raise Failure(f"the bridge did not print its start-up lines:\n{self.output()}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def start_bridge(display, workdir):
    """Starts the installed bridge once its ports are free. Only when a port was taken
    between the look and the bridge's start is it started again."""
    for attempt in range(3):
        wait_for_ports()
        bridge = InstalledBridge(display.name, workdir)
        try:
            bridge.wait_started()
            return bridge
        except Failure:
            out = bridge.output()
            bridge.stop()
            if attempt == 2 or "ERROR: Expected to find proper listener" not in out:
                raise
            print(f"the bridge found a port taken, starting again:\n{out}", flush=True)


# The page's side, run as the bridge's own user (the bridge refuses programs of any other
# account): a TLS handshake on 1235 with the certificate the postinst made, then an open
# on 1234. Prints "opened", and sends the stop once a line comes in; the program ends on
# it, and the connection with it: an answer to the open would have come before.
PAGE = r"""
import asyncio, os, ssl, sys, time
import websockets
import websockets.exceptions

LIMIT = float(sys.argv[2])

async def connect(url, **kw):
    # The loop starts serving once all listeners are up, and frees the one client place
    # once it has handled the previous client's close.
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        try:
            return await websockets.connect(url, open_timeout=5, max_size=None, **kw)
        except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException):
            await asyncio.sleep(0.1)
    sys.exit(f"cannot connect to {url}")

async def main():
    context = ssl.create_default_context(cafile=os.path.join(sys.argv[1], "root.pem"))
    tls = await connect("wss://127.0.0.1:1235", ssl=context)
    await tls.close()
    ws = await connect("ws://127.0.0.1:1234")
    await ws.send("open-optikaUI")
    print("opened", flush=True)
    await asyncio.to_thread(sys.stdin.readline)
    await ws.send("stop-server")
    try:
        reply = await asyncio.wait_for(ws.recv(), timeout=LIMIT)
        sys.exit(f"the bridge answered open-optikaUI with {reply[:80]!r}")
    except websockets.exceptions.ConnectionClosed:
        pass
    except asyncio.TimeoutError:
        sys.exit("the connection stayed open after stop-server")

asyncio.run(main())
"""


def talk_to_bridge(bridge):
    as_bridge_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    with subprocess.Popen(as_bridge_user + ["/usr/bin/python3", "-c", PAGE, APP_DIR, str(LIMIT)],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as page:
        opened = page.stdout.readline().strip()
        if opened == "opened":
            try:
                screenshot(bridge)  # the window that the open shows
            except TestFailure as failure:
                page.kill()
                raise Failure(f"{failure}:\n{bridge.output()}")
            page.stdin.write("\n")
            page.stdin.flush()
        try:
            _, errors = page.communicate(timeout=2 * LIMIT)
        except subprocess.TimeoutExpired:
            page.kill()
            raise Failure("the page did not finish")
        check(opened == "opened" and page.returncode == 0, f"the page failed: {errors}")


def screenshot(bridge):
    """Waits for the capture window to show and keeps a picture of it, once painted, in
    the build tree."""
    env = dict(os.environ, DISPLAY=bridge.display)
    x, y, w, h = geometry(env, window(env, "^MainWindow$"))
    out = os.path.join(BUILD_DIR, "tests", "install", "installed-bridge.png")
    # Painted, the window's panel is light grey where the screen was black.
    wait_screen(env, out, "the capture window's paint",
                lambda image: image.region(x, y, w, h).count(lambda p: p == (239, 239, 239), step=4) >= w * h // 64)


def check_removed(before, apps_existed):
    for path, _ in PACKAGE_FILES:
        check(not os.path.exists(path), f"{path} is still there after purge")
    if os.path.exists(APP_DIR):
        raise Failure(f"{APP_DIR} is still there after purge: {os.listdir(APP_DIR)}")
    check(apps_existed or not os.path.exists("/opt/apps"), "/opt/apps is still there after purge")
    check(not group_exists(GROUP), f"group {GROUP} is still there after purge")
    check(installed_packages() == before, "the installed packages differ from those before the test: "
          f"{sorted(installed_packages() ^ before)}")


def stage(name):
    print(f"== {name}", flush=True)


def main():
    isolate_network()  # the installed bridge needs its fixed ports to itself
    reason = skip_reason()
    if reason:
        print(f"SKIP: {reason}")
        return SKIP
    before = installed_packages()
    apps_existed = os.path.exists("/opt/apps")
    workdir = tempfile.mkdtemp(prefix="folium-install-")
    os.chmod(workdir, 0o755)  # apt reads the package as its own user
    installed = False
    try:
        stage("build the package")
        deb = build_package(workdir)
        stage("install it")
        check(apt_get("install", deb).returncode == 0, "apt-get install failed")
        installed = True
        stage("check the installed files and certificates")
        check_files()
        check_desktop_entries()
        check_certificates()

        stage("who can read the keys")
        check_key_access()

        stage("install it again")
        # Installing again keeps this installation's certificates.
        digests = certificate_digests()
        check(apt_get("install", "--reinstall", deb).returncode == 0, "apt-get install --reinstall failed")
        check(certificate_digests() == digests, "a reinstall replaced the certificates")
        check_certificates()

        stage("install it again with a certificate missing")
        # An incomplete set is left for the administrator: mixing two sets would not work.
        root = os.path.join(APP_DIR, "root.pem")
        with open(root, "rb") as f:
            saved = f.read()
        os.remove(root)
        check(apt_get("install", "--reinstall", deb).returncode == 0, "a reinstall with root.pem missing failed")
        check(not os.path.exists(root), "a reinstall made root.pem beside the other certificates")
        with open(root, "wb") as f:
            f.write(saved)
        os.chmod(root, 0o644)
        check(certificate_digests() == digests, "a reinstall replaced the certificates")

        stage("run the installed bridge")
        with Display(size=(1600, 1000)) as display:
            bridge = start_bridge(display, workdir)
            try:
                talk_to_bridge(bridge)
                try:
                    code = bridge.proc.wait(timeout=LIMIT)
                except subprocess.TimeoutExpired:
                    raise Failure("the bridge did not end on stop-server")
                check(code == 0, f"the bridge ended with status {code}:\n{bridge.output()}")
            finally:
                bridge.stop()

        stage("purge the package")
        check(apt_get("purge", PACKAGE).returncode == 0, "apt-get purge failed")
        installed = False
        # Packages that came in with ours go too.
        extra = sorted(installed_packages() - before)
        if extra:
            check(apt_get("purge", *extra).returncode == 0, "apt-get purge of the added packages failed")
        check_removed(before, apps_existed)
    except Failure as failure:
        print(f"FAIL: {failure}", flush=True)
        return 1
    finally:
        if installed:
            apt_get("purge", PACKAGE)
        shutil.rmtree(workdir, ignore_errors=True)
    print("PASS: package built, installed, bridge served, package purged")
    return 0


if __name__ == "__main__":
    sys.exit(main())
