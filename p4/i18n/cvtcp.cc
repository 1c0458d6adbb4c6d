// The code-page converters: fifteen single-byte pages, ISO 8859-1,
// Shift-JIS, EUC-JP and the double-byte Windows pages 949, 936 and 950.

#include <stdio.h>

#include <vector>

#include "p4/i18n/charcvt.h"
#include "p4/i18n/charstep.h"
#include "p4/i18n/cvttables.h"
#include "p4/i18n/utf8decode.h"

namespace {

const unsigned short kNone = 0xFFFD;  // MapThru's answer for "no row"

// The charset of each row of `simples`.
const int simpleCharsets[15] = {
    CharSetApi::WIN_US_OEM,
    CharSetApi::MACOS_ROMAN,
    CharSetApi::ISO8859_15,
    CharSetApi::ISO8859_5,
    CharSetApi::KOI8_R,
    CharSetApi::WIN_CP_1251,
    CharSetApi::WIN_US_ANSI,
    CharSetApi::CP850,
    CharSetApi::CP858,
    CharSetApi::CP1253,
    CharSetApi::ISO8859_7,
    CharSetApi::CP737,
    CharSetApi::CP1250,
    CharSetApi::CP852,
    CharSetApi::ISO8859_2,
};

// A table as a direct index of all 65536 keys (kNone where no row has
// the key), made on first use and kept for the process: the double-byte
// pages look up every character, and this costs one load where MapThru
// costs about fifteen comparisons.  Same rows, same answers.
const unsigned short *DirectMap(const CharSetCvt::MapEnt *table, int n)
{
    struct Index {
        const CharSetCvt::MapEnt *table;
        std::vector<unsigned short> map;
    };
    static std::vector<Index> made;
    for (const Index &i : made)
        if (i.table == table) return i.map.data();
    made.push_back({ table, std::vector<unsigned short>(0x10000, kNone) });
    std::vector<unsigned short> &m = made.back().map;
    for (int i = 0; i < n; ++i) m[table[i].cfrom] = table[i].cto;
    return m.data();
}

// How one character of a writer comes out.
struct Code {
    int len;  // 0: no form
    unsigned char b[3];
};

// The common loop of the writers (UTF-8 to a code page).  `encode` turns
// a code point into bytes (len 0 when it has none); `room` gives the room
// a code of that length needs.  Bytes below 0x80 are copied unless
// `asciiLookup` sends them through `encode` too.
template <class Encode>
int WriteCodes(const char **ss, const char *se, char **ts, char *te, int &checkBOM, int &lasterr,
    int &linecnt, int &charcnt, bool asciiLookup, Encode encode)
{
    const unsigned char *s = (const unsigned char *)*ss;
    const unsigned char *e = (const unsigned char *)se;
    unsigned char *t = (unsigned char *)*ts;
    unsigned char *tend = (unsigned char *)te;

    while (s < e && t < tend) {
        unsigned cp;
        int n;
        Code c;
        if (*s < 0x80 && !asciiLookup) {
            cp = *s;
            n = 1;
            c.len = 1;
            c.b[0] = *s;
        } else {
            n = DecodeUTF8(s, e, cp);
            if (n == 0) {
                lasterr = CharSetCvt::PARTIALCHAR;
                break;
            }
            // Ill-formed UTF-8, and characters beyond the BMP, have no
            // form in any code page.
            if (n < 0 || cp > 0xFFFF) {
                lasterr = CharSetCvt::NOMAPPING;
                break;
            }
            c = encode(cp);
            if (!c.len) {
                if (cp == 0xFEFF && checkBOM) {
                    checkBOM = 0;
                    s += n;
                    continue;
                }
                lasterr = CharSetCvt::NOMAPPING;
                break;
            }
        }
        // A code of more than one byte needs a byte of room beyond itself.
        int need = c.len == 1 ? 1 : c.len + 1;
        if (tend - t < need) {
            lasterr = CharSetCvt::PARTIALCHAR;
            break;
        }
        for (int i = 0; i < c.len; ++i) *t++ = c.b[i];
        s += n;
        checkBOM = 0;
        CountChar(cp, linecnt, charcnt);
    }

    *ss = (const char *)s;
    *ts = (char *)t;
    return 0;
}

// The common loop of the readers (a code page to UTF-8).  `decode` looks
// at the bytes from s and answers the code point and the bytes it takes:
// taken 0 when the input ends inside the code, cp kNone when it has no
// character.  Bytes below `asciiEnd` are their own code points.
template <class Decode>
int ReadCodes(const char **ss, const char *se, char **ts, char *te, int &lasterr, int &linecnt,
    int &charcnt, Decode decode, unsigned asciiEnd = 0x80)
{
    const unsigned char *s = (const unsigned char *)*ss;
    const unsigned char *e = (const unsigned char *)se;
    unsigned char *t = (unsigned char *)*ts;
    unsigned char *tend = (unsigned char *)te;

    while (s < e && t < tend) {
        unsigned cp;
        int n;
        if (*s < asciiEnd) {
            cp = *s;
            n = 1;
        } else {
            n = decode(s, e, cp);
            if (!n) {
                lasterr = CharSetCvt::PARTIALCHAR;
                break;
            }
            if (cp == kNone) {
                lasterr = CharSetCvt::NOMAPPING;
                break;
            }
        }
        if (!PutUTF8(cp, t, tend, lasterr)) break;
        s += n;
        CountChar(cp, linecnt, charcnt);
    }

    *ss = (const char *)s;
    *ts = (char *)t;
    return 0;
}

Code Bytes1(unsigned v)
{
    Code c;
    c.len = 1;
    c.b[0] = (unsigned char)v;
    return c;
}

Code Bytes2(unsigned v)
{
    Code c;
    c.len = 2;
    c.b[0] = (unsigned char)(v >> 8);
    c.b[1] = (unsigned char)v;
    return c;
}

Code NoCode()
{
    Code c;
    c.len = 0;
    return c;
}

// A table result of the double-byte writers: up to 0xFF one byte.
Code TableCode(unsigned v) { return v <= 0xFF ? Bytes1(v) : Bytes2(v); }

}  // namespace

// Clone and ReverseCvt of a writer and reader without settings, and the
// reader's stepper.
#define CVT_PAIR(W, R, Step)                      \
    CharSetCvt *W::Clone() { return new W; }      \
    CharSetCvt *W::ReverseCvt() { return new R; } \
    CharSetCvt *R::Clone() { return new R; }      \
    CharSetCvt *R::ReverseCvt() { return new W; } \
    CharStep *R::FromCharStep(char *p) { return new Step(p); }

// ---------------------------------------------------------------------
// Single-byte pages.

int CharSetCvtUTF8toSimple::RowOf(int cs)
{
    for (int i = 0; i < 15; ++i)
        if (simpleCharsets[i] == cs) return i;
    return -1;
}

CharSetCvtUTF8toSimple::CharSetCvtUTF8toSimple(int cs) : cs(cs), charinfo(&simples[RowOf(cs)]) {}
CharSetCvtSimpletoUTF8::CharSetCvtSimpletoUTF8(int cs)
    : cs(cs), charinfo(&simples[CharSetCvtUTF8toSimple::RowOf(cs)])
{
}

CharSetCvt *CharSetCvtUTF8toSimple::Clone() { return new CharSetCvtUTF8toSimple(cs); }
CharSetCvt *CharSetCvtUTF8toSimple::ReverseCvt() { return new CharSetCvtSimpletoUTF8(cs); }
CharSetCvt *CharSetCvtSimpletoUTF8::Clone() { return new CharSetCvtSimpletoUTF8(cs); }
CharSetCvt *CharSetCvtSimpletoUTF8::ReverseCvt() { return new CharSetCvtUTF8toSimple(cs); }

int CharSetCvtUTF8toSimple::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    const SimpleCharSet *ci = charinfo;
    return WriteCodes(ss, se, ts, te, checkBOM, lasterr, linecnt, charcnt, false,
        [ci](unsigned cp) {
        unsigned short b = MapThru((unsigned short)cp, ci->toMap, ci->toMapSize, kNone);
        return b <= 0xFF ? Bytes1(b) : NoCode();
    });
}

int CharSetCvtSimpletoUTF8::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    const SimpleCharSet *ci = charinfo;
    return ReadCodes(ss, se, ts, te, lasterr, linecnt, charcnt,
        [ci](const unsigned char *s, const unsigned char *, unsigned &cp) {
        cp = *s < 0x80 ? *s : *s < ci->fromOffset ? kNone : ci->fromMap[*s - ci->fromOffset];
        return 1;
    });
}

// ---------------------------------------------------------------------
// ISO 8859-1, by arithmetic.

CharSetCvt *CharSetCvtUTF8to8859_1::Clone() { return new CharSetCvtUTF8to8859_1; }
CharSetCvt *CharSetCvtUTF8to8859_1::ReverseCvt() { return new CharSetCvt8859_1toUTF8; }
CharSetCvt *CharSetCvt8859_1toUTF8::Clone() { return new CharSetCvt8859_1toUTF8; }
CharSetCvt *CharSetCvt8859_1toUTF8::ReverseCvt() { return new CharSetCvtUTF8to8859_1; }

int CharSetCvtUTF8to8859_1::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    return WriteCodes(ss, se, ts, te, checkBOM, lasterr, linecnt, charcnt, false,
        [](unsigned cp) { return cp <= 0xFF ? Bytes1(cp) : NoCode(); });
}

int CharSetCvt8859_1toUTF8::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    return ReadCodes(ss, se, ts, te, lasterr, linecnt, charcnt,
        [](const unsigned char *s, const unsigned char *, unsigned &cp) {
        cp = *s;
        return 1;
    });
}

// ---------------------------------------------------------------------
// Shift-JIS (code page 932) with its user-defined area at F0-F9.

CVT_PAIR(CharSetCvtUTF8toShiftJis, CharSetCvtShiftJistoUTF8, CharStepShiftJis)

int CharSetCvtUTF8toShiftJis::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    return WriteCodes(ss, se, ts, te, checkBOM, lasterr, linecnt, charcnt, false, [](unsigned cp) {
        unsigned short v = MapThru((unsigned short)cp, UCS2toShiftJis, MapCount, kNone);
        if (v != kNone) return TableCode(v);
        if (cp >= 0xE000 && cp <= 0xE757) {
            unsigned h = cp - 0xE000;
            unsigned t = h % 188;
            return Bytes2(((0xF0 + h / 188) << 8) | (t < 0x3F ? t + 0x40 : t + 0x41));
        }
        return NoCode();
    });
}

int CharSetCvtShiftJistoUTF8::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    return ReadCodes(ss, se, ts, te, lasterr, linecnt, charcnt,
        [](const unsigned char *s, const unsigned char *e, unsigned &cp) {
        unsigned b = *s;
        // Lead bytes of code page 932; 0x80, 0xA0 and 0xFD-0xFF
        // are single bytes.
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        int n = lead ? 2 : 1;
        if (e - s < n) return 0;
        unsigned key = lead ? (b << 8) | s[1] : b;
        cp = MapThru((unsigned short)key, ShiftJistoUCS2, MapCount, kNone);
        if (cp == kNone && b >= 0xF0 && b <= 0xF9) {
            unsigned t = s[1];
            if (t >= 0x40 && t <= 0xFC && t != 0x7F)
                cp = 0xE000 + (b - 0xF0) * 188 + (t - 0x40) - (t > 0x7F ? 1 : 0);
        }
        return n;
    });
}

// ---------------------------------------------------------------------
// EUC-JP (eucJP-ms) with its user-defined areas at F5-FE of both planes.

CVT_PAIR(CharSetCvtUTF8toEUCJP, CharSetCvtEUCJPtoUTF8, CharStepEUCJP)

int CharSetCvtUTF8toEUCJP::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    // Bytes up to 0x20 are copied; every other character is looked up
    // (U+007F has no form).
    return WriteCodes(ss, se, ts, te, checkBOM, lasterr, linecnt, charcnt, true, [](unsigned cp) {
        if (cp <= 0x20) return Bytes1(cp);
        unsigned short v = MapThru((unsigned short)cp, UCS2toEUCJP, MapCount, kNone);
        if (v == kNone) {
            if (cp < 0xE000 || cp > 0xE757) return NoCode();
            unsigned h = cp - 0xE000, row = h / 94, cell = h % 94;
            Code c;
            if (row < 10) return Bytes2(((0xF5 + row) << 8) | (0xA1 + cell));
            c.len = 3;
            c.b[0] = 0x8F;
            c.b[1] = (unsigned char)(0xF5 + row - 10);
            c.b[2] = (unsigned char)(0xA1 + cell);
            return c;
        }
        // Single-byte keys from 0xA0 up are the bytes after 0x8E: the
        // katakana and the four codes 0xA0, 0xFD-0xFF of U+F8F0-U+F8F3.
        if (v < 0xA0) return Bytes1(v);
        if (v <= 0xFF) return Bytes2(0x8E00 | v);
        if ((v >> 8) <= 0xA0) {
            Code c;
            c.len = 3;
            c.b[0] = 0x8F;
            c.b[1] = (unsigned char)((v + 0x8080) >> 8);
            c.b[2] = (unsigned char)(v + 0x8080);
            return c;
        }
        return Bytes2(v);
    });
}

int CharSetCvtEUCJPtoUTF8::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    return ReadCodes(
        ss, se, ts, te, lasterr, linecnt, charcnt,
        [](const unsigned char *s, const unsigned char *e, unsigned &cp) {
        unsigned b = *s;
        int n;
        unsigned key;
        cp = kNone;
        if (b == 0x8E) {
            n = 2;
            if (e - s < n) return 0;
            if (s[1] < 0xA0) return n;
            key = s[1];
        } else if (b == 0x8F) {
            n = 3;
            if (e - s < n) return 0;
            if (s[1] < 0xA1 || s[2] < 0xA1 || s[1] == 0xFF || s[2] == 0xFF) return n;
            key = ((s[1] << 8) | s[2]) - 0x8080;
        } else {
            n = 2;
            if (e - s < n) return 0;
            if (b < 0xA1 || s[1] < 0xA1 || b == 0xFF || s[1] == 0xFF) return n;
            key = (b << 8) | s[1];
        }
        cp = MapThru((unsigned short)key, EUCJPtoUCS2, MapCount, kNone);
        if (cp == kNone && b != 0x8E) {
            unsigned hi = (key >> 8) + (b == 0x8F ? 0x80 : 0);
            unsigned lo = (key & 0xFF) + (b == 0x8F ? 0x80 : 0);
            if (hi >= 0xF5 && hi <= 0xFE && lo >= 0xA1 && lo <= 0xFE)
                cp = (b == 0x8F ? 0xE3AC : 0xE000) + (hi - 0xF5) * 94 + (lo - 0xA1);
        }
        return n;
        },
        0x7F);  // 0x7F leads a two-byte code
}

// ---------------------------------------------------------------------
// The double-byte Windows pages.

int CharSetCvtUTF8toCp::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    const unsigned short *map = DirectMap(toMap, toMapSize);
    return WriteCodes(ss, se, ts, te, checkBOM, lasterr, linecnt, charcnt, false,
        [map](unsigned cp) {
        unsigned short v = map[cp];
        return v == kNone ? NoCode() : TableCode(v);
    });
}

int CharSetCvtCptoUTF8::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    const unsigned short *map = DirectMap(toMap, toMapSize);
    return ReadCodes(ss, se, ts, te, lasterr, linecnt, charcnt,
        [this, map](const unsigned char *s, const unsigned char *e, unsigned &cp) {
        int n = isDoubleByte(*s) ? 2 : 1;
        if (e - s < n) return 0;
        unsigned key = n == 2 ? (unsigned)((s[0] << 8) | s[1]) : s[0];
        cp = map[key];
        return n;
    });
}

CVT_PAIR(CharSetCvtUTF8toCp949, CharSetCvtCp949toUTF8, CharStepCP949)
CVT_PAIR(CharSetCvtUTF8toCp936, CharSetCvtCp936toUTF8, CharStepCN)
CVT_PAIR(CharSetCvtUTF8toCp950, CharSetCvtCp950toUTF8, CharStepCN)

// ---------------------------------------------------------------------
// Diagnostic dumps: only the format differs from the base.

static void PrintWriter(unsigned short key, unsigned short to, int back, bool hasBack)
{
    if (!hasBack)
        fprintf(stderr, "U+%04x -> %04x\n", key, to);
    else if (back == 0xFFFE)
        fprintf(stderr, "U+%04x -> %04x -> unknown\n", key, to);
    else
        fprintf(stderr, "U+%04x -> %04x -> U+%04x\n", key, to, back);
}

static void PrintReader(unsigned short key, unsigned short to, int back, bool hasBack)
{
    if (!hasBack)
        fprintf(stderr, "%04x -> U+%04x\n", key, to);
    else if (back == 0xFFFE)
        fprintf(stderr, "%04x -> U+%04x -> unknown\n", key, to);
    else
        fprintf(stderr, "%04x -> U+%04x -> %04x\n", key, to, back);
}

// An EUC-JP table key as the bytes it stands for.
static const char *EucCode(unsigned short code)
{
    static char buf[20];
    if (code <= 0xFF && code >= 0xA0)
        snprintf(buf, sizeof(buf), "  8e%2x", code);
    else if (code >= 0x2121 && code <= 0x7E7E)
        snprintf(buf, sizeof(buf), "8f%4x", code + 0x8080);
    else
        snprintf(buf, sizeof(buf), "%6x", code);
    return buf;
}

void CharSetCvtUTF8toSimple::printmap(unsigned short k, unsigned short t, unsigned short b)
{
    PrintWriter(k, t, b, true);
}
void CharSetCvtUTF8toSimple::printmap(unsigned short k, unsigned short t)
{
    PrintWriter(k, t, 0, false);
}
void CharSetCvtSimpletoUTF8::printmap(unsigned short k, unsigned short t, unsigned short b)
{
    PrintReader(k, t, b, true);
}
void CharSetCvtSimpletoUTF8::printmap(unsigned short k, unsigned short t)
{
    PrintReader(k, t, 0, false);
}
void CharSetCvtUTF8toShiftJis::printmap(unsigned short k, unsigned short t, unsigned short b)
{
    PrintWriter(k, t, b, true);
}
void CharSetCvtUTF8toShiftJis::printmap(unsigned short k, unsigned short t)
{
    PrintWriter(k, t, 0, false);
}
void CharSetCvtShiftJistoUTF8::printmap(unsigned short k, unsigned short t, unsigned short b)
{
    PrintReader(k, t, b, true);
}
void CharSetCvtShiftJistoUTF8::printmap(unsigned short k, unsigned short t)
{
    PrintReader(k, t, 0, false);
}
void CharSetCvtUTF8toCp::printmap(unsigned short k, unsigned short t, unsigned short b)
{
    PrintWriter(k, t, b, true);
}
void CharSetCvtUTF8toCp::printmap(unsigned short k, unsigned short t)
{
    PrintWriter(k, t, 0, false);
}
void CharSetCvtCptoUTF8::printmap(unsigned short k, unsigned short t, unsigned short b)
{
    PrintReader(k, t, b, true);
}
void CharSetCvtCptoUTF8::printmap(unsigned short k, unsigned short t)
{
    PrintReader(k, t, 0, false);
}

void CharSetCvtUTF8toEUCJP::printmap(unsigned short k, unsigned short t, unsigned short b)
{
    if (b == 0xFFFE)
        fprintf(stderr, "U+%04x -> %s -> unknown\n", k, EucCode(t));
    else
        fprintf(stderr, "U+%04x -> %s -> U+%04x\n", k, EucCode(t), b);
}

void CharSetCvtUTF8toEUCJP::printmap(unsigned short k, unsigned short t)
{
    fprintf(stderr, "U+%04x -> %s\n", k, EucCode(t));
}

void CharSetCvtEUCJPtoUTF8::printmap(unsigned short k, unsigned short t, unsigned short b)
{
    if (b == 0xFFFE) {
        fprintf(stderr, "%s -> U+%04x -> unknown\n", EucCode(k), t);
    } else {
        fprintf(stderr, "%s", EucCode(k));
        fprintf(stderr, " -> U+%04x -> %s\n", t, EucCode(b));
    }
}

void CharSetCvtEUCJPtoUTF8::printmap(unsigned short k, unsigned short t)
{
    fprintf(stderr, "%s -> U+%04x\n", EucCode(k), t);
}
