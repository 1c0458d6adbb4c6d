"""Self-tests of the depot server's file commands, with a small client
written here that plays the client's file services on a real folder:
sync, edit, add, delete, move, revert, lock, submit with uploads,
changelists, describe, print and out-of-date submits."""

import hashlib
import json
import os
import stat
import unittest

from testserver.tests.test_depot import Client, ServerCase


class FileClient(Client):
    """Plays the workspace file services against a real folder."""

    def __init__(self, port, **env):
        super().__init__(port, **env)
        self.open = {}
        self.failed = set()

    def run(self, cmd, *args, data=None, answer=None):
        pairs = [(k, v) for k, v in self.env.items()] + [("", a) for a in args]
        self.send("user-" + cmd, pairs)
        out, tagged = [], []
        while True:
            m = self.recv()
            f = m.func
            if f == "release":
                return out, tagged
            if f == "client-Message":
                code = int(m.get_str("code0"))
                i, texts = 0, []
                while m.get("fmt%d" % i) is not None:
                    text = m.get_str("fmt%d" % i)
                    for n, v in m.named():
                        text = text.replace("%" + n.decode() + "%", v.decode())
                    texts.append(text)
                    i += 1
                out.append((code >> 28, "\n".join(reversed(texts))))
            elif f == "client-FstatInfo":
                tagged.append({n.decode(): v.decode() for n, v in m.named() if n != b"func"})
            elif f == "protocol":
                pass
            elif f == "flush1":
                self.send("flush2", [(n, v) for n, v in m.named() if n != b"func"])
            elif f == "client-OpenFile":
                self.open[m.get_str("handle")] = (m.get_str("path"), bytearray(), m.get_str("perms"),
                                                  m.get_str("digest"))
            elif f == "client-WriteFile":
                self.open[m.get_str("handle")][1].extend(m.get("data"))
            elif f == "client-CloseFile":
                path, content, perms, digest = self.open.pop(m.get_str("handle"))
                if hashlib.md5(content).hexdigest().upper() != digest:
                    self.failed.add(m.get_str("handle"))
                    continue
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if os.path.exists(path):
                    os.chmod(path, 0o644)
                with open(path, "wb") as fh:
                    fh.write(content)
                os.chmod(path, 0o644 if perms == "rw" else 0o444)
            elif f == "client-Ack":
                h = m.get_str("handle")
                self.send(m.get_str("decline") if h in self.failed else m.get_str("confirm"))
                self.failed.discard(h)
            elif f == "client-DeleteFile":
                if os.path.exists(m.get_str("path")):
                    os.unlink(m.get_str("path"))
            elif f == "client-ChmodFile":
                if os.path.exists(m.get_str("path")):
                    os.chmod(m.get_str("path"), 0o644 if m.get_str("perms") == "rw" else 0o444)
            elif f == "client-MoveFile":
                os.makedirs(os.path.dirname(m.get_str("path2")), exist_ok=True)
                os.rename(m.get_str("path"), m.get_str("path2"))
                self.send(m.get_str("confirm"))
            elif f == "client-CheckFile":
                path = m.get_str("path")
                if m.get("type") is not None:
                    same = os.path.exists(path) and hashlib.md5(open(path, "rb").read()).hexdigest().upper() \
                        == m.get_str("digest")
                    self.send(m.get_str("confirm"), [("status", "same" if same else "exists"),
                                                     ("type", m.get_str("type"))])
                elif os.path.isdir(path):
                    out.append((1, "%s - directory file can't be added." % path))
                else:
                    self.send(m.get_str("confirm"), [("type", "text"), ("status", "exists")])
            elif f == "client-SendFile":
                path = m.get_str("path")
                keep = [(n, v) for n, v in m.named() if n not in (b"func",)]
                self.send(m.get_str("open"), keep)
                with open(path, "rb") as fh:
                    self.send(m.get_str("write"), keep + [("data", fh.read())])
                self.send(m.get_str("confirm"), keep)
            elif f == "client-InputData":
                self.send(m.get_str("confirm"), [("data", data)])
            elif f == "client-Crypto":
                self.send(m.get_str("confirm"), [("token", "")])
            else:
                raise AssertionError("unexpected call " + f)


class FilesTest(ServerCase):
    def setUp(self):
        super().setUp()
        self.ws = os.path.join(self.dir, "ws")
        self.ws2 = os.path.join(self.dir, "ws2")
        os.makedirs(self.ws)
        os.makedirs(self.ws2)

        self.seed = {"users": {"ann": "", "cat": ""},
                     "clients": {"ws": {"Root": self.ws, "Owner": "ann"},
                                 "ws2": {"Root": self.ws2, "Owner": "cat"}},
                     "files": {"//depot/a.txt": "alpha\n", "//depot/dir/b.txt": "beta\n",
                               "//depot/lock.bin": {"content": "x", "type": "binary+l"}}}

    def client(self, port, name="ws", user="ann"):
        return FileClient(port, user=user, client=name, cwd=self.ws if name == "ws" else self.ws2)

    def read(self, *parts):
        with open(os.path.join(*parts)) as f:
            return f.read()

    def test_sync_edit_submit_round_trip(self):
        port = self.start()
        c = self.client(port)
        out, _ = c.run("sync", "...")
        self.assertIn((1, "//depot/a.txt#1 - added as %s/a.txt" % self.ws), out)
        self.assertEqual(self.read(self.ws, "dir", "b.txt"), "beta\n")
        self.assertFalse(os.stat(os.path.join(self.ws, "a.txt")).st_mode & stat.S_IWUSR)
        out, _ = c.run("sync", "...")
        self.assertEqual(out, [(2, "... - file(s) up-to-date.")])
        out, _ = c.run("edit", os.path.join(self.ws, "a.txt"))
        self.assertEqual(out, [(1, "//depot/a.txt#1 - opened for edit")])
        with open(os.path.join(self.ws, "a.txt"), "w") as f:
            f.write("alpha 2\n")
        _, tagged = c.run("fstat", "-T", "clientFile,action,headRev,haveRev", "a.txt")
        self.assertEqual(tagged, [{"clientFile": os.path.join(self.ws, "a.txt"), "action": "edit",
                                   "headRev": "1", "haveRev": "1"}])
        with open(os.path.join(self.ws, "new.txt"), "w") as f:
            f.write("new\n")
        out, _ = c.run("add", "-f", "new.txt")
        self.assertEqual(out, [(1, "//depot/new.txt#1 - opened for add")])
        form, _ = c.run("change", "-o")
        self.assertIn("\t//depot/a.txt\t# edit", form[0][1])
        out, _ = c.run("submit", "-i", data="Change:\tnew\n\nDescription:\n\tTwo files.\n\tFiles: not a section\n\n"
                                           "Files:\n\t//depot/a.txt\t# edit\n\t//depot/new.txt\t# add\n")
        self.assertEqual(out[-1], (1, "Change 2 submitted."))
        self.assertFalse(os.stat(os.path.join(self.ws, "a.txt")).st_mode & stat.S_IWUSR)
        state = json.load(open(os.path.join(self.data, "state.json")))
        self.assertEqual([r["rev"] for r in state["files"]["//depot/a.txt"]], [1, 2])
        self.assertEqual(state["changes"]["2"]["desc"], "Two files.\nFiles: not a section")
        out, _ = c.run("describe", "-s", "2")
        self.assertEqual(out[-2:], [(1, "//depot/a.txt#2 edit"), (1, "//depot/new.txt#1 add")])
        out, _ = c.run("changes", "-l", "-s", "submitted", "@2,@2")
        self.assertTrue(out[0][1].startswith("Change 2 on "))
        out, _ = c.run("print", "-q", "-o", os.path.join(self.dir, "copy"), "//depot/a.txt#1")
        self.assertEqual(self.read(self.dir, "copy"), "alpha\n")

    def test_out_of_date_submit_and_resolve(self):
        port = self.start()
        a, b = self.client(port), self.client(port, "ws2", "cat")
        a.run("sync")
        b.run("sync")
        a.run("edit", "a.txt")
        b.run("edit", os.path.join(self.ws2, "a.txt"))
        with open(os.path.join(self.ws2, "a.txt"), "w") as f:
            f.write("theirs\n")
        out, _ = b.run("submit", "-d", "theirs")
        self.assertEqual(out[-1], (1, "Change 2 submitted."))
        out, _ = a.run("submit", "-d", "mine")
        self.assertEqual(out[-1], (3, "Submit aborted -- fix problems then use 'p4 submit -c 3'.\n"
                                      "//depot/a.txt - must resolve #2 before submitting"))
        _, tagged = a.run("fstat", "a.txt")
        self.assertIn("unresolved", tagged[0])
        out, _ = a.run("resolve", "-o", "-n", "a.txt")
        self.assertEqual(out, [(1, "%s/a.txt - merging //depot/a.txt#2 using base //depot/a.txt#1" % self.ws)])
        a.run("resolve", "-at", "a.txt")
        self.assertEqual(self.read(self.ws, "a.txt"), "theirs\n")
        out, _ = a.run("submit", "-c", "3")
        self.assertEqual(out[-1], (1, "Change 3 submitted."))

    def test_delete_move_revert_lock(self):
        port = self.start()
        a, b = self.client(port), self.client(port, "ws2", "cat")
        a.run("sync")
        b.run("sync")
        out, _ = a.run("delete", "dir/...")
        self.assertEqual(out, [(1, "//depot/dir/b.txt#1 - opened for delete")])
        self.assertFalse(os.path.exists(os.path.join(self.ws, "dir", "b.txt")))
        out, _ = a.run("revert", "dir/b.txt")
        self.assertEqual(out, [(1, "//depot/dir/b.txt#1 - was delete, reverted")])
        self.assertEqual(self.read(self.ws, "dir", "b.txt"), "beta\n")
        a.run("edit", "a.txt")
        out, _ = a.run("move", "a.txt", "moved/a2.txt")
        self.assertEqual(out, [(1, "//depot/moved/a2.txt#1 - moved from //depot/a.txt#1")])
        _, tagged = a.run("fstat", "-T", "depotFile,action,movedFile", "...")
        self.assertIn({"depotFile": "//depot/moved/a2.txt", "action": "move/add", "movedFile": "//depot/a.txt"},
                      tagged)
        out, _ = a.run("revert", "moved/a2.txt")
        self.assertTrue(os.path.exists(os.path.join(self.ws, "a.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.ws, "moved", "a2.txt")))
        a.run("edit", "lock.bin")
        out, _ = b.run("edit", "lock.bin")
        self.assertEqual(out, [(3, "//depot/lock.bin - can't edit exclusive file already opened by ann@ws")])
        b.run("edit", "dir/b.txt")
        out, _ = a.run("edit", "dir/b.txt")
        self.assertEqual(out[1], (1, "... //depot/dir/b.txt - also opened by cat@ws2"))
        b.run("lock", "dir/b.txt")
        out, _ = a.run("lock", "dir/b.txt")
        self.assertEqual(out, [(1, "//depot/dir/b.txt - already locked by cat@ws2")])
        _, tagged = a.run("fstat", "dir/b.txt")
        self.assertIn("otherLock", tagged[0])
        out, _ = a.run("revert", "-c", "default", "//ws/...")
        self.assertEqual(len(out), 2)
        out, _ = a.run("fstat", "-W", "-e", "default", "//...")
        self.assertEqual(out, [(2, "//... - file(s) not opened on this client.")])
        out, _ = a.run("edit", "nothere.txt")
        self.assertEqual(out, [(2, "nothere.txt - no such file(s).")])

    def test_seeded_revisions_have_and_opened_files(self):
        self.seed["revisions"] = {"//depot/a.txt": ["alpha 2\n"]}
        self.seed["have"] = {"ws": {"//depot/a.txt": 1}}
        self.seed["opened"] = {"ws2": {"//depot/dir/b.txt": {"action": "edit", "user": "cat",
                                                              "lock": True}},
                               "ws": {"//depot/lock.bin": {"action": "edit", "user": "ann"}}}
        port = self.start()
        c = self.client(port)
        _, tagged = c.run("fstat", "-T", "headRev,haveRev,action,otherLock,ourLock",
                          "//depot/a.txt", "//depot/dir/b.txt", "//depot/lock.bin")
        self.assertEqual(tagged, [{"headRev": "2", "haveRev": "1"},
                                  {"headRev": "1", "otherLock": ""},
                                  {"headRev": "1", "action": "edit"}])
        state = json.load(open(os.path.join(self.data, "state.json")))
        self.assertEqual(state["opened"]["ws"]["//depot/lock.bin"]["rev"], 1)
        self.assertEqual(state["changes"]["2"]["status"], "submitted")

    def test_seeded_changes_binary_resolve_and_escaped_where(self):
        self.seed["files"]["//depot/a@b.txt"] = "at\n"
        self.seed["revisions"] = {"//depot/lock.bin": [{"content": "y", "type": "binary+l",
                                                        "user": "cat", "client": "ws2",
                                                        "desc": "First line.\nSecond line."}]}
        self.seed["changes"] = {"7": {"user": "ann", "client": "ws", "desc": "Pending\nwork"}}
        self.seed["have"] = {"ws": {"//depot/lock.bin": 2}}
        self.seed["opened"] = {"ws": {"//depot/lock.bin": {"action": "edit", "user": "ann", "change": 7,
                                                           "rev": 1, "resolve": {"base": 1, "theirs": 2}}}}
        port = self.start()
        c = self.client(port)
        out, _ = c.run("changes", "-s", "pending", "-u", "ann", "-c", "ws")
        self.assertEqual(len(out), 1)
        self.assertRegex(out[0][1], r"^Change 7 on \S+ by ann@ws \*pending\* 'Pending work'$")
        out, _ = c.run("changes", "-l", "-s", "submitted", "@2,@2")
        self.assertRegex(out[0][1], r"^Change 2 on \S+ by cat@ws2\n\n\tFirst line.\n\tSecond line.\n$")
        out, _ = c.run("describe", "-s", "7")
        self.assertEqual(out[-1], (1, "//depot/lock.bin#1 edit"))
        form, _ = c.run("change", "-o", "7")
        self.assertIn("Description:\n\tPending\n\twork\n", form[0][1])
        out, _ = c.run("resolve", "-o", "-n", "lock.bin")
        self.assertEqual(out, [(1, "%s/lock.bin - vs //depot/lock.bin#2" % self.ws)])
        _, tagged = c.run("fstat", "-T", "depotFile", self.ws + "/a%40b.txt")
        self.assertEqual(tagged, [{"depotFile": "//depot/a@b.txt"}])
        out, _ = c.run("where", os.path.join(self.ws, "a%40b.txt"))
        self.assertEqual(out, [(1, "//depot/a%%40b.txt //ws/a%%40b.txt %s/a@b.txt" % self.ws)])


    def test_a_root_holding_wildcard_characters_in_escaped_arguments(self):
        root = os.path.join(self.dir, "p@th%1")
        os.makedirs(root)
        self.seed["clients"]["ws"]["Root"] = root
        port = self.start()
        c = FileClient(port, user="ann", client="ws", cwd=root)
        escaped = root.replace("%", "%25").replace("@", "%40")
        _, tagged = c.run("fstat", "-T", "depotFile,clientFile", escaped + "/dir/...")
        self.assertEqual(tagged, [{"depotFile": "//depot/dir/b.txt", "clientFile": root + "/dir/b.txt"}])


if __name__ == "__main__":
    unittest.main()
