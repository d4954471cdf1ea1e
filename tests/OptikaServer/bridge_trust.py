"""Who may use the camera through the bridge: the site prompt, whose buttons the test
build presses, with the answers it remembers in the user's own settings and the pause
after a refusal; and programs of another account on this machine (played by a client
run as nobody), which are refused before a word is read, take no place from this
user's pages, cannot take the bridge's ports, and whose loopback pages are asked about."""

import asyncio
import configparser
import contextlib
import os
import socket
import subprocess
import sys
import time
import unittest

import websockets
import websockets.exceptions

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import CLIENT, HOLD_CONNECTIONS, UPGRADE, Bridge, OneBridge, as_nobody, connect  # noqa: E402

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
            ("https://yes.example", ["prompt allow"], True, "allowed"),
            ("https://no.example", ["prompt refuse"], False, "refused"),
            ("https://once.example", ["prompt forget", "prompt allow"], True, None),
            ("https://not-now.example", ["prompt forget", "prompt refuse"], False, None),
            ("https://closed.example", ["prompt close"], False, None),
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
                # The next connection from the site: answered from memory, asked again once
                # allowed, or after a refusal not asked again for a while, its subdomains neither.
                b.wait_free()
                if kept:
                    self.assertEqual(asyncio.run(accepted(connect(origin=origin))), kept == "allowed")
                    self.assertIsNone(b.prompt())
                elif allowed:
                    self.assertFalse(self.answer(origin, ["prompt forget", "prompt refuse"]))
                if not allowed or not kept:
                    for again in (origin, origin.replace("https://", "https://www.")):
                        self.assertFalse(asyncio.run(accepted(connect(origin=again))))
                        self.assertIsNone(b.prompt())
        self.assertIn("it is not asked about again for 10 min", b.stderr_text_all())
        with open(os.path.join(b.bindir, "LastSetting.ini")) as f:
            self.assertNotIn(".example", f.read())  # never the administrator's file

    def test_one_prompt_at_a_time(self):
        b = self.bridge
        b.wait_free()
        page = serve_page(8000)  # this user's own page server
        self.addCleanup(page.close)

        async def main():
            first = asyncio.ensure_future(connect(origin="https://first.example", open_timeout=60))
            await asyncio.to_thread(b.wait_prompt)
            # Another site meanwhile is refused at once; a page of this machine is not held up.
            self.assertFalse(await accepted(connect(origin="https://second.example")))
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
        origin = "https://nobody-there.example"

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

    def test_a_site_that_keeps_asking(self):
        """Refused once, a site and its subdomains get no further prompt; a new site meanwhile
        is asked at its first try."""
        b = self.bridge
        b.wait_free()
        self.assertFalse(self.answer("https://pest.example", ["prompt forget", "prompt refuse"]))
        for origin in ("https://pest.example", "https://a1.pest.example", "https://a2.pest.example:8443"):
            with self.subTest(origin=origin):
                self.assertFalse(asyncio.run(accepted(connect(origin=origin))))
                self.assertIsNone(b.prompt())
        self.assertTrue(self.answer("https://newcomer.example", ["prompt forget", "prompt allow"]))

    def test_prompt_closes_when_its_page_goes(self):
        b = self.bridge
        b.wait_free()
        origin = "https://gone.example"
        page = socket.create_connection(("127.0.0.1", 1234), 10)
        page.sendall(UPGRADE + f"Origin: {origin}\r\n\r\n".encode())
        self.assertEqual(b.wait_prompt()["origin"], origin)
        page.close()
        deadline = time.monotonic() + 30
        while b.prompt() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIsNone(b.prompt())
        self.assertIn("refused a connection from 127.0.0.1: the page left before the user answered",
                      b.stderr_text_all())
        self.assertNotIn(origin, sum(remembered(b), []))


def serve_page(port, host="127.0.0.1"):
    """A listening socket of this account: a page server on host:port."""
    page = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    page.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    page.bind((host, port))
    page.listen()
    return page


# Run as nobody: listens on argv[1]:argv[2] (a page server of that account), says so,
# and keeps the port until its input ends.
HOLD_PORT = r"""
import socket, sys
s = socket.socket(socket.AF_INET6 if ":" in sys.argv[1] else socket.AF_INET)
s.bind((sys.argv[1], int(sys.argv[2])))
s.listen()
print("listening", flush=True)
sys.stdin.read()
"""

# Run as nobody: tries to bind every address and port in argv[1:] (host:port), with and
# without SO_REUSEADDR, and prints the ones it got.
TAKE_PORTS = r"""
import socket, sys
got = []
for item in sys.argv[1:]:
    host, _, port = item.rpartition(":")
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    for reuse in (0, 1):
        s = socket.socket(family)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, reuse)
        if family == socket.AF_INET6 and host == "::":
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        try:
            s.bind((host.strip("[]"), int(port)))
            s.listen()
            got.append(item)
            break
        except OSError:
            pass
        finally:
            s.close()
print(" ".join(got))
"""

BRIDGE_PORTS = [1234, 1235, 1238, 1239, 1240, 2234, 2235, 2238]


class OtherAccounts(unittest.TestCase):
    def setUp(self):
        self.nobody = as_nobody()
        if not self.nobody:
            self.skipTest("running a program as nobody needs root and setpriv")

    def test_another_account_is_refused(self):
        nobody = self.nobody
        cases = [
            # account, host, port, origin, answered
            ("nobody", "127.0.0.1", "1234", None, "closed"),
            ("nobody", "127.0.0.1", "1234", "http://127.0.0.1:8000", "closed"),  # a page of this machine or not
            ("nobody", "::1", "2234", None, "closed"),
            ("nobody", "::1", "1234", None, "closed"),  # the other family's listener of a port too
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
            # Refused before their request was read: no console line of theirs at all.
            self.assertIn("refused at once: the peer belongs to another account (uid 65534)", b.stderr_text_all())
            self.assertEqual(sum(1 for line in b.console() if line.startswith("INFO: rejected connection")), 0)

    def test_idle_flood_of_another_account(self):
        """Another account's idle, slow and half-open connections take no place from this user's pages."""
        tries = 30
        # Idle ones, ones that send the first line of a request only, and plain TCP to the
        # TLS port that never start their handshake: 64 of each.
        connections = ["1234", "1234:GET / HTTP/1.1\r\nHost: x\r\n", "1235"] * 64
        with Bridge() as b, subprocess.Popen(self.nobody + ["/usr/bin/python3", "-c", HOLD_CONNECTIONS, "127.0.0.1"]
                                             + connections, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                             text=True) as flood:
            self.assertEqual(flood.stdout.readline().strip(), "open")

            async def pages():
                served = 0
                for _ in range(tries):
                    await asyncio.to_thread(b.wait_free)
                    try:
                        ws = await connect(open_timeout=10)
                    except REFUSALS:
                        continue
                    served += 1
                    await ws.close()
                return served
            served = asyncio.run(pages())
            flood.stdin.write("count\n")
            flood.stdin.flush()
            closed = int(flood.stdout.readline())
            flood.stdin.close()
        print(f"this user's tries served during the flood: {served} of {tries}; "
              f"the flood's connections closed by the bridge: {closed} of {3 * 64}", file=sys.stderr)
        self.assertEqual(served, tries)
        self.assertEqual(closed, 3 * 64)

    def test_loopback_page_of_another_account_is_asked_about(self):
        b_page = serve_page(9998)  # this user's own
        self.addCleanup(b_page.close)
        with contextlib.ExitStack() as stack, Bridge() as b:
            for host, port in (("127.0.0.1", "9999"), ("::1", "9997")):
                holder = stack.enter_context(subprocess.Popen(
                    self.nobody + ["/usr/bin/python3", "-c", HOLD_PORT, host, port], stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, text=True))
                self.assertEqual(holder.stdout.readline().strip(), "listening")
                stack.callback(holder.stdin.close)
            cases = [
                # origin, asked (else accepted)
                ("http://127.0.0.1:9998", False),
                ("http://localhost:9998", False),
                ("http://127.0.0.1:9999", True),  # nobody's page server
                ("http://localhost:9999", True),
                ("http://localhost:9997", True),  # nobody's, on ::1 only: the browser may go there
                ("http://127.0.0.1:9996", True),  # nobody serves it now
            ]
            for origin, asked in cases:
                with self.subTest(origin=origin):
                    b.wait_free()

                    async def attempt():
                        task = asyncio.ensure_future(connect(origin=origin, open_timeout=60))
                        prompt = None
                        while not task.done():
                            prompt = await asyncio.to_thread(b.prompt)
                            if prompt:
                                break
                            await asyncio.wait([task], timeout=0.05)
                        if prompt:
                            await asyncio.to_thread(b.ctl, "prompt refuse")
                        return prompt, await accepted(task)
                    prompt, ok = asyncio.run(attempt())
                    if asked:
                        # Asked each time: whoever holds the port may change, so no "记住".
                        self.assertEqual(prompt, {"origin": origin, "remember": 0})
                        self.assertFalse(ok)
                    else:
                        self.assertIsNone(prompt)
                        self.assertTrue(ok)
            self.assertEqual(remembered(b), ([], []))

    def test_ports_cannot_be_taken_by_another_account(self):
        targets = []
        for port in BRIDGE_PORTS:
            targets += [f"127.0.0.1:{port}", f"[::1]:{port}", f"0.0.0.0:{port}", f"[::]:{port}"]
        take = self.nobody + ["/usr/bin/python3", "-c", TAKE_PORTS] + targets
        control = subprocess.run(take, capture_output=True, text=True, timeout=60).stdout.split()
        self.assertEqual(len(control), len(targets), "the ports should be free before the bridge starts")
        with Bridge():
            got = subprocess.run(take, capture_output=True, text=True, timeout=60).stdout.split()
        self.assertEqual(got, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
