"""Workspace file commands of the depot server: "fstat", "sync", "edit",
"add", "revert", "lock", "unlock", "reopen", "delete", "move", "resolve"
(-n [-o], -am, -af, -as, -at, -ay, or interactive; the dialogues are in
handlers/resolve.py) and "print".

File arguments are local paths (absolute, or relative to the client's
"cwd"), workspace paths ("//ws/...") or depot paths ("//depot/..."); "..."
and "*" are wildcards, "%40", "%23", "%2A" and "%25" stand for "@", "#",
"*" and "%", and a trailing "#rev", "#head" or "@change" names a revision.
Depot paths are kept unescaped inside the depot.

A command costs one pass over its arguments and at most one over the
depot: an argument without wildcards is a dictionary look-up, and the
paths a wildcard is matched against are gathered once per command (a
literal prefix narrows them to a sorted range).

Files reach the workspace through the client's file services: "client-
OpenFile", "client-WriteFile" and "client-CloseFile" under one handle, then
"client-Ack", whose "confirm" or "decline" answer tells whether the client
wrote the file; "client-DeleteFile", "client-ChmodFile", "client-MoveFile"
and "client-CheckFile" do the rest.
"""

from .. import messages
from ..depot import md5_hex
from ..viewmap import local_to_client
from . import resolve as dialogue  # the merge and action-resolve dialogues
from .filebase import (TEXTUAL, Pool, barrier, base_type, file_command, others_opened,
                       pattern_regex, split_rev, type_code, unescape)
from .filebase import files_of  # noqa: F401  (the request's file view, as before)


def opened_line(f, dpath, o):
    rev = o.get("rev", 0)
    return "%s#%d - %s" % (dpath, rev, o["action"])


# -- fstat -------------------------------------------------------------------


@file_command("fstat", with_value="TeF")
def fstat(req, f, flags, rest):
    fields = set(flags["T"].replace(",", " ").split()) if "T" in flags else None
    change = flags.get("e")
    only_opened = "W" in flags or "R" in flags or change is not None
    candidates = sorted(f.opened) if only_opened else None
    records, seen = [], 0
    for dpath, revspec in f.each(rest, candidates,
                                 missing=messages.NotOpened if only_opened else messages.NoSuchFile):
        seen += 1
        o = f.opened.get(dpath)
        if change is not None and (o is None or str(o.get("change")) != str(change)):
            continue
        records.append(fstat_record(f, dpath, o))
    if seen and not records:
        req.message(messages.NotOpened, {"path": " ".join(rest) or "//..."})
    for rec in records:
        pairs = [(k, v) for k, v in rec if fields is None or k in fields]
        req.session.send("client-FstatInfo", pairs)


def fstat_record(f, dpath, o):
    rec = [("depotFile", dpath)]
    local = f.local_of(dpath)
    if local is not None:
        rec += [("clientFile", local), ("isMapped", "")]
    head = f.depot.head(dpath)
    if head is not None:
        rec += [("headAction", head["action"]), ("headType", head["type"]),
                ("headTime", str(head["time"])), ("headRev", str(head["rev"])),
                ("headChange", str(head["change"]))]
    have = f.have.get(dpath)
    if have:
        rec.append(("haveRev", str(have)))
    if o is not None:
        rec += [("action", o["action"]), ("change", str(o["change"])), ("type", o["type"]),
                ("actionOwner", o["user"])]
        if o.get("movedFile"):
            rec.append(("movedFile", o["movedFile"]))
        if o.get("resolve"):
            rec.append(("unresolved", ""))
        if o.get("lock"):
            rec.append(("ourLock", ""))
    others = others_opened(f, dpath)
    for i, (c, od) in enumerate(others):
        rec += [("otherOpen%d" % i, "%s@%s" % (od["user"], c)), ("otherAction%d" % i, od["action"])]
        if od.get("lock"):
            rec.append(("otherLock", ""))
            rec.append(("otherLock%d" % i, "%s@%s" % (od["user"], c)))
    if others:
        rec.append(("otherOpen", str(len(others))))
    return rec


# -- sync --------------------------------------------------------------------

# Transfers a sync starts before it reads the client's answers: a few
# dozen small answers fit the socket buffers, and the round trip is paid
# once a window, not once a file.
SYNC_WINDOW = 32


@file_command("sync")
def sync(req, f, flags, rest):
    rest = rest or ["//%s/..." % f.name]
    pool = Pool(f)
    f.sent = []  # transfers started, answers not yet read: (dpath, rev, line)
    for arg in rest:
        r = f.match(arg, pool=pool)
        if isinstance(r[0], messages.Msg):
            settle(f)
            req.message(*r)
            continue
        found, revspec = r
        found = [p for p in found if f.depot.revisions(p)]
        if not found:
            settle(f)
            req.message(messages.NoSuchFile, {"path": arg})
            continue
        changed = False
        for dpath in found:
            changed |= sync_one(f, dpath, revspec, "n" in flags, "k" in flags)
        if not changed:
            settle(f)
            req.message(messages.UpToDate, {"path": arg})
    settle(f)
    f.save()


def settle(f, keep=0):
    """Reads the answers of the started transfers until `keep` are left
    (in order: each written file enters the have list and is reported), so
    that whatever the sync says next follows them."""
    while len(f.sent) > keep:
        dpath, want, line = f.sent.pop(0)
        if f.file_written():
            f.have[dpath] = want
            f.req.info(line)


def sync_one(f, dpath, revspec, preview, keep):
    """Brings one file to the revision; True when anything was done."""
    req = f.req
    target = f.rev_of(dpath, revspec)
    have = f.have.get(dpath, 0)
    local = f.local_of(dpath)
    if local is None:
        return False
    o = f.opened.get(dpath)
    want = 0 if target is None or target["action"] == "delete" else target["rev"]
    if want == have:
        return False
    settle(f, SYNC_WINDOW - 1 if o is None and want and not (preview or keep) else 0)
    if o is not None:
        if o["action"] in ("edit", "delete") and target is not None and want > o.get("rev", 0):
            o["resolve"] = {"base": o.get("rev", 0), "theirs": want}
            f.have[dpath] = want
            req.info("%s#%d - is opened for %s - not changed" % (dpath, want, o["action"]))
            req.info("... %s - must resolve #%d before submitting" % (dpath, want), 1)
            return True
        return False
    if want == 0:
        if not preview:
            if not keep:
                f.delete_local(local)
            f.have.pop(dpath, None)
        req.info("%s#%d - deleted as %s" % (dpath, target["rev"] if target else have, local))
        return True
    verb = "added as" if have == 0 else "updating"
    line = "%s#%d - %s %s" % (dpath, want, verb, local)
    if preview or keep:
        if not preview:
            f.have[dpath] = want
        req.info(line)
        return True
    f.start_file(local, target)  # its answer is read by a later settle()
    f.sent.append((dpath, want, line))
    return True


# -- opening files -------------------------------------------------------------

def change_of(req, flags):
    c = flags.get("c")
    if c in (None, "", "default"):
        return "default"
    if c not in req.depot.state["changes"] or req.depot.state["changes"][c]["status"] != "pending":
        req.error("Change %s unknown." % c)
        return None
    return int(c)


def exclusive_holder(f, dpath, ftype):
    if "+l" not in ftype and "l" not in base_type(ftype)[1]:
        return None
    for c, o in others_opened(f, dpath):
        return "%s@%s" % (o["user"], c)
    return None


@file_command("edit", with_value="ct")
def edit(req, f, flags, rest):
    change = change_of(req, flags)
    if change is None:
        return
    for dpath, _ in f.each(rest):
        head = f.depot.head(dpath)
        have = f.have.get(dpath, 0)
        o = f.opened.get(dpath)
        if o is not None:
            req.info("%s#%d - currently opened for %s" % (dpath, o.get("rev", 0), o["action"]))
            continue
        if head is None or head["action"] == "delete" or not have:
            req.message(messages.NotOnClient, {"path": dpath})
            continue
        holder = exclusive_holder(f, dpath, head["type"])
        if holder:
            req.error("%s - can't edit exclusive file already opened by %s" % (dpath, holder))
            continue
        f.opened[dpath] = {"action": "edit", "change": change, "type": flags.get("t") or head["type"],
                           "user": req.user, "rev": have}
        f.chmod(f.local_of(dpath), True)
        req.info("%s#%d - opened for edit" % (dpath, have))
        for c, o in others_opened(f, dpath):
            req.info("... %s - also opened by %s@%s" % (dpath, o["user"], c), 1)
    f.save()


@file_command("add", with_value="ct")
def add(req, f, flags, rest):
    change = change_of(req, flags)
    if change is None:
        return
    todo = []
    for arg in rest:
        local = req.local_path(arg if "f" in flags else unescape(arg))
        cpath = local_to_client(f.name, f.root, local)
        if cpath is None:
            req.message(messages.NotUnderRoot, [("path", local), ("root", f.root)])
            continue
        dpath = f.view.client_to_depot(cpath)
        if dpath is None:
            req.message(messages.NotInView, {"path": arg})
            continue
        head = f.depot.head(dpath)
        if dpath in f.opened:
            req.info("%s - currently opened for %s" % (dpath, f.opened[dpath]["action"]))
            continue
        if head is not None and head["action"] != "delete":
            req.message(messages.Warning, {"text": "%s - can't add existing file" % local})
            continue
        todo.append((dpath, local, head))
    calls = [("client-CheckFile", [("path", local), ("confirm", "dm-Check%d" % i), ("handle", str(i))])
             for i, (dpath, local, head) in enumerate(todo)]
    replies = {m.func: m for m in barrier(req.session, calls)}
    for i, (dpath, local, head) in enumerate(todo):
        reply = replies.get("dm-Check%d" % i)
        if reply is None:
            continue  # the client refused it and said why
        ftype = flags.get("t") or reply.get_str("type", "text")
        rev = head["rev"] if head else 0
        f.opened[dpath] = {"action": "add", "change": change, "type": ftype, "user": req.user, "rev": rev}
        req.info("%s#%d - opened for add" % (dpath, rev + 1))
    f.save()


@file_command("delete", with_value="c")
def delete(req, f, flags, rest):
    change = change_of(req, flags)
    if change is None:
        return
    for dpath, _ in f.each(rest):
        have = f.have.get(dpath, 0)
        o = f.opened.get(dpath)
        if o is not None:
            req.info("%s#%d - currently opened for %s" % (dpath, o.get("rev", 0), o["action"]))
            continue
        if not have:
            req.message(messages.NotOnClient, {"path": dpath})
            continue
        f.opened[dpath] = {"action": "delete", "change": change, "type": f.depot.head(dpath)["type"],
                           "user": req.user, "rev": have}
        if "k" not in flags:
            f.delete_local(f.local_of(dpath))
        req.info("%s#%d - opened for delete" % (dpath, have))
    f.save()


@file_command("move", with_value="ct")
def move(req, f, flags, rest):
    if len(rest) != 2:
        req.error("Usage: move [-c changelist# -f -k -n -t filetype] from to")
        return
    src = f.match(rest[0], sorted(f.opened))
    if isinstance(src[0], messages.Msg) or not src[0]:
        req.message(messages.Warning, {"text": "%s - file(s) not opened for edit." % rest[0]})
        return
    dst_pat = f.depot_pattern(split_rev(rest[1])[0])
    if not isinstance(dst_pat, str):
        req.message(*dst_pat)
        return
    moves = []
    for s in src[0]:
        o = f.opened[s]
        if o["action"] not in ("edit", "add", "move/add"):
            req.error("%s - not opened for edit" % s)
            continue
        if "..." in dst_pat:
            m = pattern_regex(f.depot_pattern(split_rev(rest[0])[0])).match(s)
            d = dst_pat
            for g in m.groups():
                d = d.replace("...", g, 1)
        else:
            d = dst_pat
        head = f.depot.head(d)
        if (head is not None and head["action"] != "delete") or d in f.opened:
            req.error("%s - can't move to an existing file" % d)
            continue
        moves.append((s, d))
    for s, d in moves:
        o = f.opened[s]
        slocal, dlocal = f.local_of(s), f.local_of(d)
        if "k" not in flags and not f.depot.state.get("moves_leave_disk"):
            pairs = [("path", slocal), ("path2", dlocal), ("type", type_code(o["type"], f.line_end)),
                     ("type2", type_code(o["type"], f.line_end)), ("confirm", "dm-MoveFile"),
                     ("rmdir", "")]
            if "f" in flags:
                pairs.append(("force", ""))
            replies = barrier(req.session, [("client-MoveFile", pairs)])
            if not any(m.func == "dm-MoveFile" for m in replies):
                continue  # the client said why
        if o["action"] == "add":
            f.opened[d] = f.opened.pop(s)
        elif o["action"] == "move/add":
            orig = o.get("movedFile")
            f.opened[d] = f.opened.pop(s)
            if orig in f.opened:
                f.opened[orig]["movedFile"] = d
        else:
            f.opened[s] = dict(o, action="move/delete", movedFile=d)
            f.opened[d] = dict(o, action="move/add", movedFile=s)
        req.info("%s#1 - moved from %s#%d" % (d, s, o.get("rev", 0)))
    f.save()


@file_command("revert", with_value="c")
def revert(req, f, flags, rest):
    rest = rest or ["//%s/..." % f.name]
    chosen = []
    for dpath, _ in f.each(rest, sorted(f.opened), missing=messages.NotOpened):
        o = f.opened[dpath]
        if "c" in flags and str(o["change"]) != (flags["c"] if flags["c"] != "default" else "default"):
            continue
        chosen.append(dpath)
    if "a" in flags:
        chosen = unchanged(f, chosen)
    for dpath in chosen:
        o = f.opened.get(dpath)
        if o is None:
            continue
        local = f.local_of(dpath)
        rev = f.rev_of(dpath, "#%d" % o["rev"]) if o.get("rev") else None
        keep = "k" in flags
        if o["action"] == "add":
            f.opened.pop(dpath)
            req.info("%s#none - was add, abandoned" % dpath)
            continue
        if o["action"] == "move/add":
            orig = o.get("movedFile")
            f.opened.pop(dpath)
            if not keep:
                f.delete_local(local)
            if orig in f.opened:
                oo = f.opened.pop(orig)
                r = f.rev_of(orig, "#%d" % oo["rev"])
                if not keep and r is not None:
                    f.send_file(f.local_of(orig), r)
                req.info("%s#%d - was move/delete, reverted" % (orig, oo["rev"]))
            req.info("%s#%d - was move/add, %s" % (dpath, 1, "abandoned" if keep else "deleted"))
            continue
        f.opened.pop(dpath)
        if not keep and rev is not None:
            f.send_file(local, rev)
        elif not keep:
            f.chmod(local, False)
        req.info("%s#%d - was %s, reverted" % (dpath, o.get("rev", 0), o["action"]))
    f.save()


def unchanged(f, paths):
    """The opened files whose workspace content equals their revision."""
    calls, keyed = [], {}
    for i, dpath in enumerate(paths):
        o = f.opened[dpath]
        rev = f.rev_of(dpath, "#%d" % o.get("rev", 0)) if o.get("rev") else None
        if o["action"] != "edit" or rev is None:
            continue
        content = f.depot.content(rev["digest"])
        keyed["dm-Same%d" % i] = dpath
        calls.append(("client-CheckFile", [("path", f.local_of(dpath)), ("type", type_code(rev["type"])),
                                           ("digest", md5_hex(content)), ("confirm", "dm-Same%d" % i)]))
    same = []
    for m in barrier(f.req.session, calls):
        if m.func in keyed and m.get_str("status") == "same":
            same.append(keyed[m.func])
    return [p for p in paths if p in same]


@file_command("lock", with_value="c")
def lock(req, f, flags, rest):
    for dpath, _ in f.each(rest, sorted(f.opened), missing=messages.NotOpened):
        holder = next(("%s@%s" % (o["user"], c) for c, o in others_opened(f, dpath) if o.get("lock")), None)
        if holder:
            req.info("%s - already locked by %s" % (dpath, holder))
            continue
        f.opened[dpath]["lock"] = True
        req.info("%s - locking" % dpath)
    f.save()


@file_command("unlock", with_value="c")
def unlock(req, f, flags, rest):
    for dpath, _ in f.each(rest, sorted(f.opened), missing=messages.NotOpened):
        if f.opened[dpath].pop("lock", None):
            req.info("%s - unlocking" % dpath)
        else:
            req.message(messages.Warning, {"text": "%s - file not locked" % dpath})
    f.save()


@file_command("reopen", with_value="ct")
def reopen(req, f, flags, rest):
    change = change_of(req, flags) if "c" in flags else None
    if "c" in flags and change is None:
        return
    for dpath, _ in f.each(rest, sorted(f.opened), missing=messages.NotOpened):
        o = f.opened[dpath]
        if change is not None:
            o["change"] = change
            req.info("%s#%d - reopened; change %s" % (dpath, o.get("rev", 0), change))
        if flags.get("t"):
            o["type"] = flags["t"]
            req.info("%s#%d - reopened; type %s" % (dpath, o.get("rev", 0), flags["t"]))
    f.save()


@file_command("resolve")
def resolve(req, f, flags, rest):
    how = flags.get("a") or "m" if "a" in flags else None
    if how is not None and how not in ("t", "y", "m", "s", "f"):
        req.error("Unknown resolve flag '-a%s': use -am, -af, -as, -at or -ay." % how)
        return
    pending = sorted(p for p, o in f.opened.items() if o.get("resolve"))
    for dpath, _ in f.each(rest or ["//%s/..." % f.name], pending,
                           missing=messages.NoToResolve):
        o = f.opened[dpath]
        r = o["resolve"]
        local = f.local_of(dpath)
        if "n" in flags and base_type(o["type"])[0] not in TEXTUAL:
            req.info("%s - vs %s#%d" % (local, dpath, r["theirs"]))  # no merge of content
            continue
        if "n" in flags:
            line = "%s - merging %s#%d" % (local, dpath, r["theirs"])
            if "o" in flags and r.get("base"):
                line += " using base %s#%d" % (dpath, r["base"])
            req.info(line)
            dialogue.preview(f, dpath, o)
            continue
        if r.get("action") or how not in ("t", "y"):
            dialogue.resolve_one(f, dpath, o, how)
            continue
        if how == "t":
            f.send_file(local, f.rev_of(dpath, "#%d" % r["theirs"]), writable=True)
            req.info("%s - vs %s#%d" % (local, dpath, r["theirs"]))
            req.info("%s - copy from %s" % (local, dpath))
        else:
            req.info("%s - vs %s#%d" % (local, dpath, r["theirs"]))
            req.info("%s - ignored %s" % (local, dpath))
        o["rev"] = r["theirs"]
        o.pop("resolve")
    f.save()


@file_command("print", with_value="o")
def print_(req, f, flags, rest):
    everything = sorted(f.depot.state["files"])
    pool = Pool(f, everything)
    for arg in rest:
        r = f.match(arg, everything, pool)
        if isinstance(r[0], messages.Msg):
            req.message(*r)
            continue
        found, revspec = r
        printed = False
        for dpath in found:
            rev = f.rev_of(dpath, revspec)
            if rev is None or rev["action"] == "delete":
                continue
            printed = True
            if "q" not in flags:
                req.info("%s#%d - %s change %d (%s)" % (dpath, rev["rev"], rev["action"], rev["change"],
                                                        rev["type"]))
            if "o" in flags:
                f.send_file(flags["o"], rev, handle="print", writable=True)
            else:
                content = f.depot.content(rev["digest"])
                req.session.send("client-OutputText" if base_type(rev["type"])[0] == "text"
                                 else "client-OutputBinary", [("data", content)])
        if not printed:
            req.message(messages.NoSuchFile, {"path": arg})
