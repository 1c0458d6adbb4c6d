"""Server facts and workspaces: "info", "client" (-o, -i, -d), "streams"
and "where"."""

import time

from .. import messages
from ..depot import default_client
from ..viewmap import View, client_to_local, local_to_client
from .auth import server_id
from .commands import register

SERVER_VERSION = "Vorn/LINUX26X86_64/2026.1/1 (2026/12/01)"

FORM_FIELDS = ["Client", "Update", "Access", "Owner", "Host", "Description", "Root",
               "Options", "SubmitOptions", "LineEnd", "Stream", "View"]
LIST_FIELDS = ("Description", "View")


@register("info", auth=False)
def info(req):
    depot = req.depot
    c = depot.client(req.client)
    lines = ["User name: " + req.user]
    if c is None:
        lines += ["Client name: " + req.client, "Client host: " + req.host, "Client unknown."]
    else:
        lines += ["Client name: " + req.client, "Client host: " + (c.get("Host") or req.host),
                  "Client root: " + c.get("Root", "")]
    peer = req.session.peer
    lines += [
        "Current directory: " + req.cwd,
        "Peer address: %s:%d" % peer,
        "Client address: " + peer[0],
        "Server address: " + server_id(req.session),
        "Server root: " + depot.folder,
        "Server date: " + time.strftime("%Y/%m/%d %H:%M:%S %z %Z"),
        "Server uptime: %d seconds" % int(time.time() - depot.started),
        "Server version: " + SERVER_VERSION,
        "Server license: none",
        "Case Handling: sensitive",
    ]
    if depot.state["unicode"]:
        lines.append("Unicode: enabled")
    for line in lines:
        req.info(line)


def format_spec(spec):
    out = ["# A Vorn workspace form.", ""]
    for f in FORM_FIELDS:
        v = spec.get(f, "")
        if f in LIST_FIELDS:
            items = v if isinstance(v, list) else v.split("\n")
            if f == "View" or any(items):
                out.append(f + ":")
                out += ["\t" + i for i in items]
                out.append("")
        elif v or f in ("Client", "Root", "Owner", "Options", "LineEnd"):
            out += ["%s:\t%s" % (f, v), ""]
    return "\n".join(out)


def parse_spec(text, list_fields=LIST_FIELDS):
    """Fields of a form; lines starting with "#" are comments, a field's
    value follows "Name:" on its line or on the tab-indented lines below."""
    spec = {}
    cur = None
    for line in text.split("\n"):
        if line.startswith("#"):
            continue
        if line[:1] in ("\t", " ") and cur is not None:
            spec[cur].append(line[1:] if line[0] == "\t" else line.strip())
            continue
        if ":" in line and line[:1].isalpha():
            name, _, value = line.partition(":")
            name = name.strip()
            value = value.strip()
            if name in list_fields:
                cur = name
                spec[name] = [value] if value else []
            else:
                cur = None
                spec[name] = value
        elif not line.strip():
            if cur in list_fields:
                spec[cur].append("")
    for name in list_fields:
        while spec.get(name) and spec[name][-1] == "":
            spec[name].pop()
    if "Description" in spec:
        spec["Description"] = "\n".join(spec["Description"])
    return spec


@register("client")
def client(req):
    flags, rest = req.flags()
    name = rest[0] if rest else req.client
    depot = req.depot
    if "o" in flags:
        spec = depot.client(name) or default_client(name, req.user, req.cwd, req.host)
        spec = dict(spec, Update=time.strftime("%Y/%m/%d %H:%M:%S"),
                    Access=time.strftime("%Y/%m/%d %H:%M:%S"))
        req.info(format_spec(spec))
        return
    if "d" in flags:
        if depot.client(name) is None:
            req.message(messages.ClientUnknown, {"client": name})
            return
        with depot.lock:
            depot.state["clients"].pop(name, None)
            depot.state["have"].pop(name, None)
            depot.save()
        req.info("Client %s deleted." % name)
        return
    if "i" in flags:
        session = req.session
        session.send("client-InputData", [("confirm", "dm-SpecIn")])
        reply = session.await_call("dm-SpecIn")
        spec = parse_spec(reply.get_str("data", ""))
        for field in ("Client", "Root"):
            if not spec.get(field):
                req.missing_field("client", field)
                return
        old = depot.client(spec["Client"])
        new = default_client(spec["Client"], req.user, spec["Root"])
        new.update({k: v for k, v in spec.items() if k in FORM_FIELDS and k not in ("Update", "Access")})
        if old == new:
            req.message(messages.ClientNotChanged, {"client": new["Client"]})
            return
        depot.save_client(new)
        req.message(messages.ClientSaved, {"client": new["Client"]})
        return
    req.message(messages.Failed, {"text": "Usage: client [ -o | -i | -d ] [ name ]"})


@register("streams")
def streams(req):
    for s in req.depot.state["streams"]:
        req.info("Stream %s %s %s '%s'" % (s["stream"], s.get("type", "mainline"),
                                           s.get("parent", "none"), s.get("name", "")))


def workspace(req):
    """The request's workspace spec, or None after sending the error."""
    spec = req.depot.client(req.client)
    if spec is None:
        req.message(messages.ClientUnknown, {"client": req.client})
        return None
    if spec.get("Host") and spec["Host"] != req.host:
        req.message(messages.ClientHost, {"client": req.client, "host": spec["Host"]})
        return None
    return spec


def unescape_local(path):
    return path.replace("%40", "@").replace("%23", "#").replace("%2A", "*") \
               .replace("%2a", "*").replace("%25", "%")


def where_of(req, spec, path):
    """(depot path, client path, local path) of one argument, or an error
    message and its arguments."""
    view = View(spec.get("View", []))
    root = spec.get("Root", "")
    name = spec["Client"]
    if path.startswith("//"):
        if path.startswith("//%s/" % name):
            cpath = path
        else:
            cpath = view.depot_to_client(path)
            if cpath is None:
                return messages.NotInView, {"path": path}
        local = client_to_local(name, root, cpath)
    else:
        local = req.local_path(path)
        cpath = local_to_client(name, root, local)
        if cpath is None:
            return messages.NotUnderRoot, [("path", local), ("root", root)]
    dpath = view.client_to_depot(cpath)
    if dpath is None:
        return messages.NotInView, {"path": path}
    return dpath, cpath, local


@register("where")
def where(req):
    spec = workspace(req)
    if spec is None:
        return
    flags, rest = req.flags()
    for path in rest or ["..."]:
        r = where_of(req, spec, path)
        if isinstance(r[0], messages.Msg):
            req.message(*r)
        else:
            dpath, cpath, local = r
            # A local path is written as it is on disk, without escapes.
            req.info("%s %s %s" % (dpath, cpath, unescape_local(local)))
