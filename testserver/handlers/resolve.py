"""The server's side of a resolve.

merge_chunks(base, theirs, yours) cuts the three line lists into the
tagged chunks the client's merge object expects: each chunk's "bits" say
which versions its text belongs to (1 base, 2 theirs, 4 yours, 8 result,
16 conflict).  Common text is 15; a change of theirs is the base text (5)
followed by their text (10); a change of yours is the base text (3)
followed by yours (12); the same change on both sides is the base text (1)
then the text (14); a conflict is the base (17), theirs (26) and yours
(28), all three always sent, even when empty: the base chunk counts the
conflict and each one puts its marker line into the merged file, so a
side that deleted the lines still shows as an empty section.  The lines
may be texts or bytes.

resolve_one(files, dpath, opened, how) drives one pending resolve of the
"resolve" command (handlers/files.py):

- a content resolve: the workspace file is fetched ("client-SendFile"),
  the merge is cut into chunks and played as "client-OpenMerge3" (or
  "client-OpenMerge2" for non-text files, with the base digest),
  "client-WriteMerge" and "client-CloseMerge"; "mergeAuto" is "auto",
  "safe" or "force" for -am, -as, -af, absent for an interactive resolve.
  The client answers "dm-MergeConfirm" with "mergeHow" (and "digest",
  checked against the server's own merge) or "dm-MergeDecline";
- an action resolve (a pending record with "action": "filetype"): the
  dialogue goes to the client as "client-ActionResolve" in the packed
  binary message form; the client answers "dm-ActionConfirm" or
  "dm-ActionDecline" with "rUserResult".  Automatic flags decide on the
  server.  preview(...) shows the dialogue for "resolve -n".

Run as a script it prints the chunks of one or more triples of files:
    python3 -m testserver.handlers.resolve BASE THEIRS YOURS [BASE THEIRS YOURS...]
one chunk per record: "<bits> <length>\\n" and the text; the records of
each triple end with a line "end".
"""

import difflib
import re
import struct
import sys

from .. import messages
from ..depot import md5_hex
from .changes import upload
from .filebase import CHUNK, TEXTUAL, barrier, base_type, type_code


def _matches(base, other):
    """For each base line, the index of its match in other, or None."""
    m = [None] * len(base)
    sm = difflib.SequenceMatcher(None, base, other, autojunk=False)
    for a, b, n in sm.get_matching_blocks():
        for d in range(n):
            m[a + d] = b + d
    return m


def merge_chunks(base, theirs, yours):
    mt, my = _matches(base, theirs), _matches(base, yours)
    out = []
    i = j = k = 0
    nb, nt, ny = len(base), len(theirs), len(yours)
    empty = (base or theirs or yours or [""])[0][:0]

    def emit(bits, lines):
        if lines or bits & 16:
            out.append((bits, empty.join(lines)))

    while i < nb or j < nt or k < ny:
        if i < nb and mt[i] == j and my[i] == k:
            s = i
            while i < nb and mt[i] == j and my[i] == k:
                i, j, k = i + 1, j + 1, k + 1
            emit(15, base[s:i])
            continue
        i2 = i
        while i2 < nb and (mt[i2] is None or my[i2] is None):
            i2 += 1
        j2 = mt[i2] if i2 < nb else nt
        k2 = my[i2] if i2 < nb else ny
        b, t, y = base[i:i2], theirs[j:j2], yours[k:k2]
        if t == b:
            emit(3, b)
            emit(12, y)
        elif y == b:
            emit(5, b)
            emit(10, t)
        elif t == y:
            emit(1, b)
            emit(14, t)
        else:
            emit(17, b)
            emit(26, t)
            emit(28, y)
        i, j, k = i2, j2, k2
    return out


# -- the resolve command's dialogues -------------------------------------------

MERGE_AUTO = {"m": "auto", "s": "safe", "f": "force"}
MERGE_OK, MERGE_NO = "dm-MergeConfirm", "dm-MergeDecline"
ACTION_OK, ACTION_NO = "dm-ActionConfirm", "dm-ActionDecline"
# What the server says once the client chose, by "mergeHow".
MERGE_VERBS = {"merged": "merge from", "edit": "edit from", "theirs": "copy from", "yours": "ignored"}


def resolve_one(f, dpath, o, how):
    """Runs the pending resolve of one opened file.  `how` is the letter
    of the -a flag ("m", "s", "f", "t", "y") or None for an interactive
    resolve.  True when the file was resolved (the record is updated)."""
    if o["resolve"].get("action") == "filetype":
        return _type_resolve(f, dpath, o, how)
    return _content_resolve(f, dpath, o, how)


def _revs(f, dpath, r):
    base = f.rev_of(dpath, "#%d" % r["base"]) if r.get("base") else None
    return base, f.rev_of(dpath, "#%d" % r["theirs"])


def _content(f, rev):
    return f.depot.content(rev["digest"]) if rev and rev["digest"] else b""


def _pieces(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)] or [data]


def _done(f, dpath, o, how):
    o["rev"] = o["resolve"]["theirs"]
    o.pop("resolve")
    o["resolved"] = how
    f.save()
    return True


def _content_resolve(f, dpath, o, how):
    req = f.req
    local = f.local_of(dpath)
    base_rev, their_rev = _revs(f, dpath, o["resolve"])
    base, theirs = _content(f, base_rev), _content(f, their_rev)
    line = "%s - merging %s#%d" % (local, dpath, their_rev["rev"])
    if base_rev:
        line += " using base %s#%d" % (dpath, base_rev["rev"])
    req.info(line)

    handle = "merge"
    types = [("type", type_code(o["type"], f.line_end)), ("type2", type_code(o["type"], f.line_end)),
             ("type3", type_code(their_rev["type"], f.line_end))]
    if base_rev:
        types.append(("type4", type_code(base_rev["type"], f.line_end)))
    open_vars = [("path", local), ("handle", handle)] + types
    text = all(base_type(t)[0] in TEXTUAL for t in (o["type"], their_rev["type"]))
    yours = merged = None
    if text:
        yours = upload(f, dpath, o)
        if yours is None:
            req.error("%s - the workspace file could not be read; resolve skipped." % local)
            return False
        lines = [split_lines(c) for c in (base, theirs, yours)]
        if not base_rev:
            lines[0] = lines[2]  # without a base, theirs against yours
            open_vars.append(("noBase", ""))
        chunks = merge_chunks(*lines)
        func = "client-OpenMerge3"
        open_vars += [("baseName", "%s#%d" % (dpath, base_rev["rev"]) if base_rev else ""),
                      ("theirName", "%s#%d" % (dpath, their_rev["rev"])), ("yourName", local)]
        writes = [("client-WriteMerge", [("handle", handle), ("bits", str(bits)), ("data", p)])
                  for bits, data in chunks for p in _pieces(data, CHUNK)]
        if not any(bits & 16 for bits, _ in chunks):
            merged = b"".join(data for bits, data in chunks if bits & 8)
    else:
        func = "client-OpenMerge2"
        if base_rev:
            open_vars.append(("digest", md5_hex(base)))
        writes = [("client-WriteMerge", [("handle", handle), ("data", p)])
                  for p in _pieces(theirs, CHUNK)]
    close = [("handle", handle), ("mergeConfirm", MERGE_OK), ("mergeDecline", MERGE_NO),
             ("mergePerms", "rw")]
    if how in MERGE_AUTO:
        close.append(("mergeAuto", MERGE_AUTO[how]))

    replies = barrier(req.session, [(func, open_vars)] + writes + [("client-CloseMerge", close)])
    reply = next((m for m in replies if m.func in (MERGE_OK, MERGE_NO)), None)
    if reply is None or reply.func == MERGE_NO:
        req.info("%s - resolve skipped." % local)
        return False
    chosen = reply.get_str("mergeHow", "")
    if chosen not in MERGE_VERBS:
        req.error("%s - unknown merge result '%s'; resolve skipped." % (local, chosen))
        return False
    want = {"theirs": theirs, "yours": yours, "merged": merged}.get(chosen)
    digest = reply.get_str("digest")
    if digest is not None and want is not None and digest != md5_hex(want):
        req.error("%s - the %s result does not match the server's (%s); resolve skipped."
                  % (local, chosen, digest))
        return False
    req.info("%s - %s %s" % (local, MERGE_VERBS[chosen], dpath))
    return _done(f, dpath, o, chosen)


# -- action resolves ---------------------------------------------------------------

E_INFO = messages.E_INFO


def packed(template, args=(), sub=960):
    """One message in the packed binary form the client unpacks: severity,
    generic code, count, then the code and template (with its NUL) and the
    arguments as name/value pairs, numbers as 4 little-endian bytes.  A
    variable of the template that `args` leave open is where the client's
    first argument goes: its offset travels as "errorMarshall2WalkOffset"."""
    def s(b):
        b = b.encode("utf-8") if isinstance(b, str) else b
        return struct.pack("<i", len(b)) + b
    code = messages.code_of(messages.ES_SERVER, sub, E_INFO, 0, len(args))
    out = struct.pack("<iiii", E_INFO, 0, 1, code) + s(template) + b"\0"
    for name, value in args:
        out += s(name) + s(value)
    given = {name for name, _ in args}
    for m in re.finditer(r"%([A-Za-z0-9]+)%", template):
        if m.group(1) not in given:
            out += s("errorMarshall2WalkOffset") + s(str(m.start()))
            break
    return out


def _type_dialogue(f, dpath, o):
    """(the variables of the filetype dialogue, the suggested option, the
    types of theirs and yours)."""
    base_rev, their_rev = _revs(f, dpath, o["resolve"])
    yours_t, theirs_t = o["type"], their_rev["type"]
    base_t = base_rev["type"] if base_rev else yours_t
    suggest = "rOptTheirs" if yours_t == base_t else "rOptYours" if theirs_t == base_t else "rOptSkip"
    words = {"rOptTheirs": "at", "rOptYours": "ay", "rOptSkip": "s", "rOptHelp": "?", "rOptAuto": "a"}
    v = [("rActionType", packed("filetype", sub=961)),
         ("rPromptType", packed("%type% resolve:", sub=962)),
         ("rActionTheirs", packed("%type%", [("type", theirs_t)], sub=963)),
         ("rActionYours", packed("%type%", [("type", yours_t)], sub=964)),
         ("rPromptTheirs", packed("Theirs: %action%", sub=965)),
         ("rPromptYours", packed("Yours: %action%", sub=966)),
         ("rUserPrompt", packed("Accept(at/ay) Skip(s) Help(?) [%mergeDefault%]: ", sub=967)),
         ("rUserHelp", packed("Options for the %type%: at takes theirs, ay keeps yours, s skips.",
                              sub=968)),
         ("rUserError", packed("Unknown answer '%answer%'.  Try ? for help.", sub=969)),
         ("rAutoResult", suggest)]
    v += [(name, packed(word, sub=970 + i)) for i, (name, word) in enumerate(words.items())]
    return v, suggest, theirs_t, yours_t


def preview(f, dpath, o):
    """Shows the dialogue of an action resolve; nothing comes back."""
    if o["resolve"].get("action") != "filetype":
        return
    v, _, _, _ = _type_dialogue(f, dpath, o)
    f.req.session.send("client-ActionResolve", v + [("preview", "")])


def _type_resolve(f, dpath, o, how):
    req = f.req
    local = f.local_of(dpath)
    v, suggest, theirs_t, yours_t = _type_dialogue(f, dpath, o)
    req.info("%s - resolving filetype with %s#%d" % (local, dpath, o["resolve"]["theirs"]))
    if how is None:
        replies = barrier(req.session, [("client-ActionResolve", v + [
            ("confirm", ACTION_OK), ("decline", ACTION_NO)])])
        reply = next((m for m in replies if m.func in (ACTION_OK, ACTION_NO)), None)
        chosen = reply.get_str("rUserResult") if reply is not None and reply.func == ACTION_OK \
            else "rOptSkip"
    else:
        # The automatic choice: there is no merged type to offer.
        # The automatic choice: the suggestion is theirs, yours or skip,
        # and there is no merged type to force.
        chosen = {"t": "rOptTheirs", "y": "rOptYours"}.get(how, suggest)
    if chosen == "rOptTheirs":
        o["type"] = theirs_t
        req.info("%s - filetype %s from %s" % (local, theirs_t, dpath))
        return _done(f, dpath, o, "theirs")
    if chosen == "rOptYours":
        req.info("%s - filetype %s kept" % (local, yours_t))
        return _done(f, dpath, o, "yours")
    if chosen != "rOptSkip":
        req.error("%s - unknown resolve answer '%s'; resolve skipped." % (local, chosen))
        return False
    req.info("%s - resolve skipped." % local)
    return False


def split_lines(data):
    """The lines of bytes, each with its newline (the last may lack it)."""
    parts = data.split(b"\n")
    lines = [p + b"\n" for p in parts[:-1]]
    if parts[-1]:
        lines.append(parts[-1])
    return lines


def _lines(path):
    with open(path, "rb") as f:
        return split_lines(f.read())


def main(argv):
    if not argv or len(argv) % 3:
        sys.stderr.write("usage: resolve BASE THEIRS YOURS [BASE THEIRS YOURS...]\n")
        return 2
    out = sys.stdout.buffer
    for n in range(0, len(argv), 3):
        for bits, data in merge_chunks(*(_lines(p) for p in argv[n:n + 3])):
            out.write(b"%d %d\n" % (bits, len(data)))
            out.write(data)
        out.write(b"end\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
