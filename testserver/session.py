"""Handling of one connection: receive calls, run their handlers, play the
test's script.

Calls from the client are dispatched in this order: the RPC layer's own
functions (handlers/rpc_builtin.py), then the script's entry for the
function name, then a server command (handlers/commands.py) for
"user-" calls.  Before the first reply to a "user-" call the server sends
its own protocol message, as a real server does.
"""

import socket

from . import wire
from .connection import ConnectionClosed, FrameStream
from .handlers import commands, rpc_builtin, script


from .session_errors import EndSession, Interrupted  # noqa: F401


class Session:
    def __init__(self, sock, server, conn_id):
        self.server = server
        self.conn_id = conn_id
        try:
            self.peer = sock.getpeername()[:2]
        except (OSError, AttributeError):  # a pipe or standard input has no peer address
            self.peer = ("unknown", 0)
        self.stream = FrameStream(sock, read_timeout=server.read_timeout)
        self.transcript = server.transcript
        self.script = server.script
        self.protocol_sent = False
        self.client_protocol = None
        self.state = {}  # per-connection state for command handlers
        self.closed = False

    # -- sending -----------------------------------------------------------

    def send(self, func, pairs=(), args=(), **spoil):
        out = wire.message_pairs(func, pairs, args)
        payload = wire.encode_payload(out)
        self.transcript.message(self.conn_id, "out", out)
        self.stream.write_frame(payload, **spoil)

    def send_protocol(self):
        self.protocol_sent = True
        pairs = self.script.protocol_vars()
        depot = self.server.depot
        if pairs is not None and depot is not None and depot.state["unicode"]:
            pairs = pairs + [(b"unicode", b"")]
        if pairs is not None:
            self.send("protocol", pairs)

    def ensure_protocol(self):
        if not self.protocol_sent and self.script.auto_protocol():
            self.send_protocol()

    def close(self):
        if not self.closed:
            self.closed = True
            self.stream.close()
            self.transcript.event("close")

    # -- receiving ---------------------------------------------------------

    def receive(self):
        """Next message from the client, logged; None when the connection
        ended (the reason is in the transcript)."""
        try:
            msg, _ = self.stream.read_frame()
        except ConnectionClosed as c:
            self.transcript.event("partner-closed" + (" partial" if c.partial else ""))
            return None
        except wire.WireError as w:
            self.transcript.error("bad frame: %s" % w)
            return None
        except socket.timeout:
            self.transcript.event("read-timeout")
            return None
        except OSError as o:
            self.transcript.error("socket: %s" % o)
            return None
        self.transcript.message(self.conn_id, "in", msg.pairs)
        return msg

    def await_call(self, want):
        """Waits for the client's call `want` (the answer to a call a
        command made), answering RPC-layer calls meanwhile.  Any other call
        means the client gave up on the command: Interrupted carries it."""
        while True:
            msg = self.receive()
            if msg is None:
                raise EndSession()
            if msg.func == want:
                return msg
            if not self.handle_builtin(msg):
                raise Interrupted(msg)

    def await_any(self, wanted):
        """As await_call, for the first of several possible answers."""
        while True:
            msg = self.receive()
            if msg is None:
                raise EndSession()
            if msg.func in wanted:
                return msg
            if not self.handle_builtin(msg):
                raise Interrupted(msg)

    def collect_until_flush(self):
        """Sends a flush marker and gathers the client's answers ("dm-"
        calls) that arrive before the marker comes back: the client handles
        calls in order, so by then it has answered every earlier call it
        was going to answer."""
        self.barriers = getattr(self, "barriers", 0) + 1
        mark = str(self.barriers)
        self.send("flush1", [("barrier", mark)])
        got = []
        while True:
            msg = self.receive()
            if msg is None:
                raise EndSession()
            if msg.func == "flush2" and msg.get_str("barrier") == mark:
                return got
            if self.handle_builtin(msg):
                continue
            if msg.func and msg.func.startswith("dm-"):
                got.append(msg)
            else:
                raise Interrupted(msg)

    def handle_builtin(self, msg):
        """Runs an RPC-layer function; True when `msg` was one."""
        h = rpc_builtin.HANDLERS.get(msg.func)
        if h is None:
            return False
        h(self, msg)
        return True

    def dispatch(self, msg):
        func = msg.func
        if func is None:
            self.transcript.error("message without func")
            raise EndSession()
        if self.handle_builtin(msg):
            return
        steps = self.script.steps_for(func)
        if steps is not None:
            if func.startswith("user-"):
                self.ensure_protocol()
            script.play(self, steps, msg)
            return
        if func.startswith("user-"):
            self.ensure_protocol()
            try:
                commands.run(self, func[len("user-"):], msg)
            except Interrupted as i:
                self.transcript.event("interrupted by " + str(i.msg.func))
                self.dispatch(i.msg)
            return
        self.transcript.event("unhandled " + func)

    def run(self):
        self.transcript.event("connect")
        try:
            script.play(self, self.script.on_connect(), None)
            while not self.closed:
                msg = self.receive()
                if msg is None:
                    break
                self.dispatch(msg)
        except EndSession:
            pass
        except (OSError, ConnectionClosed) as o:
            self.transcript.error("connection: %s" % o)
        finally:
            self.close()
