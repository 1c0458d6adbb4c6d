"""The depot server's file commands cost one pass over their arguments and
at most one over the depot, however many files either holds.  The test
counts view translations (the work done per path), so the machine's speed
plays no part: a command that scans the depot again for each argument
fails at once, long before it would finish.

Run as a script it times an explicit-path "fstat" and a "sync" of many
files through a real connection:
    python3 -m testserver.tests.test_scale [FILES]   (default 100000)
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

from testserver import viewmap, wire
from testserver.depot import Depot
from testserver.handlers import commands, files


class Session:
    """Collects what a command sends."""

    def __init__(self, depot):
        self.server = type("Server", (), {"depot": depot})()
        self.sent = []

    def send(self, func, pairs=(), args=(), **spoil):
        self.sent.append((func, pairs))


def seed(n):
    return {"users": {"ann": ""},
            "clients": {"ws": {"Root": "/ws", "Owner": "ann",
                               "View": ["//depot/... //ws/...", "-//depot/d7/... //ws/d7/..."]}},
            "files": {"//depot/d%d/f%05d.txt" % (i % 10, i): "x\n" for i in range(n)}}


class ScaleTest(unittest.TestCase):
    N = 20000

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.depot = Depot(cls.dir, seed(cls.N))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def run_command(self, fn, with_value, args, limit):
        """Runs a file command in process; fails as soon as it has made
        more than `limit` view translations."""
        session = Session(self.depot)
        pairs = [("user", "ann"), ("client", "ws"), ("cwd", "/ws")] + [("", a) for a in args]
        req = commands.Request(session, "x", wire.Message(wire.message_pairs("user-x", pairs)))
        count = [0]
        translate = viewmap.View._translate

        def counted(view, path, from_left):
            count[0] += 1
            if count[0] > limit:
                raise AssertionError("more than %d view translations for %d arguments over %d files"
                                     % (limit, len(args), self.N))
            return translate(view, path, from_left)

        viewmap.View._translate = counted
        try:
            f = files.files_of(req)
            flags, rest = req.flags(with_value)
            fn(req, f, flags, rest)
        finally:
            viewmap.View._translate = translate
        return session.sent

    def test_explicit_fstat_is_linear_in_arguments_and_depot(self):
        names = sorted(self.depot.state["files"])
        args = ["/ws/" + p[len("//depot/"):] for p in names]
        args += ["/ws/d1/...", "//depot/d2/f00002.txt#1", "/ws/no/such.txt", "/ws/d7/f00007.txt"]
        sent = self.run_command(files.fstat, "TeF", ["-T", "depotFile"] + args,
                                limit=6 * len(args) + 2 * self.N)
        records = [dict(pairs)["depotFile"] for func, pairs in sent if func == "client-FstatInfo"]
        visible = [p for p in names if not p.startswith("//depot/d7/")]
        d1 = [p for p in names if p.startswith("//depot/d1/")]
        self.assertEqual(records, visible + d1 + ["//depot/d2/f00002.txt"])
        # Each file the view excludes and the unknown file are reported.
        self.assertEqual(len([func for func, _ in sent if func == "client-Message"]),
                         self.N // 10 + 2)

    def test_preview_sync_of_every_file_is_linear(self):
        names = sorted(self.depot.state["files"])
        args = ["-n"] + ["//ws/" + p[len("//depot/"):] for p in names[:5000]] + ["//ws/..."]
        sent = self.run_command(files.sync, "", args, limit=6 * len(args) + 3 * self.N)
        # A line for each argument (those the view excludes are refused),
        # then one for each file the workspace sees.
        lines = [func for func, _ in sent if func == "client-Message"]
        self.assertEqual(len(lines), 5000 + self.N * 9 // 10)


def bench(n):
    """Seconds of an explicit fstat and sync of `n` files over a real
    connection, with a client written in Python (its share included)."""
    from testserver.tests.test_depot import ServerCase
    from testserver.tests.test_files import FileClient

    class Bench(ServerCase):
        def runTest(self):
            ws = os.path.join(self.dir, "ws")
            self.seed = {"users": {"ann": ""}, "clients": {"ws": {"Root": ws, "Owner": "ann"}},
                         "files": {"//depot/d%03d/f%06d.txt" % (i % 100, i): "x\n" for i in range(n)}}
            t = time.time()
            c = FileClient(self.start(), user="ann", client="ws", cwd=ws)
            c.run("info")
            print("start with %d files seeded: %.1f s" % (n, time.time() - t))
            args = [os.path.join(ws, "d%03d/f%06d.txt" % (i % 100, i)) for i in range(n)]

            def cpu():  # the server's processor seconds so far
                with open("/proc/%d/stat" % self.procs[0].pid) as f:
                    fields = f.read().rpartition(")")[2].split()
                return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

            for cmd in ("fstat", "sync", "fstat"):
                t, c0 = time.time(), cpu()
                out, tagged = c.run(cmd, *args)
                print("%s of %d explicit paths: %.1f s, the server's CPU %.1f s (%d records, %d lines)"
                      % (cmd, n, time.time() - t, cpu() - c0, len(tagged), len(out)))

    unittest.TextTestRunner(verbosity=0).run(Bench())


if __name__ == "__main__":
    bench(int(sys.argv[1]) if len(sys.argv) > 1 else 100000)
