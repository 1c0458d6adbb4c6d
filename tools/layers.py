#!/usr/bin/env python3
"""Checks that the folders of the client library depend downwards only.

The order of the folders, bottom first, is the order in p4/CMakeLists.txt;
the libraries each folder links are the USES of its varnel_area().

Includes: every #include of p4/<folder>/ from another folder is listed with
its direction.  An include running up is an error, except the catalogues'
headers naming the error type of support (p4/msgs/*.h -> p4/support/error.h).
Nothing in p4/ may include Common/ or Source/.

Symbols (with --build DIR): every symbol a folder's archive needs from
another folder's archive must come from a library it links (directly or
through the libraries below); so a call running up is reported here even
where the link of some program happens to hide it.

Exit status 0 when all is well, 1 when a check fails.
"""

import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# The one kind of upward include allowed: headers-only use of the error type.
ALLOWED_UP = {('msgs', 'p4/support/error.h')}


def folder_order():
    text = open(os.path.join(ROOT, 'p4', 'CMakeLists.txt')).read()
    m = re.search(r'foreach\(area ([^)]*)\)', text)
    return m.group(1).split()


def folder_uses(order):
    uses = {}
    for f in order:
        text = open(os.path.join(ROOT, 'p4', f, 'CMakeLists.txt')).read()
        m = re.search(r'varnel_area\(\s*p4_%s\b([^)]*)\)' % f, text)
        words = m.group(1).split() if m else []
        if 'USES' in words:
            words = words[words.index('USES') + 1:]
        else:
            words = []
        uses[f] = [w[3:] for w in words if w.startswith('p4_')]
    # Everything reachable through the libraries linked.
    closed = {}
    for f in order:
        seen, todo = set(), list(uses[f])
        while todo:
            u = todo.pop()
            if u not in seen:
                seen.add(u)
                todo.extend(uses.get(u, []))
        closed[f] = seen
    return uses, closed


def check_includes(order):
    rank = {f: i for i, f in enumerate(order)}
    arrows = defaultdict(list)  # (from, to) -> [(file, header)]
    bad = []
    for f in order:
        d = os.path.join(ROOT, 'p4', f)
        for name in sorted(os.listdir(d)):
            if not name.endswith(('.cc', '.c', '.h')):
                continue
            rel = 'p4/%s/%s' % (f, name)
            for inc in INCLUDE.findall(open(os.path.join(d, name), errors='replace').read()):
                parts = inc.split('/')
                if parts[0] in ('Common', 'Source'):
                    bad.append('%s includes %s (above the client library)' % (rel, inc))
                    continue
                if parts[0] != 'p4' or len(parts) < 3 or parts[1] == f:
                    continue
                to = parts[1]
                arrows[(f, to)].append((rel, inc))
                if to not in rank:
                    bad.append('%s includes %s (no such folder)' % (rel, inc))
                elif rank[to] > rank[f]:
                    if (f, inc) in ALLOWED_UP and name.endswith('.h'):
                        continue
                    bad.append('%s includes %s (up: %s -> %s)' % (rel, inc, f, to))

    print('Cross-folder includes (folders bottom first: %s)' % ' '.join(order))
    for (f, to), uses in sorted(arrows.items(), key=lambda a: (rank[a[0][0]], rank.get(a[0][1], 99))):
        up = rank.get(to, 99) > rank[f]
        files = sorted(set(u[0] for u in uses))
        note = 'UP' if up else 'down'
        if up and all((f, u[1]) in ALLOWED_UP and u[0].endswith('.h') for u in uses):
            note = 'up, allowed (headers name the error type only)'
        print('  %-7s -> %-7s %3d include(s) in %2d file(s)  %s' % (f, to, len(uses), len(files), note))
    return bad


NM = 'nm'


def archive_symbols(path):
    """(defined, undefined) symbol sets of a static archive."""
    out = subprocess.run([NM, '--format=posix', path], check=True,
                         capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(':'):
            continue
        sym, kind = parts[0], parts[1]
        if kind == 'U':
            undefined.add(sym)
        elif kind not in ('N', 'n', '?'):
            defined.add(sym)
    return defined, undefined - defined


def check_symbols(order, build):
    _, closed = folder_uses(order)
    defs, needs = {}, {}
    for f in order:
        path = os.path.join(build, 'p4', f, 'libp4_%s.a' % f)
        if not os.path.exists(path):
            return ['%s is missing: build the tree first' % path]
        defs[f], needs[f] = archive_symbols(path)
    bad = []
    print('Symbols each library takes from the others:')
    for f in order:
        taken = defaultdict(int)
        for sym in needs[f]:
            owners = [g for g in order if g != f and sym in defs[g]]
            if not owners:
                continue  # the C and C++ libraries, OpenSSL, zlib
            if any(g in closed[f] for g in owners):
                for g in owners:
                    if g in closed[f]:
                        taken[g] += 1
                        break
                continue
            bad.append('p4_%s needs %s from p4_%s, which it does not link'
                       % (f, sym, '/p4_'.join(owners)))
        line = ', '.join('%s %d' % (g, taken[g]) for g in order if taken[g])
        print('  %-7s links %-45s takes: %s' % (f, ' '.join(sorted(closed[f], key=order.index)) or '-', line or '-'))
    return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--build', help='build tree whose archives to check as well')
    ap.add_argument('--nm', default='nm', help='the nm program to read the archives with')
    args = ap.parse_args()
    global NM
    NM = args.nm
    order = folder_order()
    bad = check_includes(order)
    if args.build:
        bad += check_symbols(order, args.build)
    for b in bad:
        print('ERROR: ' + b)
    print('layers: %s' % ('FAILED' if bad else 'ok'))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
