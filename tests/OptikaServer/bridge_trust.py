"""Who may use the camera through the bridge: the site prompt, whose buttons the test
build presses, with the answers it remembers in the user's own settings; and programs
of another account on this machine, which are refused."""

import asyncio
import configparser
import os
import subprocess
import sys
import time
import unittest

import websockets
import websockets.exceptions

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import Bridge, OneBridge, as_nobody, connect  # noqa: E402

REFUSALS = (websockets.exceptions.InvalidHandshake, websockets.exceptions.InvalidMessage, EOFError, ConnectionError)


def remembered(bridge):
    """The user's remembered answers: (allowed, refused) origin lists of the user's file."""
    if not os.path.exists(bridge.user_file):
        return [], []
    ini = configparser.ConfigParser()
    ini.read(bridge.user_file)

    def origins(key):
        value = ini.get("Bridge", key, fallback="").strip('"')
        return [item.strip() for item in value.split(",") if item.strip()]
    return origins("AllowedOrigins"), origins("RefusedOrigins")


async def accepted(attempt):
    try:
        ws = await attempt
    except REFUSALS:
        return False
    await ws.close()
    return True


class Prompt(OneBridge):
    def answer(self, origin, buttons):
        """Connects from `origin`, waits for the prompt, presses `buttons`; accepted or not."""
        b = self.bridge

        async def main():
            attempt = asyncio.ensure_future(connect(origin=origin, open_timeout=60))
            prompt = await asyncio.to_thread(b.wait_prompt)
            self.assertEqual(prompt, {"origin": origin, "remember": 1})  # "记住" is checked at first
            for button in buttons:
                await asyncio.to_thread(b.ctl, button)
            return await accepted(attempt)
        b.wait_free()
        return asyncio.run(main())

    def test_answers(self):
        b = self.bridge
        cases = [
            # origin, buttons, accepted, then remembered as
            ("https://yes.example.com", ["prompt allow"], True, "allowed"),
            ("https://no.example.com", ["prompt refuse"], False, "refused"),
            ("https://once.example.com", ["prompt forget", "prompt allow"], True, None),
            ("https://not-now.example.com", ["prompt forget", "prompt refuse"], False, None),
            ("https://closed.example.com", ["prompt close"], False, None),
        ]
        for origin, buttons, allowed, kept in cases:
            with self.subTest(origin=origin, buttons=buttons):
                start = len(b.lines)
                self.assertEqual(self.answer(origin, buttons), allowed)
                self.assertIsNone(b.prompt())
                if not allowed:
                    b.wait_line(r"^INFO: rejected connection from 127\.0\.0\.1, with Host: 127\.0\.0\.1:1234 and "
                                r"Origin: " + origin.replace(".", r"\.") + "$", 30, start)
                allowed_list, refused_list = remembered(b)
                self.assertEqual(origin in allowed_list, kept == "allowed")
                self.assertEqual(origin in refused_list, kept == "refused")
                # The next connection from the site: answered from memory, or asked again.
                b.wait_free()
                if kept:
                    self.assertEqual(asyncio.run(accepted(connect(origin=origin))), kept == "allowed")
                    self.assertIsNone(b.prompt())
                else:
                    self.assertFalse(self.answer(origin, ["prompt forget", "prompt refuse"]))
        with open(os.path.join(b.bindir, "LastSetting.ini")) as f:
            self.assertNotIn("example.com", f.read())  # never the administrator's file

    def test_one_prompt_at_a_time(self):
        b = self.bridge
        b.wait_free()

        async def main():
            first = asyncio.ensure_future(connect(origin="https://first.example.com", open_timeout=60))
            await asyncio.to_thread(b.wait_prompt)
            # Another site meanwhile is refused at once; a page of this machine is not held up.
            self.assertFalse(await accepted(connect(origin="https://second.example.com")))
            self.assertTrue(await accepted(connect(origin="http://127.0.0.1:8000")))
            await asyncio.to_thread(b.wait_free)
            await asyncio.to_thread(b.ctl, "prompt forget")
            await asyncio.to_thread(b.ctl, "prompt allow")
            return await accepted(first)
        self.assertTrue(asyncio.run(main()))
        self.assertIn("refused a connection from 127.0.0.1: the user is being asked about another site",
                      b.stderr_text_all())

    def test_no_answer_is_a_refusal(self):
        b = self.bridge
        b.wait_free()
        origin = "https://nobody-there.example.com"

        async def main():
            attempt = asyncio.ensure_future(connect(origin=origin, open_timeout=120))
            await asyncio.to_thread(b.wait_prompt)
            asked = time.monotonic()
            result = await accepted(attempt)
            return result, time.monotonic() - asked
        result, waited = asyncio.run(main())
        self.assertFalse(result)
        self.assertGreater(waited, 20)  # the prompt's time limit, not an error at once
        self.assertIsNone(b.prompt())
        self.assertNotIn(origin, sum(remembered(b), []))  # no answer is not remembered
        self.assertIn("refused a connection from 127.0.0.1: the user did not allow this site", b.stderr_text_all())


# Connects as the account it runs under to the bridge at argv[1]:argv[2], with the Origin
# argv[3] if given, and prints the status line of the answer, or "closed".
CLIENT = r"""
import socket, sys
host, port = sys.argv[1], int(sys.argv[2])
origin = sys.argv[3] if len(sys.argv) > 3 else None
lines = ["GET / HTTP/1.1", "Host: localhost", "Upgrade: websocket", "Connection: Upgrade",
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"]
if origin:
    lines.append("Origin: " + origin)
s = socket.create_connection((host, port), 10)
s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
data = b""
while b"\r\n" not in data:
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
print(data.split(b"\r\n")[0].decode() if data else "closed")
"""


class OtherAccounts(unittest.TestCase):
    def test_another_account_is_refused(self):
        nobody = as_nobody()
        if not nobody:
            self.skipTest("running a program as nobody needs root and setpriv")
        cases = [
            # account, host, port, origin, answered
            ("nobody", "127.0.0.1", "1234", None, "closed"),
            ("nobody", "127.0.0.1", "1234", "http://127.0.0.1:8000", "closed"),  # a page of this machine or not
            ("nobody", "::1", "2234", None, "closed"),
            ("this one", "127.0.0.1", "1234", None, "HTTP/1.1 101 Switching Protocols"),
        ]
        with Bridge() as b:
            for account, host, port, origin, answered in cases:
                with self.subTest(account=account, host=host, origin=origin):
                    b.wait_free()
                    prefix = nobody if account == "nobody" else []
                    command = prefix + ["/usr/bin/python3", "-c", CLIENT, host, port] + ([origin] if origin else [])
                    out = subprocess.run(command, capture_output=True, text=True, timeout=60)
                    self.assertEqual(out.stdout.strip(), answered, out.stderr)
            self.assertIn("the peer belongs to another account", b.stderr_text_all())
            self.assertEqual(sum(1 for line in b.console() if line.startswith("INFO: rejected connection")), 3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
