"""The transcript: one text line per message or event, for tests to read.

A message line is the direction ("in" for received, "out" for sent) and
then each variable as name=value in payload order (positional arguments
have an empty name).  Bytes outside printable ASCII, and "%", "=" and the
space, are written as %XX.  Values longer than 256 bytes are written as
<big:LENGTH:MD5> so that large transfers stay checkable.  Event lines are
"event <what>" and "error <text>".  Every line is flushed at once.
"""

import hashlib
import re
import threading

BIG = 256
_PLAIN = re.compile(rb"[^\x21-\x24\x26-\x3C\x3E-\x7E]")  # all but "%" and "="


def _hex(m):
    return b"%%%02X" % m.group(0)[0]


def escape(b):
    if not isinstance(b, bytes):
        b = bytes(b)
    if _PLAIN.search(b) is None:
        return b.decode("ascii")
    return _PLAIN.sub(_hex, b).decode("ascii")


def format_value(v):
    if len(v) > BIG:
        return "<big:%d:%s>" % (len(v), hashlib.md5(v).hexdigest())
    return escape(v)


_NAMES = {}  # variable names repeat: each is escaped once


def format_message(direction, pairs):
    parts = [direction]
    for n, v in pairs:
        name = _NAMES.get(n)
        if name is None:
            name = escape(n) + "="
            if len(_NAMES) < 4096:
                _NAMES[n] = name
        parts.append(name + format_value(v))
    return " ".join(parts)


class Transcript:
    def __init__(self, path=None):
        self.lock = threading.Lock()
        self.f = open(path, "a", encoding="ascii") if path else None

    def line(self, text):
        if self.f is None:
            return
        with self.lock:
            self.f.write(text + "\n")
            self.f.flush()

    def message(self, conn_id, direction, pairs):
        if self.f is not None:
            self.line(format_message(direction, pairs))

    def event(self, what):
        self.line("event " + what)

    def error(self, what):
        self.line("error " + what)
