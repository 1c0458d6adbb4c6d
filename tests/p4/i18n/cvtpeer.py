"""Converts hex-encoded lines with a real peer, for the converter tests.

Usage: cvtpeer.py SOURCE DIRECTION FILE [SOURCE DIRECTION FILE ...]
  SOURCE     py:CODEC (a Python codec) or iconv:NAME (glibc iconv)
  DIRECTION  dec (the charset to UTF-8) or enc (UTF-8 to the charset)
  FILE       one hex-encoded input per line

Prints, per line, the hex of the output ("-" when empty), or ERR when the
peer refuses it; the results of successive jobs are separated by "==".
"""
import ctypes
import sys


class Iconv:
    libc = ctypes.CDLL(None)
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.iconv.restype = ctypes.c_size_t
    libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                           ctypes.POINTER(ctypes.c_size_t),
                           ctypes.POINTER(ctypes.c_char_p),
                           ctypes.POINTER(ctypes.c_size_t)]

    def __init__(self, to, frm):
        self.h = self.libc.iconv_open(to.encode(), frm.encode())

    def __call__(self, data):
        self.libc.iconv(self.h, None, None, None, None)
        size = 8 * len(data) + 16
        inb = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(size)
        ip = ctypes.c_char_p(ctypes.addressof(inb))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(out))
        ol = ctypes.c_size_t(size)
        r = self.libc.iconv(self.h, ctypes.byref(ip), ctypes.byref(il),
                            ctypes.byref(op), ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value or il.value:
            return None
        self.libc.iconv(self.h, None, None, ctypes.byref(op), ctypes.byref(ol))
        return out.raw[:size - ol.value]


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
