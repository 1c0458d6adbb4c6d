#!/usr/bin/env python3
"""A host that goes away while the plugin waits on a silent server.

The host configures the plugin against a server that accepts the
connection and never answers, sends "end" (the plugin now waits in its
login check), then a whole "status" and closes both of its pipes at once,
with the status still unread.  Nobody can read a reply any more, so the
wait must end at once rather than at the default bound of 60 s: the plugin
ends well before that, with status 0.

    host_gone_test.py --plugin build/Source/varnel
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_script import SilentServer  # noqa: E402

# The plugin's default bound on a silent server; the plugin must end well
# inside it.
BOUND = 60
WAIT = 120  # only a plugin that never ends waits this out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin", required=True)
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="varnel-gone-")
    server = SilentServer()
    proc = None
    try:
        root = os.path.join(tmp, "ws")
        os.makedirs(os.path.join(root, "Library"))
        env = {k: v for k, v in os.environ.items() if not k.startswith("P4")}
        env["HOME"] = tmp
        proc = subprocess.Popen([os.path.abspath(args.plugin)], cwd=root, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        config = ["vcVornServer 127.0.0.1:%d" % server.port, "vcVornUsername bob",
                  "vcVornPassword", "vcVornWorkspace ws", "projectPath " + root, "end"]
        proc.stdin.write("".join("c:pluginConfig %s\n" % c for c in config).encode())
        proc.stdin.flush()
        # The plugin has connected and waits in the login check of "end".
        deadline = time.time() + WAIT
        while not server.conns and time.time() < deadline:
            time.sleep(0.05)
        if not server.conns:
            sys.stderr.write("the plugin never connected to the server\n")
            return 1
        proc.stdin.write(("c:status\n1\n%s/a.txt\n1\n" % root).encode())
        proc.stdin.flush()
        gone = time.time()
        proc.stdin.close()
        proc.stdout.close()
        try:
            code = proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            sys.stderr.write("the plugin still runs %d s after its host went away\n" % WAIT)
            return 1
        took = time.time() - gone
        if took >= BOUND / 2 or code != 0:
            sys.stderr.write("the plugin ended %.1f s after its host went away, status %s "
                             "(want well within the %d s bound, status 0)\n" % (took, code, BOUND))
            return 1
        return 0
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        server.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
