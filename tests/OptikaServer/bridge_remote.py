"""Peers on another machine, played by a client in a second network namespace joined to
the test's by a veth pair, against a bridge that listens on every address
(ListenAddress=0.0.0.0): they get the administrator's lists only (or the prompt, where
the administrator asks for it), never the user's remembered answers, and few places
per address, which never take this user's own."""

import asyncio
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import CLIENT, HOLD_CONNECTIONS, Bridge, connect  # noqa: E402
from netns import RemotePeer  # noqa: E402

ALLOWED_BY_USER = "https://remembered.example"
ADMIN_SITE = "https://admin-listed.example"

ACCEPTED = "HTTP/1.1 101 Switching Protocols"


class RemotePeers(unittest.TestCase):
    def setUp(self):
        self.peer = RemotePeer.create()
        if not self.peer:
            self.skipTest("no second network namespace here (needs root, unshare, nsenter and ip)")
        self.addCleanup(self.peer.close)

    def attempt(self, origin):
        out = self.peer.run(["/usr/bin/python3", "-c", CLIENT, RemotePeer.HOST, "1234"] + ([origin] if origin else []),
                            capture_output=True, text=True, timeout=90)
        return out.stdout.strip() or out.stderr.strip()

    def test_the_administrators_lists_only(self):
        settings = {"ListenAddress": "0.0.0.0", "AllowedOrigins": None}
        cases = [
            # administrator's AllowedOrigins, origin, answered
            (None, ALLOWED_BY_USER, "closed"),  # the user's remembered answer is not for other machines
            (None, "https://unknown.example", "closed"),  # and nobody is asked
            (None, None, "closed"),
            (None, "http://localhost:8000", "closed"),
            (ADMIN_SITE, ADMIN_SITE, ACCEPTED),
            (ADMIN_SITE, ALLOWED_BY_USER, "closed"),
        ]
        for admin, origin, answered in cases:
            with self.subTest(admin=admin, origin=origin):
                with Bridge(settings=dict(settings, AllowedOrigins=admin),
                            user_settings={"AllowedOrigins": ALLOWED_BY_USER}) as b:
                    self.assertEqual(self.attempt(origin), answered)
                    self.assertIsNone(b.prompt())
                    # This user's own browser still has its remembered answer.
                    if not admin:
                        self.assertTrue(asyncio.run(_accepted(ALLOWED_BY_USER)))

    def test_the_administrator_may_have_the_user_asked(self):
        with Bridge(settings={"ListenAddress": "0.0.0.0", "AskForRemotePages": "true"},
                    user_settings={"AllowedOrigins": ALLOWED_BY_USER}) as b:
            for origin in (ALLOWED_BY_USER, "https://unknown.example"):
                with self.subTest(origin=origin):
                    client = self.peer.popen(["/usr/bin/python3", "-c", CLIENT, RemotePeer.HOST, "1234", origin],
                                             stdout=subprocess.PIPE, text=True)
                    try:
                        # Asked each time, and the answer is not kept: no "记住".
                        self.assertEqual(b.wait_prompt(), {"origin": origin, "remember": 0})
                        b.ctl("prompt allow")
                        self.assertEqual(client.stdout.readline().strip(), ACCEPTED)
                    finally:
                        client.wait(60)
                    b.wait_free()

    def test_few_places_per_address_and_none_of_this_users(self):
        with Bridge(settings={"ListenAddress": "0.0.0.0"}) as b, self.peer.popen(
                ["/usr/bin/python3", "-c", HOLD_CONNECTIONS, RemotePeer.HOST] + ["1234"] * 12, stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, text=True) as idle:
            self.assertEqual(idle.stdout.readline().strip(), "open")
            refusal = "refused at once: 4 connections from this address waiting for their upgrade already"
            deadline = time.monotonic() + 60
            while refusal not in b.stderr_text_all() and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertIn(refusal, b.stderr_text_all())
            def closed():
                idle.stdin.write("count\n")
                idle.stdin.flush()
                return int(idle.stdout.readline())

            # The line comes with the first refusal; the others follow as the loop gets to them.
            deadline = time.monotonic() + 60
            while closed() < 12 - 4 and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(closed(), 12 - 4)  # four may wait for their upgrade
            # This user's pages meanwhile.
            self.assertTrue(asyncio.run(_accepted(None)))
            idle.stdin.close()


async def _accepted(origin):
    kwargs = {"origin": origin} if origin else {}
    try:
        ws = await connect(**kwargs)
    except Exception:
        return False
    await ws.close()
    return True


if __name__ == "__main__":
    unittest.main(verbosity=2)
