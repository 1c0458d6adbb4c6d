"""What the workspace file commands share (handlers/files.py,
handlers/changes.py, handlers/reconcile.py, handlers/resolve.py): server
file-type codes, path patterns and revision specs, the file view of one
request (`Files`), the command decorator over it and the flush barrier."""

import bisect
import re

from .. import messages
from ..depot import md5_hex
from ..viewmap import View, client_to_local, glob_regex, local_to_client
from .commands import register
from .workspace import workspace


CHUNK = 64 * 1024

# Server file-type codes: kind character by base type.
KIND = {"text": "0", "binary": "1", "symlink": "4", "resource": "5", "unicode": "8",
        "apple": "d", "utf8": "k", "utf16": "o"}
KIND_EXEC = {"text": "2", "binary": "3", "symlink": "6", "resource": "7", "unicode": "a",
             "apple": "f", "utf8": "m", "utf16": "q"}
TEXTUAL = ("text", "unicode", "utf8", "utf16")
LINE_END = {"local": "0", "unix": "1", "mac": "2", "win": "3", "share": "4"}


def base_type(ftype):
    base, _, mods = ftype.partition("+")
    aliases = {"xtext": ("text", "x"), "xbinary": ("binary", "x"), "ctext": ("text", "C"),
               "ubinary": ("binary", ""), "xunicode": ("unicode", "x"), "xutf8": ("utf8", "x"),
               "xutf16": ("utf16", "x")}
    if base in aliases:
        base, extra = aliases[base]
        mods += extra
    return base, mods


def type_code(ftype, line_end="local"):
    """The code the client reads ("0" text, "1" binary, "2" executable text...)
    with the workspace's line-ending digit for textual types."""
    base, mods = base_type(ftype)
    kind = (KIND_EXEC if "x" in mods else KIND).get(base, "1")
    if base in ("text", "unicode", "utf8", "utf16"):
        return kind + LINE_END.get(line_end, "0")
    return kind


def unescape(s):
    return s.replace("%40", "@").replace("%23", "#").replace("%2A", "*").replace("%2a", "*") \
            .replace("%25", "%")


def escape(s):
    return s.replace("%", "%25").replace("@", "%40").replace("#", "%23").replace("*", "%2A")


def split_rev(arg):
    """(path, revision spec) of an argument: "#3", "#head", "@12" or ""."""
    m = re.match(r"^(.*?)([#@][^#@/]*)?$", arg, re.S)
    return m.group(1), m.group(2) or ""


_ESCAPED = re.compile(r"%[0-9A-Fa-f]{2}")


def has_wildcard(pattern):
    return "..." in pattern or "*" in pattern


def pattern_regex(pattern):
    """A compiled regex for a path pattern with wildcards and escapes."""
    return glob_regex(pattern, unescape)


class Files:
    """The file view of one request: its workspace, view and depot."""

    def __init__(self, req, spec):
        self.req = req
        self.depot = req.depot
        self.spec = spec
        self.name = spec["Client"]
        self.root = spec.get("Root", "")
        self.view = View(spec.get("View", []))
        self.line_end = spec.get("LineEnd", "local")
        self.allwrite = "allwrite" in spec.get("Options", "").split()
        st = self.depot.state
        self.opened = st["opened"].setdefault(self.name, {})
        self.have = st["have"].setdefault(self.name, {})

    # -- paths -------------------------------------------------------------

    def local_of(self, dpath):
        cpath = self.view.depot_to_client(dpath)
        return client_to_local(self.name, self.root, cpath) if cpath else None

    def depot_pattern(self, arg):
        """The depot-syntax pattern of an argument, or (message, args)."""
        if arg.startswith("//") and not arg.startswith("//%s/" % self.name):
            return arg
        if arg.startswith("//"):
            cpath = arg
        else:
            local = self.req.local_path(arg)
            cpath = local_to_client(self.name, self.root, local)
            if cpath is None:  # the argument names the root in its escaped form
                cpath = local_to_client(self.name, escape(self.root), local)
            if cpath is None:
                return messages.NotUnderRoot, [("path", local), ("root", self.root)]
        dpath = self.view.client_to_depot(cpath)
        if dpath is None:
            return messages.NotInView, {"path": arg}
        return dpath

    def known(self):
        """Every depot path this workspace can see: depot files mapped by
        the view, and files opened here."""
        paths = {p for p in self.depot.state["files"] if self.local_of(p)}
        return sorted(paths | set(self.opened))

    def visible(self, dpath):
        """Whether the workspace sees this depot path (as known() has it)."""
        return dpath in self.opened or (dpath in self.depot.state["files"]
                                        and self.local_of(dpath) is not None)

    def match(self, arg, candidates=None, pool=None):
        """(depot paths matching the argument, revision spec) or an error
        message and its arguments.  `candidates` (sorted) limits the
        paths; `pool` is a Pool shared by the arguments of one command."""
        path, rev = split_rev(arg)
        pat = self.depot_pattern(path)
        if not isinstance(pat, str):
            return pat
        return (pool or Pool(self, candidates)).find(pat), rev

    def each(self, args, candidates=None, missing=messages.NoSuchFile):
        """Yields (depot path, revision spec) for every file the arguments
        name; reports arguments that name nothing."""
        pool = Pool(self, candidates)
        for arg in args:
            r = self.match(arg, candidates, pool)
            if isinstance(r[0], messages.Msg):
                self.req.message(*r)
                continue
            found, rev = r
            if not found:
                self.req.message(missing, {"path": arg})
            for p in found:
                yield p, rev

    # -- revisions -----------------------------------------------------------

    def rev_of(self, dpath, spec):
        """The revision record a spec names (head when empty), or None."""
        revs = self.depot.revisions(dpath)
        if not revs:
            return None
        if spec in ("", "#head"):
            return revs[-1]
        if spec in ("#have",):
            n = self.have.get(dpath, 0)
            return revs[n - 1] if 0 < n <= len(revs) else None
        if spec.startswith("#"):
            try:
                n = int(spec[1:])
            except ValueError:
                return None
            return revs[n - 1] if 0 < n <= len(revs) else None
        if spec.startswith("@"):
            try:
                ch = int(spec[1:])
            except ValueError:
                return None
            ok = [r for r in revs if r["change"] <= ch]
            return ok[-1] if ok else None
        return None

    # -- transfers -------------------------------------------------------------

    def send_file(self, local, rev, handle="sync", writable=False):
        """Writes one revision into the workspace; True when the client
        confirmed it."""
        self.start_file(local, rev, handle, writable)
        return self.file_written()

    def file_written(self):
        """The client's answer to the oldest transfer started: True when it
        wrote the file."""
        return self.req.session.await_any(("dm-Ack", "dm-Nack")).func == "dm-Ack"

    def start_file(self, local, rev, handle="sync", writable=False):
        """Sends one revision to be written into the workspace; the client
        answers each transfer in turn (file_written)."""
        session = self.req.session
        content = self.depot.content(rev["digest"]) if rev["digest"] else b""
        pairs = [("path", local), ("handle", handle), ("type", type_code(rev["type"], self.line_end)),
                 ("digest", md5_hex(content))]
        if writable or self.allwrite:
            pairs.append(("perms", "rw"))
        session.send("client-OpenFile", pairs)
        for i in range(0, len(content), CHUNK):
            session.send("client-WriteFile", [("handle", handle), ("data", content[i:i + CHUNK])])
        session.send("client-CloseFile", [("handle", handle), ("commit", "")])
        session.send("client-Ack", [("handle", handle), ("confirm", "dm-Ack"), ("decline", "dm-Nack")])

    def delete_local(self, local):
        self.req.session.send("client-DeleteFile", [("path", local), ("rmdir", "")])

    def chmod(self, local, writable):
        self.req.session.send("client-ChmodFile", [("path", local), ("perms", "rw" if writable else "ro")])

    def save(self):
        self.depot.save()


class Pool:
    """The paths one command's arguments are matched against: the files the
    workspace sees, or the given sorted candidates.  An exact path is
    looked up; the sorted list a wildcard runs over is made once."""

    def __init__(self, files, candidates=None):
        self.files = files
        self.candidates = candidates
        self._sorted = None
        self._set = None

    def contains(self, dpath):
        if self.candidates is None:
            return self.files.visible(dpath)
        if self._set is None:
            self._set = set(self.candidates)
        return dpath in self._set

    def paths(self):
        if self._sorted is None:
            self._sorted = self.files.known() if self.candidates is None else self.candidates
        return self._sorted

    def find(self, pat):
        if not has_wildcard(pat):
            dpath = _ESCAPED.sub(lambda m: unescape(m.group(0)), pat)
            return [dpath] if self.contains(dpath) else []
        rx = pattern_regex(pat)
        paths = self.paths()
        prefix = pat[:min(i for i in (pat.find("..."), pat.find("*")) if i >= 0)]
        if "%" in prefix:
            prefix = ""
        found = []
        for i in range(bisect.bisect_left(paths, prefix), len(paths)):
            p = paths[i]
            if not p.startswith(prefix):
                break
            if rx.match(p):
                found.append(p)
        return found


def files_of(req):
    spec = workspace(req)
    return Files(req, spec) if spec is not None else None


def file_command(name, with_value=""):
    """Registers a command over the request's workspace: the function gets
    (req, files, flags, rest); an unknown workspace has been reported."""
    def wrap(fn):
        def run(req):
            f = files_of(req)
            if f is None:
                return
            flags, rest = req.flags(with_value=with_value)
            fn(req, f, flags, rest)
        register(name)(run)
        return fn
    return wrap


def others_opened(f, dpath):
    """(workspace, opened entry) of every other workspace that has the
    file open."""
    return [(c, files[dpath]) for c, files in f.depot.state["opened"].items()
            if c != f.name and dpath in files]


def barrier(session, calls):
    """Sends the calls, then a flush marker; answers every call that
    arrives before the marker comes back (a client may answer some calls
    and not others)."""
    for func, pairs in calls:
        session.send(func, pairs)
    return session.collect_until_flush()
