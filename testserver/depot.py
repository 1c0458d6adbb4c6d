"""The depot model of the test server: users with passwords and tickets,
workspaces (client forms), streams, depot files with their
revisions, the have-list of each workspace, opened files and changelists.

The state lives in one JSON document, `state.json` in the data folder,
rewritten whole (through a temporary file and a rename) after every change;
file revisions keep their content in `archive/` under the data folder, one
file per content digest.  A server started again on the same folder finds
everything as it was.  A seed document (same shape, see README.md) fills a
new data folder.

All access goes through one lock: commands of different connections run in
their own threads.
"""

import contextlib
import copy
import hashlib
import json
import os
import secrets
import threading
import time

TICKET_LIFETIME = 12 * 3600


def md5_hex(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return hashlib.md5(data).hexdigest().upper()


def empty_state():
    return {
        "server_id": "",
        "unicode": False,
        "users": {},      # name -> {"password": str or "", "tickets": {ticket: expiry}}
        "clients": {},    # name -> spec fields (see default_client)
        "streams": [],    # [{"stream": path, "type": word, "parent": path, "name": text}]
        "files": {},      # depot path -> [revision, ...]; revision 1 first
        "have": {},       # client -> {depot path: rev}
        "opened": {},     # client -> {depot path: {"action", "change", "type", "user", ...}}
        "changes": {},    # number (text) -> {"user", "client", "desc", "status", "time", "files"}
        "next_change": 1,
    }


def default_client(name, user, root, host=""):
    return {
        "Client": name,
        "Owner": user,
        "Host": host,
        "Description": "Created by %s." % user,
        "Root": root,
        "Options": "noallwrite noclobber nocompress unlocked nomodtime normdir",
        "SubmitOptions": "submitunchanged",
        "LineEnd": "local",
        "Stream": "",
        "View": ["//depot/... //%s/..." % name],
    }


class Depot:
    def __init__(self, folder, seed=None):
        self.folder = folder
        self.lock = threading.RLock()
        self._batching = threading.local()
        self.started = time.time()
        os.makedirs(os.path.join(folder, "archive"), exist_ok=True)
        path = os.path.join(folder, "state.json")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                self.state = json.load(f)
        else:
            self.state = empty_state()
            if seed:
                with self.batch():
                    self.apply_seed(seed)
            self.save()

    # -- persistence -------------------------------------------------------

    @contextlib.contextmanager
    def batch(self):
        """Within it, this thread's saves are gathered into one at its end:
        a seed or a submit of many files writes the state once, not once
        a file."""
        depth = getattr(self._batching, "depth", 0)
        self._batching.depth = depth + 1
        try:
            yield
        finally:
            self._batching.depth = depth
            if depth == 0 and getattr(self._batching, "dirty", False):
                self._batching.dirty = False
                self.save()

    def save(self):
        if getattr(self._batching, "depth", 0):
            self._batching.dirty = True
            return
        with self.lock:
            path = os.path.join(self.folder, "state.json")
            tmp = path + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(self.state, f, indent=1, sort_keys=True)
            os.replace(tmp, path)

    def apply_seed(self, seed):
        """Seed format: {"server_id", "unicode", "moves_leave_disk", "users": {name: password},
        "clients": {name: {spec fields}}, "streams": [...],
        "files": {depot path: text content or {"content", "type"}}}; files
        are submitted as change 1 by the first user."""
        st = self.state
        st["server_id"] = seed.get("server_id", st["server_id"])
        st["unicode"] = bool(seed.get("unicode", st["unicode"]))
        if seed.get("moves_leave_disk"):
            st["moves_leave_disk"] = True  # "move" records, as with -k, and sends no client-MoveFile
        for name, pw in seed.get("users", {}).items():
            st["users"][name] = {"password": pw or "", "tickets": {}}
        for name, spec in seed.get("clients", {}).items():
            c = default_client(name, spec.get("Owner", next(iter(st["users"]), "")),
                               spec.get("Root", ""))
            c.update(spec)
            c["Client"] = name
            st["clients"][name] = c
        st["streams"] = list(seed.get("streams", st["streams"]))
        files = seed.get("files", {})
        if files:
            user = next(iter(st["users"]), "vorn")
            change = self.new_change(user, "", "Initial import.")
            for dpath, f in sorted(files.items()):
                if isinstance(f, str):
                    f = {"content": f}
                content = f.get("content", "")
                if isinstance(content, str):
                    content = content.encode("utf-8")
                self.add_revision(dpath, content, f.get("type", "text"), "add", change)
            self.state["changes"][str(change)]["status"] = "submitted"
        self.apply_history(seed)

    def apply_history(self, seed):
        """The seed's later history, for tests that need files in every
        state: "revisions": {depot path: [text or {"content", "type",
        "action", and the change's "user", "client", "desc"}, ...]}, each
        list submitted as one more change per entry; "changes": {number:
        {"user", "client", "desc"}}, pending changelists;
        "have": {client: {depot path: rev}}; "opened": {client: {depot
        path: {"action", "user", and optionally "change", "type", "rev",
        "lock", "movedFile", "resolve": {"base", "theirs"}}}}."""
        st = self.state
        user = next(iter(st["users"]), "vorn")
        for dpath, revs in sorted(seed.get("revisions", {}).items()):
            for r in revs:
                if isinstance(r, str):
                    r = {"content": r}
                change = self.new_change(r.get("user", user), r.get("client", ""),
                                         r.get("desc", "Seeded revision."))
                content = r.get("content", "")
                if isinstance(content, str):
                    content = content.encode("utf-8")
                self.add_revision(dpath, content, r.get("type", "text"), r.get("action", "edit"),
                                  change)
                st["changes"][str(change)]["status"] = "submitted"
        for num, ch in sorted(seed.get("changes", {}).items(), key=lambda kv: int(kv[0])):
            st["changes"][str(num)] = {"user": ch.get("user", user), "client": ch.get("client", ""),
                                       "desc": ch.get("desc", ""), "status": "pending",
                                       "time": int(time.time()), "files": []}
            st["next_change"] = max(st["next_change"], int(num) + 1)
        for client, files in seed.get("have", {}).items():
            st["have"].setdefault(client, {}).update(files)
        for client, files in seed.get("opened", {}).items():
            for dpath, o in files.items():
                o = dict(o)
                head = self.head(dpath)
                o.setdefault("change", "default")
                o.setdefault("type", head["type"] if head else "text")
                o.setdefault("rev", head["rev"] if head and o.get("action") != "add" else 0)
                st["opened"].setdefault(client, {})[dpath] = o

    # -- users and tickets -------------------------------------------------

    def user(self, name):
        return self.state["users"].get(name)

    def issue_ticket(self, name):
        with self.lock:
            ticket = secrets.token_hex(16).upper()
            u = self.state["users"][name]
            now = time.time()
            u["tickets"] = {t: e for t, e in u["tickets"].items() if e > now}
            u["tickets"][ticket] = now + TICKET_LIFETIME
            self.save()
            return ticket

    def valid_tickets(self, name):
        u = self.user(name)
        if u is None:
            return {}
        now = time.time()
        return {t: e for t, e in u["tickets"].items() if e > now}

    def drop_tickets(self, name):
        with self.lock:
            u = self.user(name)
            if u is not None and u["tickets"]:
                u["tickets"] = {}
                self.save()

    # -- workspaces --------------------------------------------------------

    def client(self, name):
        return self.state["clients"].get(name)

    def save_client(self, spec):
        with self.lock:
            self.state["clients"][spec["Client"]] = spec
            self.save()

    # -- files and changes ---------------------------------------------------

    def store_content(self, content):
        digest = md5_hex(content)
        path = os.path.join(self.folder, "archive", digest)
        if not os.path.exists(path):
            tmp = path + ".tmp.%d" % threading.get_ident()
            with open(tmp, "wb") as f:
                f.write(content)
            os.replace(tmp, path)
        return digest

    def content(self, digest):
        with open(os.path.join(self.folder, "archive", digest), "rb") as f:
            return f.read()

    def revisions(self, dpath):
        return self.state["files"].get(dpath, [])

    def head(self, dpath):
        revs = self.revisions(dpath)
        return revs[-1] if revs else None

    def add_revision(self, dpath, content, ftype, action, change):
        with self.lock:
            revs = self.state["files"].setdefault(dpath, [])
            digest = self.store_content(content) if action != "delete" else ""
            rev = {
                "rev": len(revs) + 1,
                "type": ftype,
                "action": action,
                "change": change,
                "digest": digest,
                "size": len(content) if action != "delete" else -1,
                "time": int(time.time()),
            }
            revs.append(rev)
            ch = self.state["changes"].get(str(change))
            if ch is not None:
                ch.setdefault("files", []).append("%s#%d" % (dpath, rev["rev"]))
            self.save()
            return rev

    def new_change(self, user, client, desc):
        with self.lock:
            num = self.state["next_change"]
            self.state["next_change"] = num + 1
            self.state["changes"][str(num)] = {
                "user": user, "client": client, "desc": desc,
                "status": "pending", "time": int(time.time()), "files": [],
            }
            self.save()
            return num

    def snapshot(self):
        with self.lock:
            return copy.deepcopy(self.state)
