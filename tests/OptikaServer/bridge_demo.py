"""The demo page's folium.v1 panel driven in headless chromium (tests/web/browser_api.test.mjs)
against the whole bridge on a virtual camera, the site allowed at the prompt: what the page ends with is the bridge's own
series, and the files the page deleted are in the trash.

Usage: bridge_demo.py <build dir> <source dir> <node>"""

import json
import os
import subprocess
import sys

NODE = sys.argv.pop(3) if len(sys.argv) > 3 else "node"
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import BUILD_DIR, SOURCE_DIR, Bridge  # noqa: E402


def main():
    bridge = Bridge(camera="Desk Camera:fps=5,res=1600x1200/640x480;Spare Camera:busy").start()
    try:
        bridge.wait_free()
        env = dict(os.environ, BRIDGE_API_URL="ws://127.0.0.1:1234",
                   WEB_SCREENSHOT_DIR=os.path.join(BUILD_DIR, "screenshots", "web"))
        env.setdefault("FOLIUM_NODE_MODULES", os.path.join(BUILD_DIR, "tests", "web", "node-env"))
        node = subprocess.Popen([NODE, "--test", os.path.join(SOURCE_DIR, "tests", "web", "browser_api.test.mjs")],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            # The person at the desk lets the page's site take pictures.
            prompt = bridge.wait_prompt(120)
            assert prompt["origin"].startswith("http://127.0.0.1:"), prompt
            bridge.ctl("prompt allow")
            out, _ = node.communicate(timeout=400)
        finally:
            if node.poll() is None:
                node.kill()
                node.communicate()
        print(out[-6000:])
        if node.returncode != 0 or "# pass 1" not in out:
            raise AssertionError("the browser test failed (above); the bridge's log:\n" + bridge.stderr_text_all()[-3000:])
        shown = json.loads(next(line for line in out.splitlines() if "SERIES " in line).split("SERIES ", 1)[1])
        paths = bridge.paths()
        assert [os.path.basename(p) for p in paths] == shown, (paths, shown)
        trash = os.path.join(bridge.root, ".local", "share", "Trash", "files")
        assert len(os.listdir(trash)) == 1, os.listdir(trash)
        print("the page's series", shown, "the window's", paths)
    finally:
        bridge.stop()


if __name__ == "__main__":
    main()
