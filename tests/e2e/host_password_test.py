#!/usr/bin/env python3
"""The password setting, however the host spells its line.

The key of a "pluginConfig" line ends at the first blank (a space): that is
where the host's command line splits into words.  A line whose key is
exactly "vcVornPassword" sets the password, and the login must work with
that value exactly as sent (blanks and tabs in it kept).  A key that only
begins with "vcVornPassword" (a tab after it, an escaped newline) sets
nothing and is answered as an unknown key, but what follows the key name
may be the password, so it is shown masked.  In every case the password
text reaches neither the host's replies, nor the log (at debug level, where
every host line is copied), nor standard error.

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
MASKED = ("w8:Unknown config field set on version control plugin: "
          "vcVornPassword[password data stripped]")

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


def run(exe, name, words, password, is_setting, extra_env, cut=False):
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
                 "c:pluginConfig" + words]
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
        elif is_setting:
            if not online or MASKED in replies:
                problems.append("the password setting was not used: online %s" % online)
        else:
            if online:
                problems.append("a key that is not the password's set the password")
            if MASKED not in replies:
                problems.append("no masked unknown-key warning")
        if not cut and "OLVAN > [password data stripped]" not in log:
            problems.append("the password line is not stripped in the log")
        if problems:
            sys.stderr.write("%s (%r):\n  %s\n--- replies\n%s--- standard error\n%s"
                             "--- log\n%s\n" % (name, "c:pluginConfig" + words,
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
    for case in CASES:
        if not run(exe, *case):
            failed += 1
    for words in (" vcVornPassword Zq7pass", " vcVornPassword\tZq7pass"):
        if not run(exe, "cut" + words, words, "Zq7pass", True, {}, cut=True):
            failed += 1
    print("%d of %d cases failed" % (failed, len(CASES) + 2))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
