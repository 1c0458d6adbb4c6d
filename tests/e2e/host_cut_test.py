#!/usr/bin/env python3
"""A host that closes the plugin's input before a command's data is complete.

Every host command that reads data lines (a list of assets, changelists or
versions, or a changelist line) is sent with its data cut short: a count
larger than the items that follow, an open list without its empty end line,
or no line at all.  The plugin must run nothing (it is not even configured,
so any attempt to run a Vorn command would show as a verbose line or an
offline notice), answer only the end of the reply, and end with status 0.

Then each command is sent whole but for its last line, which the input
ends in the middle of (a changelist "40" sent as "4", a state "16" as
"1"): a line counts only with its newline, so the same holds, and standard
error names the cut line once.  So does a command line cut itself ("stat"
for "status", "changes" for "changeStatus", a setting's value).

    host_cut_test.py --plugin build/Source/varnel
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ASSET = "${ROOT}/a.txt\n1\n"

# (command line, data lines sent before the input ends)
CASES = [
    ("c:add", "2\n" + ASSET),
    ("c:delete", "2\n" + ASSET),
    ("c:move", "4\n" + ASSET + "${ROOT}/b.txt\n1\n" + ASSET),
    ("c:status", "2\n" + ASSET),
    ("c:status recursive", "-1\n" + ASSET),  # open list, no empty end line
    ("c:getLatest", "2\n" + ASSET),
    ("c:revert", "2\n" + ASSET),
    ("c:revert unchangedOnly", "-1\n" + ASSET),
    ("c:submit", "-1\nfix the bug\n2\n" + ASSET),
    ("c:submit", "-1\n"),  # the description never comes
    ("c:submit saveOnly", "-1\nfix\n-1\n" + ASSET),
    ("c:checkout", "2\n" + ASSET),
    ("c:lock", "2\n" + ASSET),
    ("c:unlock", "2\n" + ASSET),
    ("c:resolve mine", "2\n" + ASSET),
    ("c:changeMove", "-1\n2\n" + ASSET),
    ("c:changeMove", ""),
    ("c:filemode set binary", "2\n" + ASSET),
    ("c:download", "${ROOT}/dl\n1\nhead\n2\n" + ASSET),
    ("c:download", "${ROOT}/dl\n3\nhead\n"),
    ("c:deleteChanges", "2\n7\n"),
    ("c:revertChanges unchangedOnly", "-1\n7\n"),
    ("c:changeStatus", ""),
    ("c:changeDescription", ""),
    ("c:incomingChangeAssets", ""),
]


A = "${ROOT}/a.txt\n"

# Whole input but for the end of its last line: a number or a state, or the
# command line itself.
CUT_LAST_LINE = [
    "c:revertChanges\n1\n4",
    "c:revertChanges unchangedOnly\n1\n4",
    "c:deleteChanges\n1\n4",
    "c:revert\n1\n" + A + "1",
    "c:submit\n-1\nfix the bug\n1\n" + A + "1",
    "c:lock\n1\n" + A + "1",
    "c:unlock\n1\n" + A + "1",
    "c:resolve mine\n1\n" + A + "1",
    "c:changeMove\n4\n1\n" + A + "1",
    "c:checkout\n1\n" + A + "1",
    "c:add\n1\n" + A + "1",
    "c:delete\n1\n" + A + "1",
    "c:move\n2\n" + A + "1\n${ROOT}/b.txt\n0",
    "c:status\n1\n" + A + "1",
    "c:getLatest\n1\n" + A + "1",
    "c:filemode set binary\n1\n" + A + "1",
    "c:download\n${ROOT}/dl\n1\nhead\n1\n" + A + "1",
    "c:changeStatus\n4",
    "c:changeDescription\n4",
    "c:incomingChangeAssets\n4",
    "c:stat",
    "c:changes",  # "changeStatus" cut: it would run "changes"
    "c:pluginConfig vcVornUsername bo",
]


def run(exe, command, data):
    tmp = tempfile.mkdtemp(prefix="varnel-cut-")
    try:
        root = os.path.join(tmp, "ws")
        os.makedirs(os.path.join(root, "Library"))
        with open(os.path.join(root, "a.txt"), "w") as f:
            f.write("local edit\n")
        # `data` None: the command line itself is the last, cut line.
        text = (command if data is None else command + "\n" + data).replace("${ROOT}", root)
        env = {k: v for k, v in os.environ.items() if not k.startswith("P4")}
        env["HOME"] = tmp
        proc = subprocess.run([exe], cwd=root, env=env, input=text.encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return (proc.stdout.decode("utf-8", "replace"), proc.returncode,
                proc.stderr.decode("utf-8", "replace"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin", required=True)
    args = ap.parse_args()
    failed = 0
    exe = os.path.abspath(args.plugin)
    for command, data in CASES:
        out, code, _ = run(exe, command, data)
        if out != "r1:end of response\n" or code != 0:
            failed += 1
            sys.stderr.write("%s with data %r cut short: exit %s, replies:\n%s\n"
                             % (command, data, code, out))
    for text in CUT_LAST_LINE:
        command, _, data = text.partition("\n")
        out, code, err = run(exe, command, data) if data else run(exe, command, None)
        cut = text.rpartition("\n")[2]
        named = [line for line in err.split("\n") if line]
        if (out != "r1:end of response\n" or code != 0 or len(named) != 1
                or '"%s" (' % cut not in named[0]):
            failed += 1
            sys.stderr.write("%r with its last line cut: exit %s, replies:\n%s\n"
                             "standard error:\n%s\n" % (text, code, out, err))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
