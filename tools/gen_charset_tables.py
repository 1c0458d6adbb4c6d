#!/usr/bin/env python3
"""Generates p4/i18n/cvttables.cc, the code tables of the converters.

Sources (all of this machine's own distribution, nothing downloaded):
  - Python's codecs: the single-byte pages, code page 932 (Shift-JIS),
    949, 936 (gbk) and 950;
  - glibc iconv (through ctypes): eucJP-ms ("EUC-JP-MS"), and a
    cross-check of code page 936 ("CP936");
  - ICU (libicuuc, through ctypes): simple case folding (u_foldCase) and
    character ages (u_charAge), limited to characters of Unicode 5.2 or
    older.

The rows follow the published mappings with this system's exceptions and
preferences (see docs/charsets.md).  Every row count is checked; a
difference fails the run.  The output is committed, so a build needs none
of this.

Usage: python3 tools/gen_charset_tables.py [output]   (default
p4/i18n/cvttables.cc beside this script's tree)
"""

import codecs
import ctypes
import os
import sys

# ---------------------------------------------------------------- sources


class Iconv:
    """One glibc iconv descriptor; None for bytes that do not convert."""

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
        if self.h in (None, ctypes.c_void_p(-1).value, 2**64 - 1):
            sys.exit("gen_charset_tables: iconv cannot convert %s to %s" % (frm, to))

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


def iconv_decoder(name):
    cv = Iconv("UTF-32LE", name)

    def dec(b):
        r = cv(b)
        if r is None or len(r) != 4:
            return None
        return int.from_bytes(r, "little")
    return dec


def py_decode(codec, b):
    try:
        u = b.decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(u) if len(u) == 1 else None


def check(what, got, want):
    if got != want:
        sys.exit("gen_charset_tables: %s has %d rows, expected %d" % (what, got, want))


def inverse(dec, what, prefer=None):
    """Unicode -> code from a code -> Unicode table; `prefer` ranks codes
    (lower wins) where a character has more than one."""
    inv = {}
    for code, u in sorted(dec.items()):
        if u in inv:
            if prefer is None:
                sys.exit("gen_charset_tables: %s: U+%04X has two codes" % (what, u))
            if prefer(code) < prefer(inv[u]):
                inv[u] = code
        else:
            inv[u] = code
    return inv


# ---------------------------------------------------------- single-byte

# Row order of the table `simples`: (charset enumerator, codec, fromOffset,
# toMapSize, unassigned bytes).
SIMPLES = [
    ("WIN_US_OEM", "cp437", 0x80, 128, []),
    ("MACOS_ROMAN", "mac_roman", 0x80, 128, []),
    ("ISO8859_15", "iso8859_15", 0xA0, 96, []),
    ("ISO8859_5", "iso8859_5", 0xA0, 96, []),
    ("KOI8_R", "koi8_r", 0x80, 128, []),
    ("WIN_CP_1251", "cp1251", 0x80, 127, [0x98]),
    ("WIN_US_ANSI", "cp1252", 0x80, 123, [0x81, 0x8D, 0x8F, 0x90, 0x9D]),
    ("CP850", "cp850", 0x80, 128, []),
    ("CP858", "cp858", 0x80, 128, []),
    ("CP1253", "cp1253", 0x80, 111,
     [0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E,
      0x9F, 0xAA, 0xD2, 0xFF]),
    ("ISO8859_7", "iso8859_7", 0xA0, 93, [0xAE, 0xD2, 0xFF]),
    ("CP737", "cp737", 0x80, 128, []),
    ("CP1250", "cp1250", 0x80, 123, [0x81, 0x83, 0x88, 0x90, 0x98]),
    ("CP852", "cp852", 0x80, 128, []),
    ("ISO8859_2", "iso8859_2", 0xA0, 96, []),
]

# Bytes the pages must map as this system names them.
SIMPLE_FIXED = {
    "mac_roman": {0xDB: 0x20AC, 0xF0: 0xF8FF},
    "cp858": {0xD5: 0x20AC},
    "iso8859_7": {0xA4: 0x20AC, 0xA5: 0x20AF, 0xAA: 0x037A},
}


def simple_page(codec, offset, size, unassigned):
    frm = []
    for b in range(offset, 256):
        u = py_decode(codec, bytes([b]))
        frm.append(0xFFFD if u is None else u)
    missing = [offset + i for i, u in enumerate(frm) if u == 0xFFFD]
    if missing != unassigned:
        sys.exit("gen_charset_tables: %s leaves %s unassigned, expected %s"
                 % (codec, [hex(b) for b in missing], [hex(b) for b in unassigned]))
    for b, u in SIMPLE_FIXED.get(codec, {}).items():
        if frm[b - offset] != u:
            sys.exit("gen_charset_tables: %s byte %02X is U+%04X, expected U+%04X"
                     % (codec, b, frm[b - offset], u))
    to = inverse({offset + i: u for i, u in enumerate(frm) if u != 0xFFFD}, codec)
    check(codec + " toMap", len(to), size)
    return frm, to


# ------------------------------------------------------------ Shift-JIS


def sjis_tables():
    dec = {}
    for b in list(range(0x20, 0x80)) + list(range(0xA1, 0xE0)):
        u = py_decode("cp932", bytes([b]))
        if u is not None:
            dec[b] = u
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in range(0x40, 0xFD):
            code = (lead << 8) | trail
            if 0xF040 <= code <= 0xF9FC:
                continue  # the user-defined area is computed
            u = py_decode("cp932", bytes([lead, trail]))
            if u is not None:
                dec[code] = u
    dec.update({0xA0: 0xF8F0, 0xFD: 0xF8F1, 0xFE: 0xF8F2, 0xFF: 0xF8F3})
    check("ShiftJistoUCS2", len(dec), 7887)

    def rank(code):
        lead = code >> 8
        if lead == 0x87:
            return 1  # NEC row 13
        if 0xFA <= lead <= 0xFC:
            return 2  # IBM extensions
        if 0xED <= lead <= 0xEE:
            return 3  # NEC-selected IBM extensions
        return 0      # single bytes and the JIS X 0208 rows

    enc = inverse(dec, "cp932", rank)
    extra = {0x00A2: 0x8191, 0x00A3: 0x8192, 0x00A5: 0x5C, 0x00AC: 0x81CA,
             0x2016: 0x8161, 0x203E: 0x7E, 0x2212: 0x817C, 0x301C: 0x8160}
    for u, code in extra.items():
        if u in enc:
            sys.exit("gen_charset_tables: cp932 already maps U+%04X" % u)
        enc[u] = code
    check("UCS2toShiftJis", len(enc), 7497)
    return dec, enc


# --------------------------------------------------------------- EUC-JP


def sjis_of_jis(row, cell):
    """The Shift-JIS code of a JIS X 0208 row and cell (1-94 each)."""
    lead = (row + 1) // 2 + (0x80 if row <= 62 else 0xC0)
    if row % 2:
        trail = cell + 0x3F + (1 if cell >= 64 else 0)
    else:
        trail = cell + 0x9E
    return bytes([lead, trail])


def eucjp_tables():
    d = iconv_decoder("EUC-JP-MS")
    dec = {}
    for b in range(0x20, 0x7F):
        u = d(bytes([b]))
        if u is not None:
            dec[b] = u
    for b in range(0xA1, 0xE0):
        u = d(bytes([0x8E, b]))
        if u is not None:
            dec[b] = u
    for hi in range(0xA1, 0xFF):
        for lo in range(0xA1, 0xFF):
            if hi < 0xF5:  # rows F5-FE of both planes are user-defined
                u = d(bytes([0x8F, hi, lo]))
                if u is not None:
                    dec[((hi << 8) | lo) - 0x8080] = u
                u = d(bytes([hi, lo]))
                if u is not None:
                    dec[(hi << 8) | lo] = u
            elif 0xF9 <= hi <= 0xFC:
                # The NEC-selected IBM extensions of code page 932, by row
                # and cell, in place of user-defined characters.
                u = py_decode("cp932", sjis_of_jis(hi - 0xA0, lo - 0xA0))
                if u is not None:
                    dec[(hi << 8) | lo] = u
    if dec.get(0x2237) != 0xFF5E:
        sys.exit("gen_charset_tables: eucJP-ms 8F A2 B7 is not U+FF5E")
    dec[0x2237] = 0x007E
    dec.update({0xA0: 0xF8F0, 0xFD: 0xF8F1, 0xFE: 0xF8F2, 0xFF: 0xF8F3})
    check("EUCJPtoUCS2", len(dec), 13671)

    e = Iconv("EUC-JP-MS", "UTF-32LE")
    enc = {}
    for u in range(0x21, 0x10000):
        if u == 0x7F or 0x80 <= u <= 0x9F or 0xD800 <= u <= 0xE757:
            continue  # no form, surrogates, and the computed user-defined area
        b = e(u.to_bytes(4, "little"))
        if not b:
            continue
        if len(b) == 1:
            code = b[0]
        elif b[0] == 0x8E:
            code = b[1]
        elif b[0] == 0x8F:
            code = ((b[1] << 8) | b[2]) - 0x8080
        else:
            code = (b[0] << 8) | b[1]
        enc[u] = code
    enc.update({0xF8F0: 0xA0, 0xF8F1: 0xFD, 0xF8F2: 0xFE, 0xF8F3: 0xFF})
    check("UCS2toEUCJP", len(enc), 13282)
    return dec, enc


# ----------------------------------------------------- 949, 936 and 950


def cp_tables(codec, leads, trails, size, extra=None, skip=None, encsize=None, prefer=None):
    dec = {}
    for lead in leads:
        for trail in trails:
            code = (lead << 8) | trail
            if skip and skip(code):
                continue
            u = py_decode(codec, bytes([lead, trail]))
            if u is not None:
                dec[code] = u
    dec.update(extra or {})
    check(codec + " decoding", len(dec), size)
    enc = inverse(dec, codec, prefer)
    check(codec + " encoding", len(enc), encsize or size)
    return dec, enc


def cp936_tables():
    dec, enc = cp_tables("gbk", range(0x81, 0xFF), range(0x40, 0xFF), 21792,
                         extra={0x80: 0x20AC}, skip=lambda c: c > 0xFE4F)
    # The same rows from glibc's own code page 936.
    d = iconv_decoder("CP936")
    for code, u in dec.items():
        b = bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])
        if d(b) != u:
            sys.exit("gen_charset_tables: gbk and glibc CP936 differ at %04X" % code)
    return dec, enc


def cp950_tables():
    preferred = {0x2550: 0xF9F9, 0x255E: 0xF9E9, 0x2561: 0xF9EB, 0x256A: 0xF9EA,
                 0x256D: 0xF9FA, 0x256E: 0xF9FB, 0x256F: 0xF9FD, 0x2570: 0xF9FC,
                 0x5341: 0xA451, 0x5345: 0xA4CA}
    leads = list(range(0xA1, 0xC7)) + list(range(0xC9, 0xFA))
    dec, enc = cp_tables("cp950", leads, list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)),
                         13503, skip=lambda c: 0xC6A1 <= c <= 0xC6FE, encsize=13493,
                         prefer=lambda c: 0)
    if dec.get(0xA3E1) != 0x20AC:
        sys.exit("gen_charset_tables: cp950 A3 E1 is not the euro sign")
    for u, code in preferred.items():
        if dec.get(code) != u:
            sys.exit("gen_charset_tables: cp950 %04X is not U+%04X" % (code, u))
        enc[u] = code
    return dec, enc


# ------------------------------------------------------------ case folding


def fold_tables():
    icu = None
    for name in ("libicuuc.so", "libicuuc.so.72", "libicuuc.so.74", "libicuuc.so.76"):
        try:
            icu = ctypes.CDLL(name)
            break
        except OSError:
            continue
    if icu is None:
        sys.exit("gen_charset_tables: libicuuc not found")
    suffix = ""
    for v in range(60, 90):
        if hasattr(icu, "u_foldCase_%d" % v):
            suffix = "_%d" % v
            break
    fold = getattr(icu, "u_foldCase" + suffix)
    fold.restype = ctypes.c_int32
    fold.argtypes = [ctypes.c_int32, ctypes.c_uint32]
    agef = getattr(icu, "u_charAge" + suffix)
    agef.argtypes = [ctypes.c_int32, ctypes.c_char_p]

    def age(c):
        b = ctypes.create_string_buffer(4)
        agef(c, b)
        return tuple(b.raw[:2])

    def old(c):
        a = age(c)
        return a != (0, 0) and a <= (5, 2)

    # ASCII letters are folded by arithmetic, not through the table.
    bmp = {}
    for c in range(0x80, 0x10000):
        if 0xD800 <= c < 0xE000:
            continue
        f = fold(c, 0)
        if f != c and old(c):
            if f > 0xFFFF:
                sys.exit("gen_charset_tables: U+%04X folds outside the BMP" % c)
            bmp[c] = f
    check("caseFold", len(bmp), 975)
    ext = {}
    for c in range(0x10000, 0x20000):
        f = fold(c, 0)
        if f != c and old(c):
            if f - c != 0x28 or not 0x10400 <= c <= 0x10427:
                sys.exit("gen_charset_tables: unexpected plane-1 folding U+%05X" % c)
            ext[c & 0xFFFF] = (f & 0xFFFF)
    check("extendedCaseFold", len(ext), 40)
    return bmp, ext


# ----------------------------------------------------------------- output


def rows(name, table):
    items = sorted(table.items())
    out = ["const CharSetCvt::MapEnt %s[] = {" % name]
    for i in range(0, len(items), 8):
        out.append("    " + " ".join("{0x%04X, 0x%04X}," % kv for kv in items[i:i + 8]))
    out.append("};")
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "p4", "i18n",
                                                                 "cvttables.cc")
    out = [
        "// Code tables of the converters.  Generated by tools/gen_charset_tables.py",
        "// from Python's codecs, glibc iconv and ICU; do not edit by hand.",
        "",
        '#include "p4/i18n/cvttables.h"',
        "",
    ]

    simple_rows = []
    for cs, codec, offset, size, unassigned in SIMPLES:
        frm, to = simple_page(codec, offset, size, unassigned)
        out.append("static const unsigned short from_%s[] = {" % codec)
        for i in range(0, len(frm), 8):
            out.append("    " + " ".join("0x%04X," % u for u in frm[i:i + 8]))
        out.append("};")
        out += ["static " + line if n == 0 else line
                for n, line in enumerate(rows("to_" + codec, to))]
        out.append("")
        simple_rows.append("    { to_%s, %d, from_%s, 0x%02X },  // %s"
                           % (codec, len(to), codec, offset, cs))
    out.append("const SimpleCharSet simples[15] = {")
    out += simple_rows
    out += ["};", ""]

    def member(cls, name, table):
        nonlocal out
        out += rows("%s::%s" % (cls, name), table)
        out.append("const int %s::MapCount = %d;" % (cls, len(table)))
        out.append("")

    dec, enc = sjis_tables()
    member("CharSetCvtShiftJistoUTF8", "ShiftJistoUCS2", dec)
    member("CharSetCvtUTF8toShiftJis", "UCS2toShiftJis", enc)
    dec, enc = eucjp_tables()
    member("CharSetCvtEUCJPtoUTF8", "EUCJPtoUCS2", dec)
    member("CharSetCvtUTF8toEUCJP", "UCS2toEUCJP", enc)
    dec, enc = cp_tables("cp949", range(0x81, 0xFE), range(0x41, 0xFF), 17048)
    member("CharSetCvtCp949toUTF8", "Cp949toUCS2", dec)
    member("CharSetCvtUTF8toCp949", "UCS2toCp949", enc)
    dec, enc = cp936_tables()
    member("CharSetCvtCp936toUTF8", "Cp936toUCS2", dec)
    member("CharSetCvtUTF8toCp936", "UCS2toCp936", enc)
    dec, enc = cp950_tables()
    member("CharSetCvtCp950toUTF8", "Cp950toUCS2", dec)
    member("CharSetCvtUTF8toCp950", "UCS2toCp950", enc)

    bmp, ext = fold_tables()
    out += rows("caseFold", bmp)
    out.append("const int caseFoldCount = %d;" % len(bmp))
    out += rows("extendedCaseFold", ext)
    out.append("const int extendedCaseFoldCount = %d;" % len(ext))

    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
