"""Server commands: what the server does for a "user-" call that the test's
script does not cover.

Without a data folder the server has no depot: every "user-" call is only
released (and noted in the transcript), which is what the scripted tests of
the RPC layer rely on.  With one (--data), the registered commands below
and in the modules they import play a small depot server: each command is a
function taking a `Request`; the dispatcher checks the client's Unicode
mode and the user's login first, and always ends the command with
"release".  Commands keep per-connection state in session.state and shared
state in the server's `Depot`.
"""

import os
import traceback

from .. import messages
from ..session_errors import Interrupted

COMMANDS = {}


def register(name, auth=True):
    """Registers a command; `auth` says whether the user must have proved
    the password or a ticket first."""
    def wrap(fn):
        COMMANDS[name] = (fn, auth)
        return fn
    return wrap


class Request:
    """One "user-" call: its arguments and the client's environment."""

    def __init__(self, session, name, msg):
        self.session = session
        self.name = name
        self.msg = msg
        self.depot = session.server.depot
        self.args = [a.decode("utf-8", "replace") for a in msg.args]
        self.user = msg.get_str("user", "")
        self.client = msg.get_str("client", "")
        self.host = msg.get_str("host", "")
        self.cwd = msg.get_str("cwd", "")
        self.unicode = msg.get("unicode") is not None

    def flags(self, with_value=""):
        """Splits the arguments into flags and the rest.  Letters named in
        `with_value` take the next argument as their value."""
        flags, rest = {}, []
        args, i = self.args, 0
        while i < len(args):
            a = args[i]
            i += 1
            if a == "--":
                rest += args[i:]
                break
            if len(a) > 1 and a[0] == "-" and not rest:
                letter = a[1]
                if letter in with_value:
                    if len(a) > 2:
                        flags[letter] = a[2:]
                    else:
                        flags[letter] = args[i] if i < len(args) else ""
                        i += 1
                else:
                    flags[letter] = a[2:]
            else:
                rest.append(a)
        return flags, rest

    def local_path(self, path):
        """A path argument made absolute against the client's cwd."""
        if path.startswith("//") or os.path.isabs(path):
            return os.path.normpath(path) if not path.startswith("//") else path
        return os.path.normpath(os.path.join(self.cwd or "/", path))

    # output
    def info(self, text, level=0):
        messages.info(self.session, text, level)

    def error(self, text):
        messages.error(self.session, text)

    def message(self, msg, args=None, extra=()):
        messages.send_message(self.session, msg, args, extra)

    def missing_field(self, domain, field):
        """A form without a field it must have."""
        self.message(messages.ErrorInSpec, {"domain": domain})
        self.message(messages.SpecMissingField, {"field": field})


def run(session, name, msg):
    from . import auth  # noqa: F401  (registers its commands)
    from . import workspace  # noqa: F401
    from . import files  # noqa: F401
    from . import changes  # noqa: F401
    from . import reconcile  # noqa: F401
    entry = COMMANDS.get(name) if session.server.depot is not None else None
    if entry is None:
        if session.server.depot is None:
            session.transcript.event("unknown-command " + name)
        else:
            messages.send_message(session, messages.BadCommand)
        session.send("release")
        return
    fn, needs_auth = entry
    req = Request(session, name, msg)
    with session.stream.batched():
        try:
            if req.depot.state["unicode"] and not req.unicode:
                req.message(messages.UnicodeOnly)
            elif not needs_auth or auth.authenticate(req):
                fn(req)
        except Interrupted:
            raise
        except Exception:  # a fault of the server must not hang the client
            session.transcript.error("command %s: %s"
                                     % (name, traceback.format_exc().replace("\n", " | ")))
            req.error("Internal error of the test server in '%s'." % name)
        session.send("release")
