"""folium.v1 through the whole bridge: the subprotocol's answer, a table of commands and
their replies (validated against web/folium.v1.schema.json), a capture's file byte for
byte as binary and as Base64, events in order for a capture, a move and a delete, consent
asked for and refused, a capture refused while the window is hidden."""

import asyncio
import base64
import json
import os
import sys
import unittest

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import Bridge, OneBridge, SOURCE_DIR, connect  # noqa: E402

with open(os.path.join(SOURCE_DIR, "web", "folium.v1.schema.json")) as f:
    SCHEMA = json.load(f)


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

    @staticmethod
    def assert_reply(rid, cmd, message):
        assert message["id"] == rid, message
        check(f"#/$defs/replies/{cmd}" if message["ok"] else "#/$defs/error", message)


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
            self.assertTrue(devices["devices"][0]["streaming"])
            settings, _ = await page.call("settings.get")
            self.assertEqual(settings["settings"]["type"], "jpg")
            refused, _ = await page.call("capture")
            self.assertEqual(refused["error"]["code"], 201)
            opened, _ = await page.call("window.open")
            self.assertTrue(opened["window"]["shown"])
            await asyncio.to_thread(self.bridge.wait_state, 120, frame=1)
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




if __name__ == "__main__":
    unittest.main()
