#!/usr/bin/python3
"""A stand-in for OptikaServer's WebSocket side, for the page's browser tests.

It speaks the bridge's protocol exactly: "open-optikaUI" (any message that starts with
it) is answered, after a short pause standing for the user's captures and the upload
click, by one text message "open-optikaUI:" N ":" Base64 ":" per file; "stop-server"
closes the connection and ends the program. It holds one client at a time and refuses
a further one, or a denied or not allowed origin, the way the bridge does: no answer to
the handshake, the connection closed. A request that is not a WebSocket upgrade gets an
HTTP error answer.

The first line on standard output is "PORT <n>"; then one JSON object per line for
every event, which the tests read.
"""

import argparse
import asyncio
import base64
import json
import ssl
import sys

import websockets
from websockets.legacy.server import WebSocketServerProtocol

OPEN = "open-optikaUI"
STOP = "stop-server"


def emit(event, **fields):
    print(json.dumps({"event": event, **fields}), flush=True)


class Bridge:
    def __init__(self, args):
        self.args = args
        self.client = None
        self.allowed = [o.strip() for o in args.allowed_origins.split(",") if o.strip()]
        self.stopped = asyncio.Event()
        self.held = False

    def refusal(self, headers):
        """Why a handshake is refused, or None to accept it."""
        if self.client is not None:
            return "busy"
        origin = headers.get("Origin")
        if self.args.denied_origin and origin == self.args.denied_origin:
            return "denied-origin"
        if self.allowed and origin not in self.allowed:
            return "origin-not-allowed"
        return None

    def upload_messages(self):
        files = self.args.files
        header = f"{OPEN}:{len(files)}:"
        for path in files:
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                data = b""  # the bridge sends an unreadable file as empty Base64
            yield header + base64.b64encode(data).decode("ascii") + ":"

    async def upload(self, ws):
        await asyncio.sleep(self.args.upload_delay)
        sent = 0
        for message in self.upload_messages():
            if self.args.drop_after is not None and sent >= self.args.drop_after:
                emit("dropped", sent=sent)
                ws.transport.abort()
                return
            if sent and sent == self.args.hold_after and not self.held:
                self.held = True
                emit("held", sent=sent)
                # Until the test says "release" (or closes standard input).
                await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)
            if sent and self.args.interval:
                await asyncio.sleep(self.args.interval)
            await ws.send(message)
            sent += 1
        emit("uploaded", count=sent)

    async def serve(self, ws):
        emit("connected", origin=ws.request_headers.get("Origin"))
        uploads = set()
        try:
            async for message in ws:
                text = message if isinstance(message, str) else message.decode("utf-8", "replace")
                emit("message", text=text)
                if text.startswith(OPEN) and self.args.files:
                    task = asyncio.ensure_future(self.upload(ws))
                    uploads.add(task)
                    task.add_done_callback(uploads.discard)
                elif text.startswith(STOP):
                    emit("stopped")
                    ws.transport.close()
                    self.stopped.set()
                    return
        except websockets.ConnectionClosed:
            pass
        finally:
            for task in uploads:
                task.cancel()
            emit("closed")


def protocol_class(bridge):
    class Protocol(WebSocketServerProtocol):
        async def process_request(self, path, headers):
            if "websocket" not in headers.get("Upgrade", "").lower():
                return None  # the library answers a plain request with an HTTP error
            reason = bridge.refusal(headers)
            if reason is not None:
                emit("refused", reason=reason, origin=headers.get("Origin"))
                self.transport.close()
                raise ConnectionAbortedError(reason)
            bridge.client = self
            return None

        def connection_lost(self, exc):
            if bridge.client is self:
                bridge.client = None
            super().connection_lost(exc)

    return Protocol


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--files", nargs="*", default=[], help="sent on every open, in order")
    parser.add_argument("--upload-delay", type=float, default=0.2)
    parser.add_argument("--interval", type=float, default=0.0, help="pause between upload messages")
    parser.add_argument("--denied-origin", default="")
    parser.add_argument("--allowed-origins", default="", help="comma-separated; empty admits all")
    parser.add_argument("--drop-after", type=int, default=None,
                        help="cut the connection after this many upload messages")
    parser.add_argument("--hold-after", type=int, default=None,
                        help="in the first upload, wait after this many messages for a line on standard input")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()

    tls = None
    if args.tls_cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls_cert, args.tls_key)

    bridge = Bridge(args)
    async with websockets.serve(bridge.serve, args.host, args.port, ssl=tls,
                                create_protocol=protocol_class(bridge),
                                max_size=64 * 1024, compression=None) as server:
        port = server.sockets[0].getsockname()[1]
        print(f"PORT {port}", flush=True)
        await bridge.stopped.wait()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(asyncio.run(main()))
    except KeyboardInterrupt:
        sys.exit(0)
