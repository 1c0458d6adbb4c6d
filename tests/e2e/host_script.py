#!/usr/bin/env python3
"""Plays one host script against the plugin executable.

A host script is a text file of host lines and the exact reply lines the
plugin must answer:

    # a comment
    @seed NAME          depot seed tests/e2e/seeds/NAME.json (default "default")
    @server down        start no server: ${PORT} is a port nothing listens on
    @server unicode     start a Unicode server
    @server tls         start a TLS server (key and certificate made in its
                        data folder); ${FINGERPRINT} is its key's fingerprint
    @server silent      start no test server: ${PORT} is a listener that
                        accepts connections and never sends or reads a byte
    @plugin NAME        run the executable NAME beside the --plugin one
    @exit N             the plugin's expected exit status (default 0)
    @env NAME=VALUE     an environment variable of the plugin
    @mkdir PATH         make a folder (after substitution)
    @cwd PATH           the plugin's working folder (default ${ROOT})
    @stdin file         every host line is written into a regular file
                        first, and that file is the plugin's standard
                        input (as `varnel < commands.txt`): its input ends
                        after the last host line; "! eof" has no place
    @file PATH MODE TEXT  write a file before the plugin starts (octal
                        mode; TEXT with Python escapes such as \n, \r)
    @fifo PATH          make a FIFO before the plugin starts
    @link PATH TARGET   make PATH a hard link of the file TARGET (after
                        the files)
    > c:pluginConfig vcVornServer 127.0.0.1:${PORT}
    >| TEXT             a host line cut short: TEXT without its newline, as
                        from a host that died while writing it (the last
                        host line; on a pipe "! eof" follows it)
    < o8:2
    ! keepalive         check: the plugin's server connection has TCP
                        keep-alive on, its first probe due within 20 s
    ! write PATH MODE TEXT  write a file now (as @file)
    ! file PATH MODE TEXT   check: the file has exactly this mode and content
    ! nofile PATH       check: nothing is at PATH
    ! dir PATH          check: a folder is at PATH
    ! stderr TEXT       check: the plugin's standard error so far holds the
                        line TEXT exactly once
    ! depot KEY... = JSON  check: the depot server's state (state.json)
                        under these keys (blank-separated; a list index may
                        be negative) equals the JSON value; a missing key
                        reads as null
    ! head DEPOTPATH TEXT  check: the head revision's content (as ! file)
    ! eof               close the plugin's input now and wait for it to end;
                        the reply lines that follow are what it writes from
                        then on, and later checks see what it left behind

Lines and the seed may use ${PORT} (the server's port), ${TMP} (a fresh
temporary folder), ${ROOT} (${TMP}/ws, the sample workspace's root, made
with a Library folder for the plugin's log), ${HOST} (this machine's
name) and, in host lines, ${NUL} (a NUL byte).  In a reply line ${ANY}
stands for any text within the line (dates, peer addresses); everything
else is compared byte for byte.  After each host line the driver reads
as many reply lines as the script expects there, so the conversation can be
shown as it happens (--show); at the end it closes the plugin's input, reads
to the end and compares everything byte for byte.

The driver stops the conversation at the first reply line that differs
from the script, and at an expected line that cannot come because the
plugin waits for the next host line: it has ended its reply to a host
command ("r1:end of response"; only after "shutdown" do the offline lines
follow), or it sits blocked reading its standard input with nothing left
to read (seen in /proc; "login" ends its reply without a line).  Such a
line stands before the host line that produces it.  A plugin that is
busy and silent is given READ_TIMEOUT seconds, sized for a slow loaded
machine; that deadline only ends a conversation that has already gone
wrong.
"""

import argparse
import fcntl
import hashlib
import json
import os
import platform
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
READ_TIMEOUT = 90.0
END_OF_RESPONSE = "r1:end of response"
WAITING = object()  # read_line: the plugin waits for the next host line
# The number of the read system call, as /proc/PID/syscall shows it.
READ_SYSCALL = {"x86_64": "0", "aarch64": "63", "riscv64": "63", "i686": "3", "armv7l": "3"}


def parse(path):
    """(directives, steps): steps are [host bytes, [expected lines], check]:
    the host bytes are a host line with its newline (without it when cut
    short), the check a "! " line's text."""
    directives = {"seed": "default", "server": "up", "exit": "0", "env": [], "mkdir": [],
                  "cwd": "${ROOT}", "file": [], "fifo": [], "link": [], "plugin": None,
                  "stdin": "pipe"}
    steps = []
    with open(path, encoding="utf-8") as f:
        for raw in f.read().split("\n"):
            if raw.startswith("#") or raw == "":
                continue
            if raw.startswith("@"):
                word, _, value = raw[1:].partition(" ")
                if word in ("env", "mkdir", "file", "fifo", "link"):
                    directives[word].append(value)
                elif word in directives:
                    directives[word] = value
                else:
                    raise SystemExit("%s: unknown directive %r" % (path, raw))
            elif raw.startswith("! "):
                steps.append([None, [], raw[2:]])
            elif raw.startswith("> "):
                steps.append([raw[2:] + "\n", [], None])
            elif raw.startswith(">| "):
                steps.append([raw[3:], [], None])
            elif raw.startswith("< ") or raw == "<":
                if not steps:
                    steps.append([None, [], None])
                steps[-1][1].append(raw[2:])
            else:
                raise SystemExit("%s: a line must begin with '#', '@', '> ' or '< ': %r"
                                 % (path, raw))
    return directives, steps


def matches(want, got):
    if "${ANY}" not in want:
        return want == got
    pattern = ".*?".join(re.escape(piece) for piece in want.split("${ANY}"))
    return re.fullmatch(pattern, got, re.S) is not None


def keepalive_timers(pid):
    """Seconds to the next keep-alive probe of each TCP socket of `pid`."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    timers = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            rows = open(table).read().split("\n")[1:]
        except OSError:
            continue
        for row in rows:
            f = row.split()
            if len(f) > 9 and f[9] in inodes:
                timer, when = f[5].split(":")
                if timer == "02":  # the keep-alive timer
                    timers.append(int(when, 16) / os.sysconf("SC_CLK_TCK"))
    return timers


def write_file(spec):
    path, mode, text = (spec.split(" ", 2) + ["", ""])[:3]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.chmod(path, 0o644)
    with open(path, "wb") as f:
        f.write(text.encode("utf-8").decode("unicode_escape").encode("latin-1"))
    os.chmod(path, int(mode, 8))


def check_file(spec):
    path, mode, text = (spec.split(" ", 2) + ["", ""])[:3]
    want = text.encode("utf-8").decode("unicode_escape").encode("latin-1")
    if not os.path.isfile(path):
        return "%s: no such file" % path
    got_mode = os.stat(path).st_mode & 0o777
    got = open(path, "rb").read()
    if got_mode != int(mode, 8) or got != want:
        return "%s: mode %o content %r, want mode %s content %r" % (path, got_mode, got, mode, want)
    return None


def check_depot(word, rest, data):
    with open(os.path.join(data, "state.json"), encoding="utf-8") as f:
        state = json.load(f)
    if word == "head":
        path, _, text = rest.partition(" ")
        want = text.encode("utf-8").decode("unicode_escape").encode("latin-1")
        revs = state["files"].get(path) or [{}]
        digest = revs[-1].get("digest")
        got = open(os.path.join(data, "archive", digest), "rb").read() if digest else None
        return None if got == want else "%s: head content %r, want %r" % (path, got, want)
    keys, _, value = rest.partition(" = ")
    got = state
    for key in keys.split(" "):
        if isinstance(got, list):
            try:
                got = got[int(key)]
            except (ValueError, IndexError):
                got = None
        elif isinstance(got, dict):
            got = got.get(key)
        else:
            got = None
    want = json.loads(value)
    return None if got == want else "depot %s: %r, want %r" % (keys, got, want)


def check(what, plugin, server_data=None):
    word, _, rest = what.partition(" ")
    if word == "stderr":
        with open(plugin.stderr_path, encoding="utf-8", errors="replace") as f:
            n = f.read().split("\n").count(rest)
        return None if n == 1 else "standard error holds %r %d times, want once" % (rest, n)
    if word == "write":
        write_file(rest)
        return None
    if word == "file":
        return check_file(rest)
    if word == "nofile":
        return "%s exists" % rest if os.path.lexists(rest) else None
    if word == "dir":
        return None if os.path.isdir(rest) else "%s: no folder" % rest
    if word in ("depot", "head"):
        return check_depot(word, rest, server_data)
    if what == "keepalive":
        timers = keepalive_timers(plugin.proc.pid)
        if not timers or max(timers) > 20:
            return "no keep-alive probe due within 20 s on the server connection: %r" % timers
        return None
    raise SystemExit("unknown check %r" % what)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    def __init__(self, tmp, seed_text, unicode, tls=False):
        data = os.path.join(tmp, "server")
        os.makedirs(data)
        seed = os.path.join(tmp, "seed.json")
        with open(seed, "w", encoding="utf-8") as f:
            f.write(seed_text)
        self.port_file = os.path.join(tmp, "port")
        args = [sys.executable, os.path.join(REPO, "testserver", "run.py"),
                "--port-file", self.port_file, "--transcript", os.path.join(tmp, "transcript"),
                "--idle", "600", "--data", data, "--seed", seed]
        if unicode:
            args.append("--unicode")
        if tls:
            args.append("--tls")
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL)
        deadline = time.time() + READ_TIMEOUT  # only a server that never starts waits it out
        while time.time() < deadline:
            if os.path.exists(self.port_file):
                text = open(self.port_file).read().strip()
                if text:
                    self.port = int(text)
                    if tls:
                        self.fingerprint = fingerprint(os.path.join(data, "tls-cert.pem"))
                    return
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        self.stop()
        raise SystemExit("the test server did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def fingerprint(cert):
    """The certificate's key fingerprint as the trust file holds it: SHA-1
    of the DER public key, upper-case hex pairs joined by ':'."""
    der = subprocess.run("openssl x509 -in '%s' -pubkey -noout | openssl pkey -pubin -outform DER"
                         % cert, shell=True, check=True, stdout=subprocess.PIPE).stdout
    digest = hashlib.sha1(der).hexdigest().upper()
    return ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))


class SilentServer:
    """Accepts connections and keeps them open without a word."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.conns = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.conns.append(conn)

    def stop(self):
        self.sock.close()
        for conn in self.conns:
            conn.close()


class Plugin:
    """The plugin with its standard input and output as the host channel."""

    def __init__(self, exe, cwd, env, stderr_path, input_file=None):
        """`input_file`: a regular file to read standard input from instead
        of a pipe; send() then does nothing."""
        self.stderr_path = stderr_path
        with open(stderr_path, "wb") as err:
            if input_file:
                with open(input_file, "rb") as f:
                    self.proc = subprocess.Popen([exe], cwd=cwd, env=env, stdin=f,
                                                 stdout=subprocess.PIPE, stderr=err)
            else:
                self.proc = subprocess.Popen([exe], cwd=cwd, env=env, stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, stderr=err)
        self.buf = b""

    def send(self, data):
        if self.proc.stdin is None:
            return
        try:
            self.proc.stdin.write(data.encode("utf-8"))
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass

    def blocked_on_input(self):
        """True when every thread of the plugin sleeps in a read of its
        standard input and we have left nothing there for it to read: it
        cannot write another line before the next host line.  False when
        the system does not show it."""
        nr = READ_SYSCALL.get(platform.machine())
        if nr is None or self.proc.stdin is None:
            return False
        try:
            pending = bytearray(4)
            fcntl.ioctl(self.proc.stdin.fileno(), termios.FIONREAD, pending)
            if int.from_bytes(pending, sys.byteorder):
                return False
            base = "/proc/%d/task" % self.proc.pid
            for task in os.listdir(base):
                with open("%s/%s/stat" % (base, task)) as f:
                    state = f.read().rpartition(")")[2].split()[0]
                with open("%s/%s/syscall" % (base, task)) as f:
                    call = f.read().split()
                if state != "S" or len(call) < 2 or call[0] != nr or int(call[1], 16) != 0:
                    return False
        except (OSError, ValueError, IndexError):
            return False
        return True

    def read_line(self, timeout=READ_TIMEOUT):
        """One reply line without its newline; None at the end or after
        `timeout` seconds of silence; WAITING when the plugin waits for the
        next host line."""
        deadline = time.time() + timeout
        fd = self.proc.stdout.fileno()
        blocked = 0  # checks in a row that found the plugin waiting for input
        while b"\n" not in self.buf:
            left = deadline - time.time()
            if left <= 0:
                return None
            if not select.select([fd], [], [], min(left, 0.2))[0]:
                # Whatever the plugin wrote before it blocked is in the
                # pipe already: look again before believing it.
                blocked = blocked + 1 if self.blocked_on_input() else 0
                if blocked >= 2 and not select.select([fd], [], [], 0)[0]:
                    return WAITING
                continue
            blocked = 0
            chunk = os.read(fd, 65536)
            if not chunk:
                if self.buf:
                    line, self.buf = self.buf, b""
                    return line.decode("utf-8", "replace")
                return None
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\n")
        return line.decode("utf-8", "replace")

    def finish(self):
        """Closes the input; the remaining reply lines and the exit status."""
        try:
            if self.proc.stdin is not None:
                self.proc.stdin.close()
        except BrokenPipeError:
            pass
        rest = []
        while True:
            line = self.read_line()
            if line is None or line is WAITING:
                break
            rest.append(line)
        try:
            code = self.proc.wait(READ_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = "killed (still running)"
        return rest, code


def play(script, exe, show=False, keep=False):
    directives, steps = parse(script)
    tmp = tempfile.mkdtemp(prefix="varnel-e2e-")
    root = os.path.join(tmp, "ws")
    os.makedirs(os.path.join(root, "Library"))
    server = None
    subst = {"${TMP}": tmp, "${ROOT}": root, "${HOST}": socket.gethostname()}

    def sub(text):
        for k, v in subst.items():
            text = text.replace(k, v)
        return text

    try:
        if directives["server"] == "down":
            subst["${PORT}"] = str(free_port())
        elif directives["server"] == "silent":
            server = SilentServer()
            subst["${PORT}"] = str(server.port)
        else:
            with open(os.path.join(HERE, "seeds", directives["seed"] + ".json"),
                      encoding="utf-8") as f:
                seed = f.read()
            server = Server(tmp, sub(seed), directives["server"] == "unicode",
                            directives["server"] == "tls")
            subst["${PORT}"] = str(server.port)
            if directives["server"] == "tls":
                subst["${FINGERPRINT}"] = server.fingerprint
        for d in directives["mkdir"]:
            os.makedirs(sub(d), exist_ok=True)
        for spec in directives["file"]:
            write_file(sub(spec))
        for path in directives["fifo"]:
            os.mkfifo(sub(path), 0o600)
        for spec in directives["link"]:
            path, _, target = sub(spec).partition(" ")
            os.link(target, path)
        env = dict(os.environ)
        for k in [k for k in env if k.startswith("P4")]:
            del env[k]
        env["HOME"] = tmp  # no tickets or settings of the person running the test
        for assignment in directives["env"]:
            name, _, value = sub(assignment).partition("=")
            env[name] = value

        if directives["plugin"]:
            exe = os.path.join(os.path.dirname(exe), directives["plugin"])
        input_file = None
        if directives["stdin"] == "file":
            input_file = os.path.join(tmp, "host-input")
            with open(input_file, "wb") as f:
                for host, _, _ in steps:
                    if host is not None:
                        f.write(sub(host).replace("${NUL}", "\0").encode("utf-8"))
        plugin = Plugin(exe, sub(directives["cwd"]), env, os.path.join(tmp, "plugin.stderr"),
                        input_file)
        expected = [sub(want) for _, replies, _ in steps for want in replies]
        got, failures = [], []
        stop = None  # why the conversation stopped early
        command = None  # the last host command line
        ended = None  # the plugin's exit status once "! eof" has closed its input
        for host, replies, what in steps:
            if what == "eof":
                rest, code = plugin.finish()
                ended = code
                got.extend(rest)
                if show:
                    for line in rest:
                        print("<< " + line, flush=True)
                continue
            if what is not None:
                problem = check(sub(what), plugin, os.path.join(tmp, "server"))
                if problem:
                    failures.append(problem)
                continue
            if host is not None:
                data = sub(host).replace("${NUL}", "\0")
                host = data[:-1] if data.endswith("\n") else data
                if show:
                    print(">> " + host + ("" if data.endswith("\n") else " (cut short)"),
                          flush=True)
                plugin.send(data)
                if host.startswith("c:"):
                    command = host
            replied = False  # the plugin has ended its reply to `command`
            for want in replies:
                want = sub(want)
                # From a file every host line is there already: the end of
                # the input follows the last one as "shutdown" would.
                if replied and command != "c:shutdown" and input_file is None:
                    stop = ("%r cannot come: the plugin has ended its reply to %r and sends "
                            "nothing more before the next host line (does the script expect "
                            "it before the host line that produces it?)" % (want, command))
                    break
                line = plugin.read_line()
                if line is WAITING:
                    stop = ("%r cannot come: the plugin has answered %r and waits for the next "
                            "host line (does the script expect it before the host line that "
                            "produces it?)" % (want, command))
                    break
                if line is None:
                    stop = ("no reply line where the script expects %r (the plugin ended its "
                            "output or was silent for %d s)" % (want, READ_TIMEOUT))
                    break
                got.append(line)
                if show:
                    print("<< " + line, flush=True)
                if not matches(want, line):
                    stop = "reply line %d differs from the script" % len(got)
                    break
                replied = line == END_OF_RESPONSE
            if stop:
                sys.stderr.write("%s: the conversation stops here: %s\n" % (script, stop))
                break
        if stop:
            plugin.proc.kill()
            plugin.proc.wait()
            code = "killed (the conversation stopped)"
            got.append("<the conversation stopped>")
        else:
            rest, code = plugin.finish() if ended is None else ([], ended)
            for line in rest:
                got.append(line)
                if show:
                    print("<< " + line, flush=True)
        if show:
            print("(plugin exit status %s)" % code, flush=True)

        ok = not failures and not stop
        for problem in failures:
            sys.stderr.write("%s: %s\n" % (script, problem))
        if len(got) != len(expected) or not all(map(matches, expected, got)):
            ok = False
            sys.stderr.write("%s: the replies differ\n" % script)
            for i in range(max(len(got), len(expected))):
                g = got[i] if i < len(got) else "<nothing>"
                w = expected[i] if i < len(expected) else "<nothing>"
                mark = "  " if i < len(got) and i < len(expected) and matches(w, g) else "!!"
                sys.stderr.write("%s %4d want %r\n%s      got  %r\n" % (mark, i + 1, w, mark, g))
        if str(code) != directives["exit"] and not stop:
            ok = False
            sys.stderr.write("%s: exit status %s, want %s\n" % (script, code, directives["exit"]))
        if not ok:
            with open(plugin.stderr_path, errors="replace") as f:
                text = f.read()
            if text:
                sys.stderr.write("--- plugin standard error\n" + text)
            log = os.path.join(root, "Library", "varnel.log")
            if os.path.exists(log):
                sys.stderr.write("--- plugin log\n" + open(log, errors="replace").read())
        return ok
    finally:
        if server:
            server.stop()
        if keep:
            print("kept " + tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--plugin", required=True, help="the plugin executable")
    ap.add_argument("--show", action="store_true", help="print each line sent and received")
    ap.add_argument("--keep", action="store_true", help="keep the temporary folder")
    ap.add_argument("scripts", nargs="+")
    args = ap.parse_args()
    args.plugin = os.path.abspath(args.plugin)
    failed = [s for s in args.scripts if not play(s, args.plugin, args.show, args.keep)]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
