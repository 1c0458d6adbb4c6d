"""The transcript: one text line per message or event, for tests to read.

A message line is the direction ("in" for received, "out" for sent) and
then each variable as name=value in payload order (positional arguments
have an empty name).  Bytes outside printable ASCII, and "%", "=" and the
space, are written as %XX.  Values longer than 256 bytes are written as
<big:LENGTH:MD5> so that large transfers stay checkable.  Event lines are
"event <what>" and "error <text>".  Every line is flushed at once.
"""

import hashlib
import threading

BIG = 256


def escape(b):
    out = []
    for c in b:
        if 0x21 <= c <= 0x7E and c not in (0x25, 0x3D):
            out.append(chr(c))
        else:
            out.append("%%%02X" % c)
    return "".join(out)


def format_value(v):
    if len(v) > BIG:
        return "<big:%d:%s>" % (len(v), hashlib.md5(v).hexdigest())
    return escape(v)


def format_message(direction, pairs):
    parts = [direction]
    for n, v in pairs:
        parts.append(escape(n) + "=" + format_value(v))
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
        self.line(format_message(direction, pairs))

    def event(self, what):
        self.line("event " + what)

    def error(self, what):
        self.line("error " + what)
