"""Scripted call sequences chosen by a test.

A script is a JSON object:

  {
    "protocol": [["server2", "41"], ...] or null,  # the server's protocol
                                                   # message (null: none)
    "auto_protocol": true,     # send it before the first reply to "user-"
    "on_connect": [steps],     # played as soon as a connection is accepted
    "calls": {"user-info": [steps], ...}   # played when the client calls;
                                           # "user-*" covers every other
                                           # "user-" call
  }

Steps (each a JSON object):
  {"send": FUNC, "vars": [[name, value], ...] or {name: value},
   "args": [value, ...],
   "check_xor": N, "truncate": N, "length": N}   # last three spoil the frame
  {"raw": "HEX"}                 # bytes as they are
  {"expect": FUNC}               # next call from the client must be FUNC;
                                 # RPC-layer calls (flush1, compress1, ...)
                                 # are answered while waiting
  {"expect_any": true}           # next call, whatever it is
  {"reply": FUNC}                # send FUNC with the variables of the call
                                 # that the script is answering (less func)
  {"protocol": true}             # send the server's protocol message now
  {"compress": true}             # send "compress1", compress from then on
  {"release": true}              # send "release"
  {"sleep": SECONDS}
  {"close": true}                # close the connection
  {"repeat": N, "steps": [...]}  # play the steps N times

A value is a string, or {"hex": "..."}, or {"fill": "c", "count": N}.
"""

import binascii
import json
import os
import time

from ..session_errors import EndSession

DEFAULT_PROTOCOL = [["xfiles", "7"], ["server", "3"], ["server2", "41"]]

SCRIPT_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts")


class ScriptError(Exception):
    pass


def value(v):
    if isinstance(v, dict):
        if "hex" in v:
            return binascii.unhexlify(v["hex"])
        if "fill" in v:
            return v["fill"].encode("latin-1") * int(v["count"])
        raise ScriptError("bad value %r" % (v,))
    if isinstance(v, (int, float)):
        return str(v).encode()
    return str(v).encode("utf-8")


def pairs_of(vs):
    if vs is None:
        return []
    if isinstance(vs, dict):
        vs = list(vs.items())
    return [(str(n).encode("utf-8"), value(v)) for n, v in vs]


class Script:
    def __init__(self, data=None):
        self.data = data or {}
        if not isinstance(self.data, dict):
            raise ScriptError("a script is a JSON object")

    @classmethod
    def load(cls, name=None, text=None, path=None):
        if text:
            return cls(json.loads(text))
        if path:
            with open(path, encoding="utf-8") as f:
                return cls(json.load(f))
        if name:
            with open(os.path.join(SCRIPT_DIR, name + ".json"), encoding="utf-8") as f:
                return cls(json.load(f))
        return cls({})

    def protocol_vars(self):
        p = self.data.get("protocol", DEFAULT_PROTOCOL)
        return None if p is None else pairs_of(p)

    def auto_protocol(self):
        return self.data.get("auto_protocol", True)

    def on_connect(self):
        return self.data.get("on_connect", [])

    def steps_for(self, func):
        calls = self.data.get("calls", {})
        steps = calls.get(func)
        if steps is None and func.startswith("user-"):
            steps = calls.get("user-*")
        return steps


def play(session, steps, call):
    """Plays `steps` on `session`; `call` is the message being answered."""
    for step in steps:
        if session.closed:
            return
        if "send" in step:
            spoil = {k: step[k] for k in ("check_xor", "truncate", "length") if k in step}
            session.send(step["send"], pairs_of(step.get("vars")),
                         [value(a) for a in step.get("args", [])], **spoil)
        elif "raw" in step:
            data = binascii.unhexlify(step["raw"])
            session.transcript.line("out-raw " + step["raw"])
            session.stream.write_raw(data)
        elif "expect" in step or "expect_any" in step:
            want = step.get("expect")
            while True:
                msg = session.receive()
                if msg is None:
                    raise EndSession()
                builtin = session.handle_builtin(msg)
                if msg.func == want or not builtin:
                    break
            if want is not None and msg.func != want:
                session.transcript.error("expected %s, got %s" % (want, msg.func))
                raise EndSession()
            call = msg
        elif "reply" in step:
            pairs = [(n, v) for n, v in (call.named() if call else []) if n != b"func"]
            session.send(step["reply"], pairs)
        elif "protocol" in step:
            session.send_protocol()
        elif "compress" in step:
            session.send("compress1")
            session.stream.start_send_compression()
            session.transcript.event("send-compressed")
        elif "release" in step:
            session.send("release")
        elif "sleep" in step:
            time.sleep(float(step["sleep"]))
        elif "close" in step:
            session.close()
            raise EndSession()
        elif "repeat" in step:
            for _ in range(int(step["repeat"])):
                play(session, step["steps"], call)
        else:
            raise ScriptError("unknown step %r" % (step,))
