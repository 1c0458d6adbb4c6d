"""The "reconcile" command of the depot server: finds what changed in the
workspace without being opened and opens it.

    reconcile [-n] [-I] [-m] [-s] [-c change]

1. Every file the workspace has (and has not opened) is checked with
   "client-ReconcileEdit" (type, digest and size of the revision it has):
   "exists" means edited, "missing" gone, "same" unchanged.
2. "client-ReconcileAdd" scans the workspace root with the view as its map
   ("-" lines excluded) and "sendDigest"; the files it reports are new.
   "-I" sends "skipIgnore"; "-s" asks for the summary form instead and only
   reports it ("<entry> - reconcile to add"), opening nothing.
3. A missing file whose content a new file has ("client-ExactMatch") was
   moved there.  With "-m", a missing file without such a twin is sent to
   the client as a match copy ("client-OpenMatch", "client-WriteMatch",
   "client-CloseMatch") against the remaining new files, and
   "client-AckMatch" tells the most similar one: when it shares more than
   half of the lines, that is a move too.
4. "client-ReconcileFlush", then the files are opened (with "-n" only
   reported): "... - opened for edit", "... - opened for add", "... -
   opened for delete", "<to>#1 - moved from <from>#<rev>".
"""

from .. import messages
from ..depot import md5_hex
from ..viewmap import client_to_local, local_to_client
from .filebase import CHUNK, barrier, file_command, type_code


def _map_table(f):
    """The view as local map lines for the client's scan."""
    lines = []
    for kind, _left, right, _lre, _rre in f.view.lines:
        local = client_to_local(f.name, f.root, right)
        if local is not None:
            lines.append(("-" if kind == "-" else "") + local)
    return lines


def _depot_of(f, local):
    cpath = local_to_client(f.name, f.root, local)
    return f.view.client_to_depot(cpath) if cpath else None


def _check_known(f):
    """(edited, missing) depot paths among the files the workspace has."""
    known = []
    for dpath in sorted(f.have):
        local = f.local_of(dpath)
        rev = f.rev_of(dpath, "#%d" % f.have[dpath])
        if dpath in f.opened or local is None or rev is None:
            continue
        known.append((dpath, local, rev))
    calls = []
    for i, (dpath, local, rev) in enumerate(known):
        content = f.depot.content(rev["digest"]) if rev["digest"] else b""
        calls.append(("client-ReconcileEdit",
                      [("path", local), ("type", type_code(rev["type"], f.line_end)),
                       ("digest", md5_hex(content)), ("fileSize", str(len(content))),
                       ("confirm", "dm-ReconcileEdit%d" % i)]))
    replies = {m.func: m for m in barrier(f.req.session, calls)}
    edited, missing = [], []
    for i, (dpath, _local, _rev) in enumerate(known):
        m = replies.get("dm-ReconcileEdit%d" % i)
        status = m.get_str("status") if m else None
        if status == "exists":
            edited.append(dpath)
        elif status == "missing":
            missing.append(dpath)
    return edited, missing


def _numbered(msg, name):
    out, i = [], 0
    while msg.get("%s%d" % (name, i)) is not None:
        out.append(msg.get_str("%s%d" % (name, i)))
        i += 1
    return out


def _have_content(f, dpath):
    rev = f.rev_of(dpath, "#%d" % f.have[dpath])
    return f.depot.content(rev["digest"]) if rev and rev["digest"] else b""


def _exact(f, dpath, candidates):
    """The candidate whose content is the file's revision, or None."""
    if not candidates:
        return None
    pairs = [("digest", md5_hex(_have_content(f, dpath))), ("confirm", "dm-ExactMatch")]
    rev = f.rev_of(dpath, "#%d" % f.have[dpath])
    pairs.append(("type", type_code(rev["type"], f.line_end)))
    for i, local in enumerate(candidates):
        pairs += [("toFile%d" % i, local), ("index%d" % i, str(i))]
    f.req.session.send("client-ExactMatch", pairs)
    m = f.req.session.await_any(("dm-ExactMatch",))
    return m.get_str("toFile") if m.get("toFile") is not None else None


def _similar(f, dpath, candidates):
    """The candidate sharing more than half the file's lines, or None."""
    if not candidates:
        return None
    session = f.req.session
    content = _have_content(f, dpath)
    rev = f.rev_of(dpath, "#%d" % f.have[dpath])
    pairs = [("path", f.local_of(dpath)), ("handle", "match"),
             ("type", type_code(rev["type"], f.line_end)), ("fromFile", dpath), ("key", dpath)]
    for i, local in enumerate(candidates):
        pairs += [("index%d" % i, str(i)), ("toFile%d" % i, local)]
    session.send("client-OpenMatch", pairs)
    for i in range(0, len(content), CHUNK):
        session.send("client-WriteMatch", [("handle", "match"), ("data", content[i:i + CHUNK])])
    session.send("client-CloseMatch", [("handle", "match")])
    replies = barrier(session, [("client-AckMatch", [("handle", "match"), ("confirm", "dm-AckMatch")])])
    m = next((r for r in replies if r.func == "dm-AckMatch"), None)
    if m is None or m.get("toFile") is None:
        return None
    lines = len(content.splitlines())
    return m.get_str("toFile") if int(m.get_str("lower", "0")) * 2 > lines else None


@file_command("reconcile", with_value="c")
def reconcile(req, f, flags, rest):
    session = req.session
    edited, missing = _check_known(f)

    pairs = [("dir", f.root.rstrip("/")), ("confirm", "dm-ReconcileAdd"), ("traverse", "1")]
    pairs += [("mapTable%d" % i, line) for i, line in enumerate(_map_table(f))]
    if "I" in flags:
        pairs.append(("skipIgnore", "1"))
    if "s" in flags:
        pairs.append(("summary", "1"))
    else:
        pairs.append(("sendDigest", "1"))
    session.send("client-ReconcileAdd", pairs)
    found = _numbered(session.await_any(("dm-ReconcileAdd",)), "file")

    if "s" in flags:
        session.send("client-ReconcileFlush")
        for entry in found:
            req.info("%s - reconcile to add" % entry)
        return

    new = [local for local in found
           if _depot_of(f, local) is not None and _depot_of(f, local) not in f.opened]
    moves = []
    for dpath in list(missing):
        to = _exact(f, dpath, new)
        if to is None and "m" in flags:
            to = _similar(f, dpath, new)
        if to is not None:
            new.remove(to)
            missing.remove(dpath)
            moves.append((dpath, _depot_of(f, to)))
    session.send("client-ReconcileFlush")

    if not (edited or missing or new or moves):
        req.message(messages.Warning, {"text": "//%s/... - no file(s) to reconcile." % f.name})
        return
    change = flags.get("c") or "default"
    preview = "n" in flags
    for dpath in edited:
        if not preview:
            f.opened[dpath] = {"action": "edit", "change": change, "type": f.depot.head(dpath)["type"],
                               "user": req.user, "rev": f.have[dpath]}
        req.info("%s#%d - opened for edit" % (dpath, f.have[dpath]))
    for local in new:
        dpath = _depot_of(f, local)
        head = f.depot.head(dpath)
        rev = head["rev"] if head else 0
        if not preview:
            f.opened[dpath] = {"action": "add", "change": change, "type": "text", "user": req.user,
                               "rev": rev}
        req.info("%s#%d - opened for add" % (dpath, rev + 1))
    for dpath in missing:
        if not preview:
            f.opened[dpath] = {"action": "delete", "change": change,
                               "type": f.depot.head(dpath)["type"], "user": req.user,
                               "rev": f.have[dpath]}
        req.info("%s#%d - opened for delete" % (dpath, f.have[dpath]))
    for src, dst in moves:
        rev = f.have[src]
        if not preview:
            o = {"change": change, "type": f.depot.head(src)["type"], "user": req.user, "rev": rev}
            f.opened[src] = dict(o, action="move/delete", movedFile=dst)
            f.opened[dst] = dict(o, action="move/add", movedFile=src)
        req.info("%s#1 - moved from %s#%d" % (dst, src, rev))
    if not preview:
        f.save()
