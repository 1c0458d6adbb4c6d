"""Self-tests of the test server: the codec against known bytes, and a live
connection on loopback driven by a small client written here."""

import json
import shutil
import ssl
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from testserver import wire

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Seconds to wait for what only fails to come when something went wrong
# already (the server's start, an answer, an exit): sized for a slow
# loaded machine, never what decides a result.
FAILURE_WAIT = 90


class WireTest(unittest.TestCase):
    def test_func_x(self):
        p = wire.encode_payload([(b"func", b"x")])
        self.assertEqual(p, bytes.fromhex("66756e6300010000007800"))
        self.assertEqual(wire.encode_frame(p)[:5], bytes.fromhex("0b0b000000"))

    def test_round_trip_keeps_order_nuls_and_duplicates(self):
        pairs = [(b"user", b"a"), (b"", b"arg0"), (b"user", b"b\0c"), (b"func", b"f")]
        m = wire.parse_payload(wire.encode_payload(pairs))
        self.assertEqual(m.pairs, pairs)
        self.assertEqual(m.get("user"), b"a")
        self.assertEqual(m.args, [b"arg0"])

    def test_malformed(self):
        good = wire.encode_payload([(b"a", b"1"), (b"func", b"x")])
        for bad in (good[:-1], good + b"zz", good[:13] + b"\xff\xff\xff\xff" + good[17:],
                    good[:-1] + b"\x01"):
            with self.assertRaises(wire.WireError):
                wire.parse_payload(bad)
        for hdr in (b"\x0c\x0b\x00\x00\x00", wire.header(10), wire.header(536870911)):
            with self.assertRaises(wire.WireError):
                wire.decode_header(hdr)


class Client:
    """A bare client: enough to drive the server from Python."""

    def __init__(self, port=None, sock=None):
        self.s = sock or socket.create_connection(("127.0.0.1", port), timeout=FAILURE_WAIT)
        self.buf = bytearray()
        self.inflater = None
        self.deflater = None

    def send(self, func, pairs=()):
        data = wire.encode_frame(wire.build_message(func, pairs))
        if self.deflater:
            data = self.deflater.compress(data) + self.deflater.flush(zlib.Z_FULL_FLUSH)
        self.s.sendall(data)

    def recv(self):
        while True:
            if len(self.buf) >= 5:
                n = wire.decode_header(bytes(self.buf[:5]))
                if len(self.buf) >= 5 + n:
                    m = wire.parse_payload(bytes(self.buf[5:5 + n]))
                    del self.buf[:5 + n]
                    return m
            d = self.s.recv(65536)
            if not d:
                return None
            self.buf += self.inflater.decompress(d) if self.inflater else d


class LiveTest(unittest.TestCase):
    def start(self, script, extra=()):
        self.dir = tempfile.TemporaryDirectory()
        pf = os.path.join(self.dir.name, "port")
        self.tr = os.path.join(self.dir.name, "transcript")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "testserver", "run.py"), "--port-file", pf,
             "--transcript", self.tr, "--idle", "300", "--script-json", json.dumps(script)] + list(extra),
            stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + FAILURE_WAIT
        while not os.path.exists(pf) and self.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(pf) as f:
            return int(f.read())

    def tearDown(self):
        if os.environ.get("TS_DEBUG"):
            print(open(self.tr).read())
        self.proc.terminate()
        self.proc.wait(FAILURE_WAIT)
        self.dir.cleanup()

    def test_protocol_call_flush_and_compression(self):
        port = self.start({"calls": {"user-x": [
            {"send": "flush1", "vars": {"fseq": "100"}}, {"expect": "flush2"},
            {"compress": True}, {"expect": "compress2"},
            {"send": "client-Message", "vars": {"data": {"fill": "z", "count": 5000}}},
            {"expect": "client-Ack"}, {"release": True}]}})
        c = Client(port)
        c.send("protocol", [("client", "80")])
        c.send("user-x", [("", "arg")])
        m = c.recv()
        self.assertEqual(m.func, "protocol")
        self.assertEqual(m.get("server2"), b"41")
        m = c.recv()
        self.assertEqual((m.func, m.get("fseq")), ("flush1", b"100"))
        c.send("flush2", [("fseq", "100")])
        self.assertEqual(c.recv().func, "compress1")
        c.inflater = zlib.decompressobj(-15)
        c.send("compress2")
        c.deflater = zlib.compressobj(-1, zlib.DEFLATED, -15, 8)
        m = c.recv()
        self.assertEqual(m.get("data"), b"z" * 5000)
        c.send("client-Ack")
        self.assertEqual(c.recv().func, "release")
        c.send("release2")
        self.assertIsNone(c.recv())
        c.s.close()
        with open(self.tr) as f:
            log = f.read()
        self.assertIn("in client=80 func=protocol\n", log)
        self.assertIn("in =arg func=user-x\n", log)
        self.assertIn("in func=client-Ack\n", log)

    @unittest.skipUnless(shutil.which("openssl"), "needs openssl")
    def test_tls(self):
        work = tempfile.mkdtemp()
        key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "1", "-subj", "/CN=localhost"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = self.start({"calls": {"user-x": [{"release": True}]}},
                          ["--tls-cert", cert, "--tls-key", key])
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        c = Client(port)
        c.s = ctx.wrap_socket(c.s)
        c.send("user-x")
        self.assertEqual(c.recv().func, "protocol")
        self.assertEqual(c.recv().func, "release")
        c.s.close()
        shutil.rmtree(work)


class StdioTest(unittest.TestCase):
    def test_one_connection_on_standard_input_and_output(self):
        with tempfile.TemporaryDirectory() as d:
            tr = os.path.join(d, "transcript")
            mine, theirs = socket.socketpair()
            proc = subprocess.Popen(
                [sys.executable, os.path.join(ROOT, "testserver", "run.py"), "--stdio",
                 "--script", "release", "--transcript", tr],
                stdin=theirs, stdout=theirs)
            theirs.close()
            mine.settimeout(FAILURE_WAIT)
            c = Client(sock=mine)
            c.send("user-x", [("", "arg")])
            self.assertEqual(c.recv().func, "protocol")
            self.assertEqual(c.recv().func, "release")
            c.send("release2")
            self.assertIsNone(c.recv())
            mine.close()
            self.assertEqual(proc.wait(FAILURE_WAIT), 0)
            with open(tr) as f:
                self.assertIn("in =arg func=user-x\n", f.read())


if __name__ == "__main__":
    unittest.main()
