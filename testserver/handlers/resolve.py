"""The merge chunks of a resolve: the server's side of a content merge.

merge_chunks(base, theirs, yours) cuts the three line lists into the
tagged chunks the client's merge object expects: each chunk's "bits" say
which versions its text belongs to (1 base, 2 theirs, 4 yours, 8 result,
16 conflict).  Common text is 15; a change of theirs is the base text (5)
followed by their text (10); a change of yours is the base text (3)
followed by yours (12); the same change on both sides is the base text (1)
then the text (14); a conflict is the base (17), theirs (26) and yours
(28), the base chunk always sent (it counts the conflict).

Run as a script it prints the chunks of three files:
    python3 -m testserver.handlers.resolve BASE THEIRS YOURS
one chunk per record: "<bits> <length>\\n" and the text.
"""

import difflib
import sys


def _matches(base, other):
    """For each base line, the index of its match in other, or None."""
    m = [None] * len(base)
    sm = difflib.SequenceMatcher(None, base, other, autojunk=False)
    for a, b, n in sm.get_matching_blocks():
        for d in range(n):
            m[a + d] = b + d
    return m


def merge_chunks(base, theirs, yours):
    mt, my = _matches(base, theirs), _matches(base, yours)
    out = []
    i = j = k = 0
    nb, nt, ny = len(base), len(theirs), len(yours)

    def emit(bits, lines):
        if lines or bits == 17:
            out.append((bits, "".join(lines)))

    while i < nb or j < nt or k < ny:
        if i < nb and mt[i] == j and my[i] == k:
            s = i
            while i < nb and mt[i] == j and my[i] == k:
                i, j, k = i + 1, j + 1, k + 1
            emit(15, base[s:i])
            continue
        i2 = i
        while i2 < nb and (mt[i2] is None or my[i2] is None):
            i2 += 1
        j2 = mt[i2] if i2 < nb else nt
        k2 = my[i2] if i2 < nb else ny
        b, t, y = base[i:i2], theirs[j:j2], yours[k:k2]
        if t == b:
            emit(3, b)
            emit(12, y)
        elif y == b:
            emit(5, b)
            emit(10, t)
        elif t == y:
            emit(1, b)
            emit(14, t)
        else:
            emit(17, b)
            emit(26, t)
            emit(28, y)
        i, j, k = i2, j2, k2
    return out


def _lines(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read().splitlines(keepends=True)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: resolve BASE THEIRS YOURS\n")
        return 2
    out = sys.stdout.buffer
    for bits, text in merge_chunks(*(_lines(p) for p in argv)):
        data = text.encode("utf-8")
        out.write(b"%d %d\n" % (bits, len(data)))
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
