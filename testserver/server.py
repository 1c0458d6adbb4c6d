"""The Varnel test server: a small stand-in for a Vorn server that speaks
the RPC frame format on 127.0.0.1.

    python3 testserver/run.py [--port-file FILE] [--transcript FILE]
                              [--script NAME | --script-json TEXT |
                               --script-file PATH]
                              [--idle SECONDS] [--tls-cert PEM --tls-key PEM]
                              [--data DIR [--seed FILE] [--unicode]
                               [--server-id ID] [--tls]]
                              [--stdio]

With --data the server keeps a depot (users, workspaces, files,
changelists; see depot.py) in that folder and answers the commands of
handlers/; --seed fills a new data folder; --tls serves TLS with a key and
certificate generated into the data folder on first use.  It listens on a
free port, prints "PORT <n>" on standard output and writes
the number to --port-file (written whole, then renamed into place), serves
each connection in its own thread, and exits by itself once no connection
has been open for --idle seconds (default 60), or on SIGTERM/SIGINT.

With --stdio it serves one connection on its standard input and output
instead (as the command of an "rsh:" or "jsh:" port) and exits when that
connection ends; nothing else is written to standard output.
"""

import argparse
import json
import os
import subprocess
import select
import signal
import socket
import ssl
import sys
import threading
import time

from .depot import Depot
from .handlers.script import Script
from .session import Session
from .transcript import Transcript


class Server:
    def __init__(self, script, transcript, idle, read_timeout, tls=None, depot=None):
        self.script = script
        self.depot = depot
        self.transcript = transcript
        self.idle = idle
        self.read_timeout = read_timeout
        self.state = {}
        self.tls = tls
        self.lock = threading.Lock()
        self.active = 0
        self.last_activity = time.monotonic()
        self.next_id = 0
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]

    def _serve(self, conn):
        with self.lock:
            self.next_id += 1
            conn_id = self.next_id
        try:
            if self.tls is not None:
                conn.settimeout(self.read_timeout)
                conn = self.tls.wrap_socket(conn, server_side=True)
            Session(conn, self, conn_id).run()
        except Exception as e:  # a broken connection must not end the server
            self.transcript.error("session: %r" % (e,))
            try:
                conn.close()
            except OSError:
                pass
        finally:
            with self.lock:
                self.active -= 1
                self.last_activity = time.monotonic()

    def serve_forever(self, stop):
        while not stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                with self.lock:
                    quiet = self.active == 0 and time.monotonic() - self.last_activity > self.idle
                if quiet:
                    self.transcript.event("idle-exit")
                    return
                continue
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                self.active += 1
                self.last_activity = time.monotonic()
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()


def make_credentials(folder):
    """A self-signed key and certificate in `folder` (made once; the key is
    owner-only from the start)."""
    key = os.path.join(folder, "tls-key.pem")
    cert = os.path.join(folder, "tls-cert.pem")
    if not (os.path.exists(key) and os.path.exists(cert)):
        old = os.umask(0o077)
        try:
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                            "-sha256", "-days", "365", "-subj", "/CN=vorn-test-server",
                            "-keyout", key, "-out", cert],
                           check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.umask(old)
    return cert, key
class StdioSocket:
    """Standard input and output as one connection: a socket pair on both
    descriptors ("rsh:" ports) or two pipes ("jsh:" ports)."""

    def __init__(self, rfd=0, wfd=1):
        self.rfd = rfd
        self.wfd = wfd
        self.timeout = None
        os.set_blocking(rfd, True)
        os.set_blocking(wfd, True)

    def settimeout(self, seconds):
        self.timeout = seconds

    def recv(self, n):
        ready, _, _ = select.select([self.rfd], [], [], self.timeout)
        if not ready:
            raise socket.timeout("timed out")
        try:
            return os.read(self.rfd, n)
        except ConnectionResetError:
            return b""

    def sendall(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.wfd, view):]

    def shutdown(self, how):
        pass

    def close(self):
        pass


class StdioServer:
    """What a session needs of its server, for the one --stdio connection."""

    def __init__(self, script, transcript, read_timeout, depot=None):
        self.script = script
        self.transcript = transcript
        self.read_timeout = read_timeout
        self.state = {}
        self.depot = depot
        self.port = 0

    def serve(self):
        try:
            Session(StdioSocket(), self, 1).run()
        except Exception as e:  # the partner went away; nothing more to do
            self.transcript.error("session: %r" % (e,))


def write_port_file(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Varnel test server")
    ap.add_argument("--port-file")
    ap.add_argument("--transcript")
    ap.add_argument("--script")
    ap.add_argument("--script-json")
    ap.add_argument("--script-file")
    ap.add_argument("--idle", type=float, default=60.0)
    ap.add_argument("--read-timeout", type=float, default=300.0)
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    ap.add_argument("--data")
    ap.add_argument("--seed")
    ap.add_argument("--unicode", action="store_true")
    ap.add_argument("--server-id")
    ap.add_argument("--tls", action="store_true")
    ap.add_argument("--stdio", action="store_true")
    a = ap.parse_args(argv)

    depot = None
    if a.data:
        seed = None
        if a.seed:
            with open(a.seed, encoding="utf-8") as f:
                seed = json.load(f)
        depot = Depot(a.data, seed)
        if a.unicode:
            depot.state["unicode"] = True
        if a.server_id:
            depot.state["server_id"] = a.server_id
        if a.unicode or a.server_id:
            depot.save()
        if a.tls and not a.tls_cert:
            a.tls_cert, a.tls_key = make_credentials(a.data)

    script = Script.load(name=a.script, text=a.script_json, path=a.script_file)
    if a.stdio:
        StdioServer(script, Transcript(a.transcript), a.read_timeout, depot).serve()
        return 0
    tls = None
    if a.tls_cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(a.tls_cert, a.tls_key)
    server = Server(script, Transcript(a.transcript), a.idle, a.read_timeout, tls, depot)

    stop = threading.Event()

    def on_signal(signum, frame):
        # The transcript is flushed line by line, so nothing is lost by
        # leaving at once; the sockets close with the process.
        os._exit(0)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    if a.port_file:
        write_port_file(a.port_file, server.port)
    sys.stdout.write("PORT %d\n" % server.port)
    sys.stdout.flush()
    server.serve_forever(stop)
    return 0
