"""folium.v1 through the whole bridge: the subprotocol's answer, a table of commands and
their replies (validated against web/folium.v1.schema.json), a capture's file byte for
byte as binary and as Base64, events in order for a capture, a move and a delete (by the
page and by the person at the desk), consent asked for and refused, a capture refused
while the window is hidden, the settings read back and taken by the captures, the
cameras' events, book mode's two captures, the series as one PDF; and every error code
of the schema reached at least once (checked at the end of a whole run)."""

import asyncio
import base64
import configparser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import Bridge, OneBridge, SOURCE_DIR, connect, refused  # noqa: E402

with open(os.path.join(SOURCE_DIR, "web", "folium.v1.schema.json")) as f:
    SCHEMA = json.load(f)


CODES = set(SCHEMA["$defs"]["error"]["properties"]["error"]["properties"]["code"]["enum"])
REACHED = set()  # the error codes the bridge answered with in this run


def check(ref, message):
    schema = dict(SCHEMA, **{"$ref": ref})
    schema.pop("oneOf")
    jsonschema.Draft202012Validator(schema).validate(message)


class Page:
    def __init__(self, ws):
        self.ws = ws
        self.next = 1
        self.events = []

    async def recv(self):
        data = await asyncio.wait_for(self.ws.recv(), 60)
        return data if isinstance(data, bytes) else json.loads(data)

    async def call(self, cmd, **fields):
        """The reply (and the file's bytes after it), the events before it kept."""
        rid = self.next
        self.next += 1
        await self.ws.send(json.dumps(dict(fields, id=rid, cmd=cmd)))
        while True:
            message = await self.recv()
            if "event" in message:
                check(f"#/$defs/events/{message['event']}", message)
                self.events.append(message)
                continue
            self.assert_reply(rid, cmd, message)
            data = message.get("data")
            if data and data["encoding"] == "binary":
                payload = await self.recv()
                assert isinstance(payload, bytes) and len(payload) == data["size"], (len(payload), data)
                return message, payload
            return message, None

    async def until(self, wanted):
        """The next event for which wanted(event) holds; the others kept."""
        while True:
            message = await self.recv()
            assert "event" in message, message
            check(f"#/$defs/events/{message['event']}", message)
            if wanted(message):
                return message
            self.events.append(message)

    async def raw(self, text):
        """Sends a text as it is; the next reply (events kept)."""
        await self.ws.send(text)
        while True:
            message = await self.recv()
            if "event" in message:
                self.events.append(message)
                continue
            check("#/$defs/error" if not message["ok"] else "#/$defs/reply", message)
            if not message["ok"]:
                REACHED.add(message["error"]["code"])
            return message

    def take_events(self):
        events, self.events = self.events, []
        return events

    @staticmethod
    def assert_reply(rid, cmd, message):
        assert message["id"] == rid, message
        check(f"#/$defs/replies/{cmd}" if message["ok"] else "#/$defs/error", message)
        if not message["ok"]:
            REACHED.add(message["error"]["code"])


class Json(OneBridge):
    def run_page(self, body, **kwargs):
        async def main():
            await asyncio.to_thread(self.bridge.wait_free)
            ws = await connect(subprotocols=["folium.v1"], **kwargs)
            try:
                self.assertEqual(ws.subprotocol, "folium.v1")
                await body(Page(ws))
            finally:
                await ws.close()
        asyncio.run(main())

    def test_commands_and_replies(self):
        async def body(page):
            hello, _ = await page.call("hello")
            self.assertEqual(hello["consent"], "granted")  # no Origin: the user's own program
            devices, _ = await page.call("devices")
            self.assertEqual(devices["devices"][0]["name"], "Desk Camera")
            self.assertFalse(devices["devices"][0]["streaming"])  # the window holds no camera while hidden
            settings, _ = await page.call("settings.get")
            self.assertEqual(settings["settings"]["type"], "jpg")
            refused, _ = await page.call("capture")
            self.assertEqual(refused["error"]["code"], 201)
            opened, _ = await page.call("window.open")
            self.assertTrue(opened["window"]["shown"])
            await asyncio.to_thread(self.bridge.wait_state, 120, frame=1)
            devices, _ = await page.call("devices")
            self.assertTrue(devices["devices"][0]["streaming"])
            shot, payload = await page.call("capture")
            path = self.bridge.paths()[-1]
            with open(path, "rb") as f:
                self.assertEqual(payload, f.read())
            got, _ = await page.call("series.get", capture=shot["capture"]["id"], transfer="base64")
            self.assertEqual(base64.b64decode(got["data"]["base64"]), payload)
            second, _ = await page.call("capture", transfer="none")
            self.assertNotIn("data", second)
            first, last = shot["capture"]["id"], second["capture"]["id"]
            moved, _ = await page.call("series.move", capture=last, to=0)
            self.assertEqual(moved["order"], [last, first])
            gone, _ = await page.call("series.delete", captures=[first])
            self.assertEqual(gone["removed"], [first])
            self.assertFalse(os.path.exists(path))
            missing, _ = await page.call("series.get", capture=first)
            self.assertEqual(missing["error"]["code"], 400)
            listed, _ = await page.call("series.list")
            self.assertEqual([c["id"] for c in listed["captures"]], [last])
            self.assertEqual([e["event"] for e in page.events], ["window", "captured", "captured", "moved", "removed"])
            self.assertEqual(page.events[3], {"event": "moved", "capture": last, "from": 1, "to": 0})
            bad, _ = await page.call("series.move", capture=last, to=5)
            self.assertEqual(bad["error"]["code"], 103)
            await page.ws.send("open-optikaUI")
            self.assertEqual((await page.recv())["error"]["code"], 100)
            closed, _ = await page.call("window.close")
            self.assertFalse(closed["window"]["shown"])
        self.run_page(body)

class Consent(Json):
    """A site of the administrator's list is admitted without a prompt: it is asked
    before it may take or read pictures."""

    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(settings={"AllowedOrigins": "http://127.0.0.1:1"}).start()

    test_commands_and_replies = None

    def test_a_local_page_is_asked_and_refused(self):
        async def body(page):
            hello, _ = await page.call("hello")
            self.assertEqual(hello["consent"], "ask")
            rid = page.next
            page.next += 1
            await page.ws.send(json.dumps({"id": rid, "cmd": "series.list"}))
            prompt = await asyncio.to_thread(self.bridge.wait_prompt)
            self.assertEqual(prompt["origin"], "http://127.0.0.1:1")
            await asyncio.to_thread(self.bridge.ctl, "prompt forget")
            await asyncio.to_thread(self.bridge.ctl, "prompt refuse")
            reply = await page.recv()
            self.assertEqual((reply["id"], reply["error"]["code"]), (rid, 200))
            again, _ = await page.call("capture")
            self.assertEqual(again["error"]["code"], 200)
        self.run_page(body, origin="http://127.0.0.1:1")

    def test_a_site_not_allowed_is_refused(self):
        async def body():
            await asyncio.to_thread(self.bridge.wait_free)
            self.assertTrue(await refused(subprotocols=["folium.v1"], origin="https://elsewhere.example"))
        asyncio.run(body())


def code(reply):
    return None if reply["ok"] else reply["error"]["code"]


def ini(bridge):
    """The Settings group of the bridge's LastSetting.ini."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(os.path.join(bridge.bindir, "LastSetting.ini"), encoding="utf-8")
    return dict(parser["Settings"])


def png_colour_type(data):
    """The colour type of a PNG's header: 0 grey, 2 RGB, ..."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", data[:16]
    return data[25]


class Settings(Json):
    """settings.get and settings.set over three cameras: one that works, one another
    program holds, one that is unplugged as soon as it has given a few frames."""

    CAMERAS = ("Desk Camera:fps=5,res=1600x1200/640x480;Spare Camera:busy;"
               "Loose Camera:fps=10,res=640x480,vanish=15")

    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(camera=cls.CAMERAS).start()

    test_commands_and_replies = None

    def test_each_setting_is_kept_and_read_back(self):
        # (change, keys of LastSetting.ini it writes)
        rows = [
            ({"type": "png"}, {"FileFormat": "3"}),
            ({"enhance": True}, {"bTextEn": "1"}),
            ({"color": "bw"}, {"ColorMode": "2"}),
            ({"autoCapture": True}, {"bAutoCapture": "1"}),
            ({"watermark": {"enabled": True, "size": 30, "color": "#1a2b3c"}},
             {"bIsWater": "1", "WaterFont": "30", "WaterColorR": "26", "WaterColorG": "43", "WaterColorB": "60"}),
            ({"watermark": {"text": "样本 sample"}}, {}),
            ({"resolution": {"width": 640, "height": 480}}, {"DevName": "0", "XResolution": "640", "YResolution": "480"}),
            ({"autoCrop": False}, {}),
            ({"rotation": 270}, {}),
            ({"bookMode": True}, {"bBookMode": "1"}),
        ]

        async def body(page):
            hello, _ = await page.call("hello")
            self.assertTrue({"settings", "pdf", "book", "autoCapture"} <= set(hello["capabilities"]))
            await page.call("window.open")
            await asyncio.to_thread(self.bridge.wait_state, 120, frame=1)
            before, _ = await page.call("settings.get")
            expected = before["settings"]
            for change, keys in rows:
                with self.subTest(change=change):
                    reply, _ = await page.call("settings.set", **change)
                    for key, value in change.items():
                        expected[key] = dict(expected[key], **value) if key == "watermark" else value
                    self.assertEqual(reply["settings"], expected)
                    now, _ = await page.call("settings.get")
                    self.assertEqual(now["settings"], expected)
                    stored = ini(self.bridge)
                    self.assertEqual({k: stored.get(k) for k in keys}, keys)
            devices, _ = await page.call("devices")
            self.assertEqual(devices["streaming"], {"camera": 0, "width": 640, "height": 480})
            # Back as they were, for the tests after this one.
            back = dict(before["settings"])
            back.pop("camera")
            restored, _ = await page.call("settings.set", **back)
            self.assertEqual(restored["settings"], before["settings"])
            await page.call("window.close")
        self.run_page(body)

    def test_a_failed_change_changes_nothing(self):
        async def body(page):
            # Shown: a camera is tried at once (a hidden window takes it at its next show).
            await page.call("window.open")
            await asyncio.to_thread(self.bridge.wait_state, 120, frame=1)
            before, _ = await page.call("settings.get")
            for change, wanted in [({"camera": 5, "type": "bmp"}, 301),
                                   ({"resolution": {"width": 123, "height": 45}, "type": "bmp"}, 302),
                                   ({"camera": 1, "type": "bmp"}, 303),
                                   ({"type": "bmp", "typo": 1}, 103),
                                   ({"type": "gif"}, 103),
                                   ({}, 103)]:
                with self.subTest(change=change):
                    reply, _ = await page.call("settings.set", **change)
                    self.assertEqual(code(reply), wanted, reply)
                    now, _ = await page.call("settings.get")
                    self.assertEqual(now["settings"], before["settings"])
            busy = [e for e in page.take_events() if e["event"] == "camera"]
            self.assertEqual(busy, [{"event": "camera", "state": "busy", "camera": 1, "name": "Spare Camera"}])
            devices, _ = await page.call("devices")
            self.assertEqual(devices["streaming"]["camera"], 0)  # the picture before goes on
            self.assertEqual(devices["devices"][1]["name"], "Spare Camera")
            # Not while the person has the settings window open; nor a capture.
            await page.call("window.open")
            await asyncio.to_thread(self.bridge.ctl, "click settings")
            try:
                reply, _ = await page.call("settings.set", type="bmp")
                self.assertEqual(code(reply), 104)
                reply, _ = await page.call("capture")
                self.assertEqual(code(reply), 104)
            finally:
                await asyncio.to_thread(self.bridge.ctl, "click settings close")
            await page.call("window.close")
        self.run_page(body)

    def test_a_camera_chosen_while_hidden_is_tried_when_shown(self):
        async def body(page):
            reply, _ = await page.call("settings.set", camera=1)  # no stream to try it on
            self.assertIsNone(code(reply), reply)
            self.assertEqual(reply["settings"]["camera"], 1)
            page.take_events()
            await page.call("window.open")  # tried as the window shows, before the reply
            busy = [e for e in page.take_events() if e["event"] == "camera"]
            self.assertEqual(busy, [{"event": "camera", "state": "busy", "camera": 1, "name": "Spare Camera"}])
            reply, _ = await page.call("settings.set", camera=0, resolution={"width": 1600, "height": 1200})
            self.assertIsNone(code(reply), reply)
            devices, _ = await page.call("devices")
            self.assertEqual(devices["streaming"]["camera"], 0)
            await page.call("window.close")
        self.run_page(body)

    def test_captures_take_the_settings(self):
        async def body(page):
            await page.call("window.open")
            await asyncio.to_thread(self.bridge.wait_state, 120, frame=1)
            before, _ = await page.call("settings.get")
            reply, _ = await page.call("settings.set", type="png", color="gray", autoCrop=False,
                                       resolution={"width": 640, "height": 480}, rotation=90)
            self.assertIsNone(code(reply), reply)
            shot, payload = await page.call("capture")
            self.assertTrue(shot["ok"], shot)
            self.assertEqual(shot["data"]["type"], "image/png")
            self.assertTrue(shot["capture"]["name"].endswith(".png"))
            self.assertEqual((shot["capture"]["width"], shot["capture"]["height"]), (480, 640))  # turned
            self.assertEqual(png_colour_type(payload), 0)
            back = dict(before["settings"])
            back.pop("camera")
            await page.call("settings.set", **back)
            await page.call("series.clear")
            await page.call("window.close")
        self.run_page(body)

    def test_a_camera_unplugged_is_told(self):
        async def body(page):
            await page.call("window.open")
            reply, _ = await page.call("settings.set", camera=2)
            self.assertIsNone(code(reply), reply)
            gone = await page.until(lambda e: e["event"] == "camera")
            self.assertEqual(gone, {"event": "camera", "state": "disconnected", "camera": 2, "name": "Loose Camera"})
            devices, _ = await page.call("devices")
            self.assertIsNone(devices["streaming"])
            reply, _ = await page.call("capture")
            self.assertEqual(code(reply), 300)
            # Another camera: not the unplugged one back.
            reply, _ = await page.call("settings.set", camera=0, resolution={"width": 1600, "height": 1200})
            self.assertIsNone(code(reply), reply)
            devices, _ = await page.call("devices")
            self.assertEqual(devices["streaming"]["camera"], 0)
            self.assertEqual([e for e in page.take_events() if e["event"] == "camera"], [])
            await page.call("window.close")
        self.run_page(body)


class Book(Json):
    """Book mode: one still of an open book is two captures, left page first."""

    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(camera="Book Camera:scene=book,res=1600x1200,fps=5").start()

    test_commands_and_replies = None

    def test_an_open_book_is_two_captures_in_order(self):
        async def body(page):
            await page.call("settings.set", bookMode=True)
            await page.call("window.open")
            await asyncio.to_thread(self.bridge.wait_state, 120, frame=1)
            page.take_events()
            shot, payload = await page.call("capture")
            left, right = self.bridge.paths()
            self.assertEqual([c["name"] for c in shot["captures"]],
                             [os.path.basename(left), os.path.basename(right)])
            self.assertEqual(shot["capture"], shot["captures"][0])
            with open(left, "rb") as f:
                self.assertEqual(payload, f.read())
            captured = [e for e in page.take_events() if e["event"] == "captured"]
            self.assertEqual([e["capture"] for e in captured], shot["captures"])
            self.assertEqual([c["index"] for c in shot["captures"]], [0, 1])
            await page.call("window.close")
        self.run_page(body)


def pdf_pages(data):
    """The pages of a PDF, and its pictures' widths in page order (pdfimages)."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(data)
        f.flush()
        info = subprocess.run(["pdfinfo", f.name], capture_output=True, text=True, check=True).stdout
        listing = subprocess.run(["pdfimages", "-list", f.name], capture_output=True, text=True, check=True).stdout
    pages = int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))
    widths = [int(line.split()[3]) for line in listing.splitlines()[2:] if line.split()[2] == "image"]
    return pages, widths


class Series(Json):
    """The series as one PDF, the person's edits as events, and what fails on the way."""

    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(camera="Desk Camera:fps=5,res=1600x1200/640x480", env={"TMPDIR": "{root}/tmp"},
                            prepare=lambda b: os.makedirs(os.path.join(b.root, "tmp"))).start()

    test_commands_and_replies = None

    async def three_captures(self, page):
        """Captures at 640, 1600 and 1600 pixels wide, auto-crop off; their ids."""
        await page.call("window.open")
        await asyncio.to_thread(self.bridge.wait_state, 120, frame=1)
        ids = []
        for width, height in [(640, 480), (1600, 1200), (1600, 1200)]:
            reply, _ = await page.call("settings.set", autoCrop=False, resolution={"width": width, "height": height})
            self.assertIsNone(code(reply), reply)
            shot, _ = await page.call("capture", transfer="none")
            ids.append(shot["capture"]["id"])
        return ids

    def test_the_series_as_one_pdf(self):
        async def body(page):
            await page.call("series.clear")
            empty, _ = await page.call("series.pdf")
            self.assertEqual(code(empty), 403)
            first, second, third = await self.three_captures(page)
            page.take_events()
            reply, data = await page.call("series.pdf")
            progress = [e for e in page.take_events() if e["event"] == "progress"]
            self.assertTrue(progress, "no progress events")
            self.assertTrue(all(e["request"] == reply["id"] and e["stage"] == "write" for e in progress))
            fractions = [e["fraction"] for e in progress]
            self.assertEqual(fractions, sorted(fractions))
            self.assertEqual(fractions[-1], 1)
            self.assertEqual(reply["pdf"]["pages"], 3)
            self.assertEqual((reply["data"]["type"], reply["data"]["name"]), ("application/pdf", "document.pdf"))
            self.assertEqual(pdf_pages(data), (3, [640, 1600, 1600]))
            # A selection, in its own order, as Base64.
            reply, _ = await page.call("series.pdf", captures=[second, first], transfer="base64")
            self.assertEqual(pdf_pages(base64.b64decode(reply["data"]["base64"])), (2, [1600, 640]))
            reply, _ = await page.call("series.pdf", captures=[first, 99])
            self.assertEqual(code(reply), 400)
            # A file gone: left out and named; nothing left: empty.
            path = self.bridge.paths()[2]
            os.remove(path)
            reply, data = await page.call("series.pdf")
            self.assertEqual((reply["pdf"]["pages"], reply["pdf"]["skipped"]), (2, [third]))
            reply, _ = await page.call("series.pdf", captures=[third])
            self.assertEqual(code(reply), 403)
            reply, _ = await page.call("series.get", capture=third)
            self.assertEqual(code(reply), 401)
            # No temporary folder to make it in.
            tmp = os.path.join(self.bridge.root, "tmp")
            os.rmdir(tmp)
            try:
                reply, _ = await page.call("series.pdf")
                self.assertEqual(code(reply), 500)
                self.assertIn("temporary folder", reply["error"]["message"])
            finally:
                os.makedirs(tmp)
            await page.call("series.clear")
            await page.call("window.close")
        self.run_page(body)

    def test_a_searchable_pdf_and_a_cancelled_one(self):
        async def body(page):
            await page.call("series.clear")
            ids = await self.three_captures(page)
            page.take_events()
            reply, data = await page.call("series.pdf", captures=ids[1:2], ocr=True, color="gray")
            self.assertTrue(reply["pdf"]["textLayer"], reply)
            self.assertEqual(reply["pdf"]["missingLanguages"], [])
            stages = [e["stage"] for e in page.take_events() if e["event"] == "progress"]
            self.assertEqual(stages[0], "recognise")
            self.assertEqual(stages[-1], "write")
            self.assertEqual(pdf_pages(data)[0], 1)
            # Cancelled at its first progress.
            rid = page.next
            page.next += 2
            await page.ws.send(json.dumps({"id": rid, "cmd": "series.pdf", "ocr": True}))
            again = await page.raw(json.dumps({"id": rid + 2, "cmd": "series.pdf"}))
            self.assertEqual(code(again), 104)  # one PDF at a time
            await page.until(lambda e: e["event"] == "progress")
            await page.ws.send(json.dumps({"id": rid + 1, "cmd": "cancel", "request": rid}))
            answers = {}
            while len(answers) < 2:
                message = await page.recv()
                if "event" not in message:
                    answers[message["id"]] = message
            self.assertEqual(answers[rid + 1], {"id": rid + 1, "ok": True, "cancelled": True})
            Page.assert_reply(rid, "series.pdf", answers[rid])
            self.assertEqual(code(answers[rid]), 501)
            await page.call("series.clear")
            await page.call("window.close")
        self.run_page(body)

    def test_the_persons_edits_are_told_in_order(self):
        async def body(page):
            await page.call("series.clear")
            first, second, third = await self.three_captures(page)
            page.take_events()
            await asyncio.to_thread(self.bridge.ctl, f"series move {third} 0")  # a drop
            await asyncio.to_thread(self.bridge.ctl, "series delete 1")  # the card of `first`
            self.assertEqual(page.take_events(), [])  # nothing before the page reads
            removed = await page.until(lambda e: e["event"] == "removed")
            self.assertEqual([e for e in page.take_events() if e["event"] == "moved"] + [removed],
                             [{"event": "moved", "capture": third, "from": 2, "to": 0},
                              {"event": "removed", "captures": [first], "trashed": True}])
            # 重拍: the next still takes the card's place, the old file to the trash.
            await asyncio.to_thread(self.bridge.ctl, "series retake 0")
            shot, _ = await page.call("capture", transfer="none")
            events = [e for e in page.take_events() if e["event"] in ("removed", "captured")]
            self.assertEqual(events, [{"event": "removed", "captures": [third], "trashed": True},
                                      {"event": "captured", "capture": shot["capture"]}])
            self.assertEqual(shot["capture"]["index"], 0)
            listed, _ = await page.call("series.list")
            self.assertEqual([c["id"] for c in listed["captures"]], [shot["capture"]["id"], second])
            # A trash that cannot be made: the file and its capture stay.
            share = os.path.join(self.bridge.root, ".local", "share")
            os.makedirs(share, exist_ok=True)
            trash = os.path.join(share, "Trash")
            shutil.rmtree(trash, ignore_errors=True)
            open(trash, "w").close()
            try:
                reply, _ = await page.call("series.delete", captures=[second])
                self.assertEqual(code(reply), 402)
                listed, _ = await page.call("series.list")
                self.assertIn(second, [c["id"] for c in listed["captures"]])
            finally:
                os.remove(trash)
            await page.call("series.clear")
            await page.call("window.close")
        self.run_page(body)

    def test_requests_that_are_no_requests(self):
        async def body(page):
            for text, wanted in [("open-optikaUI", 100), ('{"cmd": "hello"}', 101), ('{"id": 1, "cmd": "nope"}', 102),
                                 ('{"id": 1, "cmd": "series.get"}', 103)]:
                with self.subTest(text=text):
                    self.assertEqual(code(await page.raw(text)), wanted)
            # A capture that cannot be written (its folder is a file now) is no capture.
            await page.call("window.open")
            await asyncio.to_thread(self.bridge.wait_state, 120, frame=1)
            shutil.rmtree(self.bridge.captures)
            open(self.bridge.captures, "w").close()
            try:
                reply, _ = await page.call("capture")
                self.assertEqual(code(reply), 304)
                listed, _ = await page.call("series.list")
                self.assertEqual(listed["captures"], [])
            finally:
                os.remove(self.bridge.captures)
                os.makedirs(self.bridge.captures)
            await page.call("window.close")
        self.run_page(body)


def tearDownModule():
    # A whole run (no test named on the command line) reaches every code of the schema.
    if len(sys.argv) == 1 and not REACHED >= CODES:
        raise AssertionError(f"error codes never reached: {sorted(CODES - REACHED)}")


if __name__ == "__main__":
    unittest.main()
