"""A workspace view for the test server: mapping lines between depot paths
and workspace paths ("//client/..."), with "..." (any text) and "*" (any
text without "/") wildcards, exclusion lines ("-") and overlay lines ("+",
taken as inclusion).  A later line overrides an earlier one, as views do.
This is deliberately small: the client library has the real map engine."""

import re


def _split(line):
    line = line.strip()
    words = []
    while line:
        if line[0] == '"':
            end = line.find('"', 1)
            end = len(line) if end < 0 else end
            words.append(line[1:end])
            line = line[end + 1:].lstrip()
        else:
            sp = line.find(" ")
            sp = len(line) if sp < 0 else sp
            words.append(line[:sp])
            line = line[sp:].lstrip()
    return words


_ESCAPE = re.compile(r"%[0-9A-Fa-f]{2}")


def glob_regex(pattern, decode=None):
    """A compiled regex for a path pattern: "..." matches any text, "*" any
    text without "/", each as a group.  With `decode`, a "%XX" escape
    matches the text decode() makes of it; without, it is literal."""
    out = []
    i = 0
    while i < len(pattern):
        if pattern.startswith("...", i):
            out.append("(.*)")
            i += 3
        elif pattern[i] == "*":
            out.append("([^/]*)")
            i += 1
        elif decode is not None and _ESCAPE.match(pattern, i):
            out.append(re.escape(decode(pattern[i:i + 3])))
            i += 3
        else:
            out.append(re.escape(pattern[i]))
            i += 1
    return re.compile("^" + "".join(out) + "$", re.S)


def _pieces(half):
    """The literal texts between the wildcards of one side of a line."""
    return re.split(r"\.\.\.|\*", half)


def _fill(pieces, groups):
    """The literal pieces with the matched wildcard texts between them."""
    out = [pieces[0]]
    for i, piece in enumerate(pieces[1:]):
        out.append(groups[i] if i < len(groups) else "")
        out.append(piece)
    return "".join(out)


class View:
    def __init__(self, lines):
        self.lines = []
        for line in lines:
            words = _split(line)
            if len(words) != 2:
                continue
            left, right = words
            kind = "+"
            if left[:1] in "-+":
                kind, left = left[0], left[1:]
            self.lines.append((kind, left, right, glob_regex(left), glob_regex(right)))
        self._pieces = [(_pieces(left), _pieces(right)) for _, left, right, _, _ in self.lines]

    def _translate(self, path, from_left):
        for (kind, _, _, lre, rre), (left, right) in zip(reversed(self.lines), reversed(self._pieces)):
            m = (lre if from_left else rre).match(path)
            if m:
                if kind == "-":
                    return None
                return _fill(right if from_left else left, m.groups())
        return None

    def depot_to_client(self, path):
        return self._translate(path, True)

    def client_to_depot(self, path):
        return self._translate(path, False)


def local_to_client(client, root, local):
    """"//client/rest" for a local path under the root; None outside it."""
    root = root.rstrip("/")
    if local == root:
        return "//%s/" % client
    if not local.startswith(root + "/"):
        return None
    return "//%s/%s" % (client, local[len(root) + 1:])


def client_to_local(client, root, cpath):
    prefix = "//%s/" % client
    if not cpath.startswith(prefix):
        return None
    return root.rstrip("/") + "/" + cpath[len(prefix):]
