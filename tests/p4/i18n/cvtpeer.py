"""Converts hex-encoded lines with a real peer, for the converter tests.

Usage: cvtpeer.py SOURCE DIRECTION FILE [SOURCE DIRECTION FILE ...]
  SOURCE     py:CODEC (a Python codec) or iconv:NAME (glibc iconv)
  DIRECTION  dec (the charset to UTF-8) or enc (UTF-8 to the charset)
  FILE       one hex-encoded input per line

Prints, per line, the hex of the output ("-" when empty), or ERR when the
peer refuses it; the results of successive jobs are separated by "==".
"""
import os
import sys


# The iconv wrapper of the table generator.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools"))
from gen_charset_tables import Iconv  # noqa: E402


def job(source, direction, path):
    kind, name = source.split(":", 1)
    if kind == "iconv":
        cv = Iconv("UTF-8", name) if direction == "dec" else Iconv(name, "UTF-8")
    else:
        def cv(b):
            try:
                if direction == "dec":
                    return b.decode(name).encode("utf-8")
                return b.decode("utf-8").encode(name)
            except (UnicodeDecodeError, UnicodeEncodeError):
                return None
    out = []
    for line in open(path):
        r = cv(bytes.fromhex(line.strip()))
        out.append("ERR" if r is None else (r.hex() or "-"))
    return out


def main():
    args = sys.argv[1:]
    results = []
    for i in range(0, len(args), 3):
        results.append("\n".join(job(*args[i:i + 3])))
    sys.stdout.write("\n==\n".join(results) + "\n")


main()
