#!/usr/bin/env python3
"""The password setting, however the host spells its line.

The key of a "pluginConfig" line ends at the first blank (a space): that is
where the host's command line splits into words.  A line whose key is
exactly "vcVornPassword" sets the password, and the login must work with
that value exactly as sent (blanks and tabs in it kept).  A key that only
begins with "vcVornPassword" (a tab after it, an escaped newline) sets
nothing and is answered as an unknown key, but what follows the key name
may be the password, so it is shown masked.  Other blanks (a tab, a
vertical tab, a form feed, a carriage return, an escaped newline) before
the key or the command word do not end a word either: the line is then an
unknown command, which ends the plugin, or, with a space before the key's
word, an unknown key, shown up to the password key.  In every case the
password text reaches neither the host's replies, nor the log (at debug
level, where every host line is copied), nor standard error.

    host_password_test.py --plugin build/Source/varnel
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import host_script

MARK = "Zq7"  # in every secret; must show nowhere
UNKNOWN_KEY = "w8:Unknown config field set on version control plugin: "
MASKED = "vcVornPassword[password data stripped]"

# (name, the words after "c:pluginConfig ", the password the server holds,
#  whether the line is the password setting, extra environment)
CASES = [
    ("one blank", " vcVornPassword Zq7pass", "Zq7pass", True, {}),
    ("blanks before the key", "   vcVornPassword Zq7pass", "Zq7pass", True, {}),
    ("blanks after the key are the value's", " vcVornPassword   Zq7pass", "  Zq7pass", True, {}),
    ("trailing blanks", " vcVornPassword Zq7pass  ", "Zq7pass  ", True, {}),
    ("a blank inside", " vcVornPassword Zq7 pass", "Zq7 pass", True, {}),
    ("a tab inside", " vcVornPassword Zq7\tpass", "Zq7\tpass", True, {}),
    ("a blank then a tab", " vcVornPassword \tZq7pass", "\tZq7pass", True, {}),
    ("no value: P4PASSWD", " vcVornPassword", "Zq7pass", True, {"P4PASSWD": "Zq7pass"}),
    ("a blank, no value: P4PASSWD", " vcVornPassword ", "Zq7pass", True,
     {"P4PASSWD": "Zq7pass"}),
    ("a tab after the key", " vcVornPassword\tZq7pass", "Zq7pass", False, {}),
    ("a tab after the key, then a blank", " vcVornPassword\tZq7 pass", "Zq7 pass", False, {}),
    ("blanks, a tab after the key", "  vcVornPassword\tZq7pass  ", "Zq7pass", False, {}),
    ("a tab after the key, no value", " vcVornPassword\t", "Zq7pass", False, {}),
    ("an escaped newline after the key", " vcVornPassword\\nZq7pass", "Zq7pass", False, {}),
]

SETTING = "setting"  # the password setting: the login uses it
ENDS = None  # an unknown command word: the plugin ends at the line, status 1

# (name, the whole line, the key the unknown-key warning shows or ENDS)
LINES = [
    ("a tab before the key", "c:pluginConfig\tvcVornPassword Zq7pass", ENDS),
    ("a vertical tab before the key", "c:pluginConfig\vvcVornPassword Zq7pass", ENDS),
    ("a form feed before the key", "c:pluginConfig\fvcVornPassword Zq7pass", ENDS),
    ("a tab before the command word", "c:\tpluginConfig vcVornPassword Zq7pass", ENDS),
    ("a carriage return before the key, a tab after it",
     "c:pluginConfig\rvcVornPassword\tZq7pass", ENDS),
    ("an escaped newline before the key", "c:pluginConfig\\nvcVornPassword Zq7pass", ENDS),
    ("a mix of blanks between all words", "c:\f pluginConfig\t\v vcVornPassword\r Zq7\tpass",
     ENDS),
    ("a blank and a tab before the key", "c:pluginConfig \tvcVornPassword Zq7pass",
     "\tvcVornPassword[password data stripped]"),
    ("a blank, a vertical tab and a blank before the key",
     "c:pluginConfig \v vcVornPassword Zq7pass", "\v"),
]

# Lines the end of input cuts: the last thing the host sends.
CUT_LINES = ["c:pluginConfig vcVornPassword Zq7pass", "c:pluginConfig vcVornPassword\tZq7pass",
             "c:pluginConfig\tvcVornPassword Zq7pass"]


def run(exe, name, line, password, outcome, extra_env, cut=False):
    """Sends `line` after the other settings; `outcome` is SETTING, ENDS or
    the key the unknown-key warning shows."""
    tmp = tempfile.mkdtemp(prefix="varnel-pw-")
    server = None
    problems = []
    try:
        root = os.path.join(tmp, "ws")
        os.makedirs(os.path.join(root, "Library"))
        seed = {"users": {"bob": password},
                "clients": {"ws": {"Root": root, "Owner": "bob", "Host": "",
                                   "View": ["//depot/... //ws/..."]}},
                "files": {"//depot/readme.txt": "hello\n"}}
        server = host_script.Server(tmp, json.dumps(seed), False)
        lines = ["c:pluginConfig vcSharedLogLevel debug",
                 "c:pluginConfig vcVornServer 127.0.0.1:%d" % server.port,
                 "c:pluginConfig vcVornUsername bob",
                 "c:pluginConfig vcVornWorkspace ws",
                 "c:pluginConfig projectPath " + root,
                 line]
        # A cut password line is the last thing the host sends.
        text = "\n".join(lines) if cut else "\n".join(lines + ["c:pluginConfig end",
                                                              "c:shutdown"]) + "\n"
        env = {k: v for k, v in os.environ.items() if not k.startswith("P4")}
        env["HOME"] = tmp
        env.update(extra_env)
        proc = subprocess.run([exe], cwd=root, env=env, input=text.encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        out = proc.stdout.decode("utf-8", "replace")
        err = proc.stderr.decode("utf-8", "replace")
        log_path = os.path.join(root, "Library", "varnel.log")
        log = open(log_path, encoding="utf-8", errors="replace").read()
        for where, got in (("the host's replies", out), ("standard error", err),
                           ("the log", log)):
            if MARK in got:
                problems.append("the password shows in %s" % where)
        replies = out.split("\n")
        online = "c32:online" in replies
        if cut:
            if online or "[password data stripped]" not in err:
                problems.append("a cut password line: online %s, standard error %r"
                                % (online, err))
        elif outcome == SETTING:
            if not online or any(r.startswith(UNKNOWN_KEY) for r in replies):
                problems.append("the password setting was not used: online %s" % online)
        elif outcome is ENDS:
            if proc.returncode != 1 or online:
                problems.append("an unknown command word: status %d, online %s"
                                % (proc.returncode, online))
        else:
            if online:
                problems.append("a key that is not the password's set the password")
            if UNKNOWN_KEY + outcome not in replies:
                problems.append("no unknown-key warning showing %r" % outcome)
        if not cut and "OLVAN > [password data stripped]" not in log:
            problems.append("the password line is not stripped in the log")
        if problems:
            sys.stderr.write("%s (%r):\n  %s\n--- replies\n%s--- standard error\n%s"
                             "--- log\n%s\n" % (name, line,
                                                "\n  ".join(problems), out, err, log))
        return not problems
    finally:
        if server:
            server.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin", required=True)
    args = ap.parse_args()
    exe = os.path.abspath(args.plugin)
    failed = 0
    runs = [(name, "c:pluginConfig" + words, password, SETTING if is_setting else MASKED, env)
            for name, words, password, is_setting, env in CASES]
    runs += [(name, line, "Zq7pass", outcome, {}) for name, line, outcome in LINES]
    for case in runs:
        if not run(exe, *case):
            failed += 1
    for line in CUT_LINES:
        if not run(exe, "cut " + repr(line), line, "Zq7pass", ENDS, {}, cut=True):
            failed += 1
    print("%d of %d cases failed" % (failed, len(runs) + len(CUT_LINES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
