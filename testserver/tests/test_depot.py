"""Self-tests of the depot server: login forms, tickets, logout, the
workspace commands, the Unicode gate, state kept across restarts.  The
client side of the login exchange is written here from the server's own
description (handlers/auth.py)."""

import hashlib
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

from testserver.tests.test_server import FAILURE_WAIT, Client as BareClient

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def md5(s):
    return hashlib.md5(s.encode()).hexdigest().upper()


class Client(BareClient):
    """The bare client of the codec tests, with a workspace environment and
    the client's side of the login exchange."""

    def __init__(self, port, tls=False, **env):
        super().__init__(port)
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            self.s = ctx.wrap_socket(self.s)
        self.daddr = "127.0.0.1:%d" % port
        self.env = {"user": "bob", "client": "ws", "host": "h1", "cwd": "/w/ws", "os": "UNIX"}
        self.env.update(env)
        self.password = ""
        self.ticket = None
        self.send("protocol", [("client", "80")])

    def run(self, cmd, *args, answer=None, data=None):
        """Runs a command; answers the server's calls; returns the texts of
        its messages as (severity, text) and the calls seen."""
        pairs = [(k, v) for k, v in self.env.items()] + [("", a) for a in args]
        self.send("user-" + cmd, pairs)
        out, calls = [], []
        while True:
            m = self.recv()
            self.assertTrue(m is not None)
            calls.append(m.func)
            if m.func == "release":
                return out, calls
            if m.func == "client-Message":
                code = int(m.get_str("code0"))
                text = m.get_str("fmt0")
                for n, v in m.named():
                    text = text.replace("%" + n.decode() + "%", v.decode())
                out.append((code >> 28, text.replace("%'", "").replace("'%", "")))
            elif m.func == "client-Crypto":
                secret = self.ticket or (md5(self.password) if self.password else "")
                token = md5(m.get_str("token") + secret) if secret else ""
                self.send(m.get_str("confirm"), [("token", md5(token + self.daddr) if token else ""),
                                                 ("daddr", self.daddr)])
            elif m.func == "client-Prompt":
                pw = self.password if answer is None else answer
                resp = md5(md5(md5(pw) + m.get_str("digest")) + self.daddr)
                self.send(m.get_str("confirm"), [("data", resp), ("daddr", self.daddr)])
            elif m.func == "client-SetPassword":
                if m.get_str("data2") == "login":
                    self.ticket = m.get_str("data")
                elif m.get_str("data2") == "logout":
                    self.ticket = None
            elif m.func == "client-InputData":
                self.send(m.get_str("confirm"), [("data", data)])

    def assertTrue(self, x):
        if not x:
            raise AssertionError("connection closed")


SEED = {"users": {"bob": "s3cret", "ann": ""},
        "clients": {"ws": {"Root": "/w/ws", "Owner": "bob"},
                    "pinned": {"Root": "/w/p", "Host": "other"}},
        "streams": [{"stream": "//streams/main", "type": "mainline", "name": "main"}],
        "files": {"//depot/a.txt": "alpha\n"}}


class ServerCase(unittest.TestCase):
    """Starts the depot server on a data folder of its own."""

    seed = SEED

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.data = os.path.join(self.dir, "data")
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            p.terminate()
            p.wait(FAILURE_WAIT)
        if os.environ.get("TS_DEBUG"):
            print(open(os.path.join(self.dir, "tr")).read())
        shutil.rmtree(self.dir)

    def start(self, *extra):
        seed = os.path.join(self.dir, "seed.json")
        with open(seed, "w") as f:
            json.dump(self.seed, f)
        pf = os.path.join(self.dir, "port")
        if os.path.exists(pf):
            os.unlink(pf)
        p = subprocess.Popen([sys.executable, os.path.join(ROOT, "testserver", "run.py"),
                              "--port-file", pf, "--transcript", os.path.join(self.dir, "tr"),
                              "--idle", "300", "--data", self.data, "--seed", seed] + list(extra),
                             stdout=subprocess.DEVNULL)
        self.procs.append(p)
        deadline = time.monotonic() + FAILURE_WAIT
        while not os.path.exists(pf) and p.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(pf) as f:
            return int(f.read())



class DepotTest(ServerCase):
    def test_login_ticket_check_and_logout(self):
        port = self.start()
        c = Client(port)
        out, _ = c.run("login", "-s")
        self.assertEqual(out, [(3, "Vorn password (P4PASSWD) invalid or unset.")])
        out, _ = c.run("login", answer="wrong")
        self.assertEqual(out, [(3, "Password invalid.")])
        c.password = "s3cret"
        out, calls = c.run("login")
        self.assertEqual(out, [(1, "User bob logged in.")])
        self.assertIn("client-SetPassword", calls)
        self.assertRegex(c.ticket, "^[0-9A-F]{32}$")
        # A new connection proves the ticket, not the password.
        c2 = Client(port)
        c2.ticket = c.ticket
        out, _ = c2.run("login", "-s")
        self.assertRegex(out[0][1], r"^User bob ticket expires in \d+ hours \d+ minutes\.$")
        out, _ = c2.run("logout")
        self.assertEqual(out, [(1, "User bob logged out.")])
        self.assertIsNone(c2.ticket)
        c3 = Client(port)
        c3.ticket = c.ticket
        out, _ = c3.run("info")  # info needs no login
        self.assertIn((1, "Client name: ws"), out)
        out, _ = c3.run("where", "x")
        self.assertEqual(out, [(3, "Vorn password (P4PASSWD) invalid or unset.")])
        c4 = Client(port)
        c4.password = "s3cret"
        out, _ = c4.run("login", "-s")
        self.assertEqual(out, [(1, "User bob was authenticated by password not ticket.")])

    def test_users_without_password_and_unknown_users(self):
        port = self.start()
        out, _ = Client(port, user="ann").run("login")
        self.assertEqual(out, [(1, "'login' not necessary, no password set for this user.")])
        out, _ = Client(port, user="zed").run("login", "-s")
        self.assertEqual(out, [(3, "User zed doesn't exist.")])
        out, _ = Client(port, user="ann").run("nosuch")
        self.assertEqual(out, [(3, "Unknown command.  Try 'p4 help' for info.")])

    def test_workspace_commands(self):
        port = self.start()
        c = Client(port, user="ann")
        out, _ = c.run("client", "-o", "ws")
        self.assertIn("\nRoot:\t/w/ws\n", out[0][1])
        self.assertIn("\nView:\n\t//depot/... //ws/...\n", out[0][1])
        out, _ = c.run("where", "./probe")
        self.assertEqual(out, [(1, "//depot/probe //ws/probe /w/ws/probe")])
        out, _ = c.run("where", "/elsewhere/x")
        self.assertEqual(out, [(3, "Path '/elsewhere/x' is not under client's root '/w/ws'.")])
        out, _ = Client(port, user="ann", client="nope").run("where", "x")
        self.assertEqual(out, [(3, "Client 'nope' unknown - use 'client' command to create it.")])
        out, _ = Client(port, user="ann", client="pinned").run("where", "x")
        self.assertEqual(out, [(3, "Client 'pinned' can only be used from host 'other'.")])
        form = "Client:\tnew\n\nRoot:\t/w/new\n\nView:\n\t//depot/sub/... //new/...\n"
        out, _ = c.run("client", "-i", data=form)
        self.assertEqual(out, [(1, "Client new saved.")])
        out, _ = Client(port, user="ann", client="new", cwd="/w/new").run("where", "f")
        self.assertEqual(out, [(1, "//depot/sub/f //new/f /w/new/f")])
        out, _ = c.run("client", "-i", data="Client:\tbad\n")
        self.assertEqual(out[0], (3, "Error in client form."))
        out, _ = c.run("streams")
        self.assertEqual(out, [(1, "Stream //streams/main mainline none 'main'")])

    def test_unicode_gate_and_state_kept(self):
        port = self.start("--unicode")
        c = Client(port, user="ann")
        out, _ = c.run("info")
        self.assertEqual(out, [(3, "Unicode server permits only unicode enabled clients.")])
        c.env["unicode"] = ""
        out, _ = c.run("info")
        self.assertIn((1, "Unicode: enabled"), out)
        c.run("client", "-i", data="Client:\tkept\n\nRoot:\t/k\n")
        self.procs[0].terminate()
        self.procs[0].wait(FAILURE_WAIT)
        port = self.start()
        c = Client(port, user="ann", unicode="")
        out, _ = c.run("client", "-o", "kept")
        self.assertIn("\nRoot:\t/k\n", out[0][1])

    def test_a_batch_writes_the_state_once_at_its_end(self):
        from testserver.depot import Depot
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        depot = Depot(folder, {"users": {"ann": ""}, "files": {"//depot/a": "a\n"}})
        state = os.path.join(folder, "state.json")
        before = os.stat(state).st_mtime_ns
        with depot.batch():
            depot.add_revision("//depot/b", b"b\n", "text", "add", depot.new_change("ann", "", "d"))
            with depot.batch():
                depot.save()
            self.assertEqual(os.stat(state).st_mtime_ns, before)
            self.assertNotIn("//depot/b", json.load(open(state))["files"])
        self.assertIn("//depot/b", json.load(open(state))["files"])
        self.assertEqual(Depot(folder).head("//depot/b")["rev"], 1)

    @unittest.skipUnless(shutil.which("openssl"), "needs openssl")
    def test_tls_with_generated_key(self):
        port = self.start("--tls")
        key = os.path.join(self.data, "tls-key.pem")
        self.assertEqual(os.stat(key).st_mode & 0o777, 0o600)
        out, _ = Client(port, tls=True, user="ann").run("login")
        self.assertEqual(out, [(1, "'login' not necessary, no password set for this user.")])


if __name__ == "__main__":
    unittest.main()
