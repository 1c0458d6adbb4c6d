#!/usr/bin/env python3
"""Gives every header under the named folders (default: p4) the one guard
style of the library:

    #ifndef VARNEL_<PATH>_H
    #define VARNEL_<PATH>_H
    ...
    #endif

where <PATH> is the header's path from the repository root, upper-cased,
with "/", "." and "-" as "_" (p4/sys/filesys.h: VARNEL_P4_SYS_FILESYS_H).

A "#pragma once" line becomes the guard (and "#endif" is appended); an
existing VARNEL_ guard whose name no longer matches the path (a moved
file) is renamed.  Running it again changes nothing.  Prints each file it
changes; --check changes nothing and fails when a file would change.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def guard_name(rel):
    return "VARNEL_" + re.sub(r"[/.\-]", "_", os.path.splitext(rel)[0]).upper() + "_H"


def fixed(rel, text):
    name = guard_name(rel)
    lines = text.split("\n")
    pragma = [i for i, l in enumerate(lines) if l.strip() == "#pragma once"]
    if pragma:
        i = pragma[0]
        guard = ["#ifndef " + name, "#define " + name]
        if i > 0 and lines[i - 1] != "":
            guard.insert(0, "")  # a blank line after the leading comment
        lines[i:i + 1] = guard
        while lines and lines[-1] == "":
            lines.pop()
        lines += ["", "#endif", ""]
        return "\n".join(lines)
    m = re.search(r"^#ifndef (VARNEL_\w+)\n#define \1\n", text, re.M)
    if m and m.group(1) != name:
        return text[:m.start()] + "#ifndef %s\n#define %s\n" % (name, name) + text[m.end():]
    return text


def main(args):
    check = "--check" in args
    folders = [a for a in args if a != "--check"] or ["p4"]
    changed = []
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for f in sorted(files):
                if not f.endswith(".h"):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, ROOT)
                with open(path) as fh:
                    text = fh.read()
                new = fixed(rel, text)
                if new == text:
                    continue
                changed.append(rel)
                if not check:
                    with open(path, "w") as fh:
                        fh.write(new)
    for rel in sorted(changed):
        print(rel)
    return 1 if check and changed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
