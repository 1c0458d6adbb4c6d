"""Changelists of the depot server: "change" (-o, -i, -d), "changes",
"describe" and "submit" (-c, -i, -d) with the upload of every added or
edited file through "client-SendFile"."""

import time

from .. import messages
from .commands import register
from .filebase import file_command, others_opened, type_code
from .workspace import parse_spec

FORM_HEAD = "# A Vorn change form.\n#\n#  Change, Client, User, Status, Description, Files.\n"


def change_files(f, change):
    return sorted(p for p, o in f.opened.items() if str(o["change"]) == str(change))


def format_change(f, number, ch):
    out = [FORM_HEAD]
    out.append("Change:\t%s\n" % (number if number else "new"))
    if number:
        out.append("Date:\t%s\n" % time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(ch["time"])))
    out.append("Client:\t%s\n" % (ch["client"] if ch else f.name))
    out.append("User:\t%s\n" % (ch["user"] if ch else f.req.user))
    out.append("Status:\t%s\n" % (ch["status"] if ch else "new"))
    out.append("Description:")
    desc = ch["desc"] if ch else "<enter description here>"
    out += ["\t" + line for line in desc.split("\n")]
    out.append("")
    files = change_files(f, number if number else "default") if not ch or ch["status"] == "pending" \
        else [p.rsplit("#", 1)[0] for p in ch.get("files", [])]
    if files or not number:
        out.append("Files:")
        for p in files:
            o = f.opened.get(p)
            out.append("\t%s\t# %s" % (p, o["action"] if o else "edit"))
        out.append("")
    return "\n".join(out)


def parse_change(text):
    """(change word, description, file paths) of a change form."""
    spec = parse_spec(text, ("Description", "Files"))
    files = [line.split("\t")[0].split(" #")[0].strip() for line in spec.get("Files", [])]
    files = [p for p in files if p]
    return spec.get("Change", ""), spec.get("Description", ""), files


def read_form(req):
    session = req.session
    session.send("client-InputData", [("confirm", "dm-ChangeIn")])
    return session.await_call("dm-ChangeIn").get_str("data", "")


@file_command("change")
def change(req, f, flags, rest):
    changes = req.depot.state["changes"]
    if "d" in flags:
        num = rest[0] if rest else ""
        ch = changes.get(num)
        if ch is None:
            req.error("Change %s unknown." % num)
        elif ch["status"] != "pending":
            req.error("Change %s is already committed." % num)
        elif change_files(f, int(num)):
            req.error("Change %s has %d open file(s) associated with it and can't be deleted."
                      % (num, len(change_files(f, int(num)))))
        else:
            del changes[num]
            req.depot.save()
            req.info("Change %s deleted." % num)
        return
    if "o" in flags:
        num = rest[0] if rest else ""
        if num and num not in changes:
            req.error("Change %s unknown." % num)
            return
        req.info(format_change(f, int(num) if num else 0, changes.get(num)))
        return
    if "i" in flags:
        word, desc, files = parse_change(read_form(req))
        if not desc.strip():
            req.missing_field("change", "Description")
            return
        if word in ("", "new"):
            num = req.depot.new_change(req.user, f.name, desc)
            moved = move_into(f, files, num)
            req.info("Change %d created with %d open file(s)." % (num, moved))
        else:
            ch = changes.get(word)
            if ch is None or ch["status"] != "pending":
                req.error("Change %s unknown." % word)
                return
            ch["desc"] = desc
            move_into(f, files, int(word))
            req.info("Change %s updated." % word)
        req.depot.save()
        return
    req.error("Usage: change [ -o | -i | -d ] [ changelist# ]")


def move_into(f, files, num):
    moved = 0
    for p in files:
        if p in f.opened:
            f.opened[p]["change"] = num
            moved += 1
    return moved


def change_line(num, ch, long_form):
    date = time.strftime("%Y/%m/%d", time.localtime(ch["time"]))
    who = "%s@%s" % (ch["user"], ch["client"])
    star = " *pending*" if ch["status"] == "pending" else ""
    if long_form:
        body = "\n".join("\t" + line for line in ch["desc"].split("\n"))
        return "Change %s on %s by %s%s\n\n%s\n" % (num, date, who, star, body)
    short = ch["desc"].replace("\n", " ")[:31]
    return "Change %s on %s by %s%s '%s'" % (num, date, who, star, short)


@register("changes")
def changes_(req):
    flags, rest = req.flags(with_value="sucm")
    out = []
    for num, ch in req.depot.state["changes"].items():
        n = int(num)
        if "s" in flags and ch["status"] != flags["s"]:
            continue
        if "u" in flags and ch["user"] != flags["u"]:
            continue
        if "c" in flags and ch["client"] != flags["c"]:
            continue
        if rest and not any(in_range(n, ch, r) for r in rest):
            continue
        out.append((n, ch))
    out.sort(key=lambda x: -x[0])
    if "m" in flags:
        out = out[:int(flags["m"] or 0)]
    for n, ch in out:
        req.info(change_line(n, ch, "l" in flags or "L" in flags))


def in_range(n, ch, arg):
    """Whether change n matches an argument "@a,@b", "@a" or a path."""
    if arg.startswith("@"):
        parts = [p.lstrip("@") for p in arg.split(",")]
        try:
            lo = int(parts[0])
            hi = int(parts[-1]) if len(parts) > 1 else lo
        except ValueError:
            return False
        return lo <= n <= hi if len(parts) > 1 else n <= lo
    prefix = arg.split("...")[0]
    return any(p.startswith(prefix) for p in ch.get("files", []))


@register("describe")
def describe(req):
    flags, rest = req.flags()
    for num in rest:
        ch = req.depot.state["changes"].get(num)
        if ch is None:
            req.error("%s - no such changelist." % num)
            continue
        when = time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(ch["time"]))
        star = " *pending*" if ch["status"] == "pending" else ""
        body = "\n".join("\t" + line for line in ch["desc"].split("\n"))
        req.info("Change %s by %s@%s on %s%s\n\n%s\n" % (num, ch["user"], ch["client"], when, star, body))
        req.info("Affected files ...", 0)
        if ch["status"] == "pending":
            files = []
            for c, opened in req.depot.state["opened"].items():
                files += ["%s#%d %s" % (p, o.get("rev", 0), o["action"])
                          for p, o in sorted(opened.items()) if str(o["change"]) == num]
        else:
            files = []
            for entry in ch.get("files", []):
                p, _, r = entry.rpartition("#")
                rev = req.depot.revisions(p)[int(r) - 1]
                files.append("%s#%s %s" % (p, r, rev["action"]))
        for line in files:
            req.info(line, 1)


def upload(f, dpath, o):
    """Asks the client for one file's content; the bytes, or None when the
    client declined."""
    session = f.req.session
    session.send("client-SendFile", [
        ("path", f.local_of(dpath)), ("type", type_code(o["type"], f.line_end)),
        ("handle", "submit"), ("open", "dm-OpenFile"), ("write", "dm-WriteFile"),
        ("confirm", "dm-SubmitFile"), ("decline", "dm-SubmitFail")])
    msg = session.await_any(("dm-OpenFile", "dm-SubmitFail", "dm-SubmitFile"))
    data = bytearray()
    while msg.func == "dm-OpenFile" or msg.func == "dm-WriteFile":
        data += msg.get("data", b"") if msg.func == "dm-WriteFile" else b""
        msg = session.await_any(("dm-WriteFile", "dm-SubmitFile", "dm-SubmitFail"))
    return bytes(data) if msg.func == "dm-SubmitFile" else None


def submit_failed(req, num, problems):
    """One error of several messages: the problems, then the advice."""
    msgs = [(messages.Failed, [("text%d" % i, p)]) for i, p in enumerate(problems)]
    advice = "Submit aborted -- fix problems then use 'p4 submit -c %d'." % num
    msgs.append((messages.Failed, [("advice", advice)]))
    messages.send_messages(req.session, msgs)


@file_command("submit", with_value="cd")
def submit(req, f, flags, rest):
    changes = req.depot.state["changes"]
    if "c" in flags:
        num = flags["c"]
        ch = changes.get(num)
        if ch is None or ch["status"] != "pending":
            req.error("Change %s unknown." % num)
            return
        num = int(num)
        files = change_files(f, num)
    else:
        if "i" in flags:
            word, desc, listed = parse_change(read_form(req))
            if not desc.strip():
                req.missing_field("change", "Description")
                return
        else:
            word, desc, listed = "new", flags.get("d", ""), change_files(f, "default")
            if not desc:
                req.error("Usage: submit -d description | -c changelist# | -i")
                return
        if word not in ("", "new"):
            ch = changes.get(word)
            if ch is None or ch["status"] != "pending":
                req.error("Change %s unknown." % word)
                return
            ch["desc"] = desc
            num = int(word)
            move_into(f, listed, num)
            files = change_files(f, num)
        else:
            files = [p for p in listed if p in f.opened and f.opened[p]["change"] == "default"]
            if not files:
                req.error("No files to submit.")
                return
            num = req.depot.new_change(req.user, f.name, desc)
            move_into(f, files, num)
    if not files:
        req.error("No files to submit.")
        return
    req.info("Submitting change %d." % num)
    if any(f.opened[p].get("resolve") for p in files):
        # Resolves scheduled earlier and not done: a message of its own,
        # then the advice.
        f.save()
        req.error("Merges still pending -- use 'resolve' to merge files.")
        submit_failed(req, num, [])
        return
    problems = []
    for p in files:
        o = f.opened[p]
        head = f.depot.head(p)
        if o["action"] in ("edit", "delete", "move/delete") and head and head["rev"] > o.get("rev", 0):
            o["resolve"] = {"base": o.get("rev", 0), "theirs": head["rev"]}
            problems.append("%s - must resolve #%d before submitting" % (p, head["rev"]))
        for c, other in others_opened(f, p):
            if other.get("lock"):
                problems.append("%s - locked by %s@%s" % (p, other["user"], c))
    if problems:
        f.save()
        submit_failed(req, num, problems)
        return
    req.info("Locking %d files ..." % len(files))
    contents = {}
    for p in files:
        o = f.opened[p]
        if o["action"] in ("add", "edit", "move/add"):
            data = upload(f, p, o)
            if data is None:
                f.save()
                submit_failed(req, num, ["%s - file could not be transferred" % p])
                return
            contents[p] = data
    with f.depot.batch():
        for p in files:
            o = f.opened.pop(p)
            rev = f.depot.add_revision(p, contents.get(p, b""), o["type"], o["action"], num)
            if o["action"] in ("delete", "move/delete"):
                f.have.pop(p, None)
            else:
                f.have[p] = rev["rev"]
                f.chmod(f.local_of(p), False)
            req.info("%s %s#%d" % (o["action"], p, rev["rev"]), 1)
        changes[str(num)]["status"] = "submitted"
        changes[str(num)]["time"] = int(time.time())
        f.save()
    req.info("Change %d submitted." % num)

