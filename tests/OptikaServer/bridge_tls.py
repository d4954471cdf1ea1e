"""The TLS listeners of the shipped binary, with Python's ssl module and openssl s_client."""

import asyncio
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from bridge import Bridge, client_tls, connect  # noqa: E402


def handshake(host, port, context, server_hostname="localhost"):
    """The server's certificate (DER) and the protocol, after a complete handshake and one read."""
    with socket.create_connection((host, port), 5) as raw:
        with context.wrap_socket(raw, server_hostname=server_hostname) as tls:
            return tls.getpeercert(binary_form=True), tls.version()


def pem_to_der(path):
    with open(path) as f:
        return ssl.PEM_cert_to_DER_cert(f.read())


class Tls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(program="OptikaServer").start()
        cls.root = os.path.join(cls.bridge.workdir, "root.pem")

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()

    def wss(self, host, port, context):
        async def main():
            ws = await connect(host, port, ssl=context, retry=5, server_hostname="localhost")
            await ws.send("over tls")
            await ws.close()
        asyncio.run(main())
        self.bridge.wait_line(r"^listener_on_message ::over tls$")

    def test_listeners_show_the_generated_certificate(self):
        certificate = pem_to_der(os.path.join(self.bridge.workdir, "test-certificate.crt"))
        for host, port in [("127.0.0.1", 1235), ("::1", 2235)]:
            with self.subTest(port=port):
                context = client_tls(cafile=self.root)  # verifies chain and host name
                der, _ = handshake(host, port, context)
                self.assertEqual(der, certificate)
                der, _ = handshake(host, port, context, server_hostname=host)  # IP names too
                self.assertEqual(der, certificate)
                self.wss(host, port, context)

    def test_openssl_s_client_verifies_1235(self):
        result = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:1235", "-CAfile", self.root,
                                 "-verify_return_error", "-verify_hostname", "localhost"],
                                input=b"", capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Verify return code: 0 (ok)", result.stdout)

    def test_protocol_versions(self):
        v = ssl.TLSVersion
        cases = [
            # port, client minimum, client maximum, accepted
            (1240, v.TLSv1_2, v.TLSv1_2, True),
            (1240, None, None, True),  # a default client settles on 1.2
            (1240, v.TLSv1_3, v.TLSv1_3, False),
            (1235, v.TLSv1_3, v.TLSv1_3, True),
            (1238, None, None, False),  # TLS 1.1 only: refused by the system's OpenSSL
        ]
        for port, minimum, maximum, accepted in cases:
            with self.subTest(port=port, minimum=minimum, maximum=maximum):
                context = client_tls(cafile=self.root, minimum=minimum, maximum=maximum)
                if accepted:
                    _, version = handshake("127.0.0.1", port, context)
                    if port == 1240:
                        self.assertEqual(version, "TLSv1.2")
                else:
                    with self.assertRaises((ssl.SSLError, ConnectionError)):
                        handshake("127.0.0.1", port, context)
        for host, port in [("127.0.0.1", 1238), ("::1", 2238)]:
            with socket.create_connection((host, port), 2):
                pass  # the TLS 1.1 listeners listen all the same

    def test_tls12_suites_are_forward_secret_aead_only(self):
        cases = [
            ("AES128-SHA", False),  # no forward secrecy
            ("AES256-GCM-SHA384", False),
            ("ECDHE-RSA-AES128-SHA", False),  # CBC
            ("ECDHE-RSA-AES128-GCM-SHA256", True),
            ("ECDHE-RSA-CHACHA20-POLY1305", True),
        ]
        for port in (1240, 1235):
            for cipher, accepted in cases:
                with self.subTest(port=port, cipher=cipher):
                    result = subprocess.run(["openssl", "s_client", "-connect", f"127.0.0.1:{port}", "-tls1_2",
                                             "-cipher", cipher, "-CAfile", self.root],
                                            input=b"", capture_output=True, timeout=30)
                    self.assertEqual(result.returncode == 0, accepted, result.stdout[-500:] + result.stderr[-500:])

    def test_the_other_familys_loopback_speaks_the_same(self):
        """Each port is also held on the other family's loopback ("localhost" may be either), alike."""
        v = ssl.TLSVersion
        certificate = pem_to_der(os.path.join(self.bridge.workdir, "test-certificate.crt"))
        client = os.path.join(self.bridge.workdir, "client.pem")
        cases = [
            # host, port, client options, accepted
            ("::1", 1235, {}, True),
            ("127.0.0.1", 2235, {}, True),
            ("::1", 1240, {"minimum": v.TLSv1_3}, False),
            ("::1", 1240, {}, True),
            ("::1", 1238, {}, False),
            ("127.0.0.1", 2238, {}, False),
            ("::1", 1239, {}, False),
            ("::1", 1239, {"certfile": client}, True),
        ]
        for host, port, options, accepted in cases:
            with self.subTest(host=host, port=port, options=options):
                context = client_tls(cafile=self.root, **options)
                if not accepted and port == 1239:
                    async def main():
                        ws = await connect(host, port, ssl=context, server_hostname="localhost")
                        await ws.close()
                    with self.assertRaises(Exception):  # TLS 1.3 reports the refusal at the first read
                        asyncio.run(main())
                    continue
                if not accepted:
                    with self.assertRaises((ssl.SSLError, ConnectionError)):
                        handshake(host, port, context)
                    continue
                der, version = handshake(host, port, context)
                if port != 1239:
                    self.assertEqual(der, certificate)
                if port == 1240:
                    self.assertEqual(version, "TLSv1.2")
                self.wss(host, port, context)

    def test_1240_serves_websocket(self):
        self.wss("127.0.0.1", 1240, client_tls(cafile=self.root))

    def test_1239_requires_a_client_certificate_of_our_ca(self):
        stranger = self.stranger_certificate()
        cases = [
            ("no certificate", None, False),
            ("certificate of another CA", stranger, False),
            ("certificate of our CA", os.path.join(self.bridge.workdir, "client.pem"), True),
        ]
        for name, certfile, accepted in cases:
            with self.subTest(name):
                context = client_tls(cafile=self.root, certfile=certfile)
                if accepted:
                    self.wss("127.0.0.1", 1239, context)
                else:
                    async def main():
                        ws = await connect("127.0.0.1", 1239, ssl=context, server_hostname="localhost")
                        await ws.close()
                    # TLS 1.3 reports the refusal after the client's part of the handshake.
                    with self.assertRaises(Exception):
                        asyncio.run(main())

    def stranger_certificate(self):
        folder = tempfile.mkdtemp(prefix="stranger-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "stranger.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=stranger", "-keyout", path + ".key", "-out", path], check=True, capture_output=True)
        with open(path, "a") as out, open(path + ".key") as key:
            out.write(key.read())
        return path


if __name__ == "__main__":
    unittest.main(verbosity=2)
