// Operations on byte strings.

#include "p4/support/strops.h"

#include <cctype>
#include <cstring>

#include "p4/support/debug.h"
#include "p4/support/strdict.h"

namespace {

// Bytes of 0x80 and up never count as space or printable, whatever the locale, and isspace and
// isprint only see values below 0x80.
inline bool IsSpace(unsigned char c) { return c < 0x80 && isspace(c); }
inline bool IsPrint(unsigned char c) { return c < 0x80 && isprint(c); }

const char kHex[] = "0123456789ABCDEF";

// Hexadecimal digit value; other characters are not validated (they give
// some value, never a fault).
inline int HexVal(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // A byte that is not a hexadecimal digit gives its low four bits: 'g' gives 7.
    return c & 0x0f;
}

// The byte that the two (unchecked) hexadecimal digits at p give.
inline char HexByte(const char *p)
{
    // "4A" gives the byte 0x4A.
    return (char)(HexVal((unsigned char)p[0]) << 4 | HexVal((unsigned char)p[1]));
}

// Writes c as "%" and two upper-case hexadecimal digits.
inline void PutEscape(StrBuf &o, unsigned char c)
{
    // The byte 0x0A gives "%0A".
    char h[3] = { '%', kHex[c >> 4], kHex[c & 0xf] };
    o.Extend(h, 3);
}

inline bool IsHex(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text of s: its bytes up to the first NUL, never past its length.
inline const char *TextEnd(const StrPtr &s)
{
    const char *p = (const char *)memchr(s.Text(), 0, s.Length());
    return p ? p : s.End();
}

// When a template lives inside the buffer we append to, appending could
// move it: work from a copy then.
inline bool Overlaps(const StrBuf &o, const StrPtr &s)
{
    // A buffer with no array (BufSize 0) holds no bytes that could overlap.
    return o.BufSize() && s.Text() >= o.Text() && s.Text() < o.Text() + o.BufSize();
}

// s itself, or a copy of it in `copy` when it lies in o's array.
inline const StrPtr &Apart(const StrBuf &o, const StrPtr &s, StrBuf &copy)
{
    // The copy lives in the caller's StrBuf, so the reference returned lasts only as long as that.
    if (!Overlaps(o, s)) return s;
    copy.Set(s);
    return copy;
}

const char *Find(const char *p, const char *e, char c) { return (const char *)memchr(p, c, e - p); }

const char *Find2(const char *p, const char *e, char c1, char c2)
{
    // p + 1 < e keeps p[1] inside the range; the first pair found is returned.
    for (; p + 1 < e; ++p)
        if (p[0] == c1 && p[1] == c2) return p;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------
// Words and lines

int StrOps::Words(StrBuf &tmp, const char *buf, char *vec[], int maxVec)
{
    // Size tmp once, so the word pointers stay valid: the words and their
    // NULs never take more bytes than the line and its NUL.
    size_t n = strlen(buf);
    // The Clear after Alloc sets the length back to 0, so the words are written from the start of
    // storage already big enough.
    tmp.Clear();
    tmp.Alloc((p4size_t)n + 2);
    tmp.Clear();

    int count = 0;
    const char *p = buf;
    // Once maxVec words are found, the rest of the line is ignored.
    while (count < maxVec) {
        while (*p && IsSpace(*p)) ++p;
        if (!*p) break;
        vec[count++] = tmp.End();
        bool quoted = false;
        while (*p) {
            // Quotes join words and are dropped: say "hi there" gives say and hi there; a doubled
            // quote gives one literal quote, so a""b gives a"b.
            if (*p == '"') {
                if (p[1] == '"') {
                    tmp.Extend('"');
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
                continue;
            }
            if (!quoted && IsSpace(*p)) break;
            tmp.Extend(*p++);
        }
        // A NUL ends each word inside tmp, and vec holds its start.
        tmp.Extend('\0');
    }
    return count;
}

// The split is done in place: each "\n", "\r" or "\r\n" becomes NUL. "a\r\nb" gives a and b,
// "a\n\nb" gives a, an empty line and b, and a final newline starts no empty line. Text after the
// maxVec-th line is left unsplit.
int StrOps::Lines(StrBuf &o, char *vec[], int maxVec)
{
    char *p = o.Text();
    char *e = o.End();
    int n = 0;
    while (p < e && n < maxVec) {
        vec[n++] = p;
        while (p < e && *p != '\n' && *p != '\r') ++p;
        if (p < e) {
            if (*p == '\r' && p + 1 < e && p[1] == '\n') *p++ = 0;
            *p++ = 0;
        }
    }
    return n;
}

void StrOps::Dump(const StrPtr &s)
{
    // Printable ASCII bytes print as they are, others as <xx> in hexadecimal.
    for (p4size_t i = 0; i < s.Length(); ++i) {
        unsigned char c = (unsigned char)s.Text()[i];
        if (IsPrint(c))
            p4debug.printf("%c", c);
        else
            p4debug.printf("<%02x>", c);
    }
    p4debug.printf("\n");
}

// ---------------------------------------------------------------------
// Case and substitution

void StrOps::Lower(StrBuf &o)
{
    char *p = o.Text();
    // Only ASCII letters change; the whole length is walked, NULs inside it included.
    for (p4size_t i = 0; i < o.Length(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] += 'a' - 'A';
}

void StrOps::Upper(StrBuf &o)
{
    char *p = o.Text();
    for (p4size_t i = 0; i < o.Length(); ++i)
        if (p[i] >= 'a' && p[i] <= 'z') p[i] -= 'a' - 'A';
}

void StrOps::Caps(StrBuf &o)
{
    // Only the first byte is raised.
    if (o.Length() && o.Text()[0] >= 'a' && o.Text()[0] <= 'z') o.Text()[0] -= 'a' - 'A';
}

void StrOps::Sub(StrPtr &s, char target, char replacement)
{
    char *p = s.Text();
    // Bytes after a first NUL are left alone.
    char *e = (char *)TextEnd(s);
    for (; p < e; ++p)
        if (*p == target) *p = replacement;
}

void StrOps::Replace(StrBuf &o, const StrPtr &input, const StrPtr &pattern,
    const StrPtr &replacement)
{
    StrBuf ci, cs, cr;
    // The three inputs may lie in o, which is cleared next, so they are copied first.
    const StrPtr &i = Apart(o, input, ci);
    const StrPtr &s = Apart(o, pattern, cs);
    const StrPtr &r = Apart(o, replacement, cr);
    o.Clear();
    const char *p = i.Text();
    const char *e = TextEnd(i);
    size_t pl = (size_t)(TextEnd(s) - s.Text());
    p4size_t rl = (p4size_t)(TextEnd(r) - r.Text());
    if (!pl) {
        // An empty pattern matches nowhere.
        o.Append(p, (p4size_t)(e - p));
        return;
    }
    // Matches are found left to right and never overlap: "aaa" with pattern "aa" and replacement
    // "b" gives "ba".
    while (p < e) {
        const char *m = (const char *)memmem(p, e - p, s.Text(), pl);
        if (!m) break;
        o.Append(p, (p4size_t)(m - p));
        o.Append(r.Text(), rl);
        p = m + pl;
    }
    o.Append(p, (p4size_t)(e - p));
}

void StrOps::StripNewline(StrBuf &o)
{
    p4size_t l = o.Length();
    // One "\n" and then one "\r" come off: "x\r\n" gives "x", "x\n\n" gives "x\n", "x\r" gives
    // "x".
    if (l && o.Text()[l - 1] == '\n') --l;
    if (l && o.Text()[l - 1] == '\r') --l;
    o.SetLength(l);
    // A buffer with no array is not terminated.
    if (o.BufSize()) o.Terminate();
}

void StrOps::Indent(StrBuf &o, const StrPtr &given)
{
    StrBuf copy;
    const StrPtr &s = Apart(o, given, copy);
    const char *p = s.Text();
    const char *e = s.End();
    // o is appended to. Each line gets a tab before and a newline after: "a\nb" gives
    // "\ta\n\tb\n", and "a\n" gives only "\ta\n". The end is End, not the first NUL, so NULs are
    // kept.
    while (p < e) {
        const char *nl = Find(p, e, '\n');
        const char *le = nl ? nl : e;
        o.Append("\t", 1);
        o.Append(p, (p4size_t)(le - p));
        o.Append("\n", 1);
        p = nl ? nl + 1 : e;
    }
}

void StrOps::LFtoCRLF(const StrBuf *in, StrBuf *out)
{
    out->Clear();
    const char *p = in->Text();
    for (p4size_t i = 0; i < in->Length(); ++i) {
        // out is cleared first; each "\n" gets a "\r" put before it.
        if (p[i] == '\n') out->Extend('\r');
        out->Extend(p[i]);
    }
    out->Terminate();
}

// ---------------------------------------------------------------------
// The two expansion languages

void StrOps::Expand(StrBuf &o, const StrPtr &given, StrDict &d, StrDict *u)
{
    // o is appended to. "%name%" gives the value of name in d, "%%" gives "%", and an unknown
    // "%name%" stays as written, with its name set in u to an empty value when u is given.
    StrBuf copy;
    const StrPtr &s = Apart(o, given, copy);
    const char *p = s.Text();
    const char *e = TextEnd(s);
    StrBuf name;
    while (p < e) {
        const char *q = Find(p, e, '%');
        if (!q) break;
        o.Append(p, (p4size_t)(q - p));
        const char *r = Find(q + 1, e, '%');
        // For example "50% off" gives "50 off": the text after the lone "%" is appended after the
        // loop.
        if (!r) {
            // A lone "%" is dropped.
            p = q + 1;
            break;
        }
        p = r + 1;
        if (r == q + 1) {
            o.Append("%", 1);
            continue;
        }
        name.Set(q + 1, (p4size_t)(r - q - 1));
        StrPtr *v = d.GetVar(name);
        if (v) {
            o.Append(v);
        } else {
            o.Append(q, (p4size_t)(r + 1 - q));
            if (u) u->SetVar(name, StrRef::null);
        }
    }
    o.Append(p, (p4size_t)(e - p));
}

// Unlike Expand, a missing variable gives nothing, "%'text'%" is copied without its marks, and
// "[...]" groups are conditional; o is appended to.
void StrOps::Expand2(StrBuf &o, const StrPtr &given, StrDict &d)
{
    StrBuf copy;
    const StrPtr &s = Apart(o, given, copy);
    const char *p = s.Text();
    const char *e = TextEnd(s);

    for (;;) {
        const char *q = Find(p, e, '%');
        if (!q) break;

        if (q + 1 < e && q[1] == '\'') {
            // Quoted literal: copied unchanged up to the "'%" that closes it.
            const char *r = Find2(q + 2, e, '\'', '%');
            // A literal with no closing "'%" ends the expansion: the rest, from p, is appended as
            // written.
            if (!r) break;
            o.Append(p, (p4size_t)(q - p));
            o.Append(q + 2, (p4size_t)(r - (q + 2)));
            p = r + 2;
            continue;
        }

        const char *r = Find(q + 1, e, '%');
        if (!r) break;
        if (r == q + 1) {
            // "%%": one "%".
            o.Append(p, (p4size_t)(q + 1 - p));
            p = r + 1;
            continue;
        }

        // A variable; at most 63 bytes of its name are looked up.
        char name[64];
        size_t nl = (size_t)(r - q - 1);
        if (nl > sizeof(name) - 1) nl = sizeof(name) - 1;
        memcpy(name, q + 1, nl);
        name[nl] = 0;
        StrPtr *v = d.GetVar(StrRef(name, (p4size_t)nl));

        // Only a "[" in the plain text since p, before this variable, starts a group.
        const char *lb = Find(p, q, '[');
        if (!lb) {
            o.Append(p, (p4size_t)(q - p));
            if (v) o.Append(v);
            p = r + 1;
            continue;
        }

        // Conditional group "[before%name%after|alternative]".
        const char *rb = Find(r + 1, e, ']');
        if (!rb) break;
        o.Append(p, (p4size_t)(lb - p));
        const char *bar = Find(r + 1, rb, '|');
        if (v && v->Length()) {
            o.Append(lb + 1, (p4size_t)(q - (lb + 1)));
            o.Append(v);
            const char *ae = bar ? bar : rb;
            o.Append(r + 1, (p4size_t)(ae - (r + 1)));
        } else if (bar) {
            o.Append(bar + 1, (p4size_t)(rb - (bar + 1)));
        }
        p = rb + 1;
    }
    o.Append(p, (p4size_t)(e - p));
}

// Only quoted literals change; "%%" and variable references are copied as they are, and o is
// appended to. "%'%x%'% %y%" gives "%x% %y%".
void StrOps::RmUniquote(StrBuf &o, const StrPtr &given)
{
    StrBuf copy;
    const StrPtr &s = Apart(o, given, copy);
    const char *p = s.Text();
    const char *e = TextEnd(s);
    const char *from = p;  // start of text not yet copied
    for (;;) {
        const char *q = Find(p, e, '%');
        if (!q) break;
        if (q + 1 < e && q[1] == '\'') {
            const char *r = Find2(q + 2, e, '\'', '%');
            if (!r) break;
            o.Append(from, (p4size_t)(q - from));
            o.Append(q + 2, (p4size_t)(r - (q + 2)));
            p = from = r + 2;
            continue;
        }
        // "%%" or a variable reference: kept as it is.
        const char *r = Find(q + 1, e, '%');
        // An unmatched "%" ends the scan; the rest, from `from`, is appended unchanged.
        if (!r) break;
        p = r + 1;
    }
    o.Append(from, (p4size_t)(e - from));
}

// ---------------------------------------------------------------------
// Hexadecimal

char *StrOps::OtoX(const unsigned char *given, p4size_t len, StrBuf &x)
{
    // Bytes that lie in x itself are copied before x grows.
    StrBuf copy;
    // The digits go after x's old length; the result points at x's start, not at the new digits.
    // The byte 0x1F gives "1F".
    const unsigned char *octets = Apart(x, StrRef((const char *)given, len), copy).UText();

    // Two digits a byte, in two steps so that the size never wraps.
    p4size_t old = x.Length();
    x.Alloc(len);
    x.Alloc(len);
    char *p = x.Text() + old;
    for (p4size_t i = 0; i < len; ++i) {
        *p++ = kHex[octets[i] >> 4];
        *p++ = kHex[octets[i] & 0xf];
    }
    x.Terminate();
    return x.Text();
}

void StrOps::OtoX(const StrPtr &octets, StrBuf &x) { OtoX(octets.UText(), octets.Length(), x); }

void StrOps::XtoO(const char *x, unsigned char *octets, int octLen)
{
    // No digit is checked, and 2 * octLen characters are read from x, which must hold them.
    for (int i = 0; i < octLen; ++i) {
        octets[i] = (unsigned char)HexByte(x);
        x += 2;
    }
}

void StrOps::XtoO(const StrPtr &given, StrBuf &octets)
{
    StrBuf copy;
    const StrPtr &x = Apart(octets, given, copy);
    // An odd last digit is ignored: "ABC" gives the single byte 0xAB, appended to octets.
    int n = (int)(x.Length() / 2);
    unsigned char *p = (unsigned char *)octets.Alloc((p4size_t)n);
    XtoO(x.Text(), p, n);
    octets.Terminate();
}

int StrOps::IsDigest(const StrPtr &hex)
{
    // Exactly 32 hexadecimal digits, in either case.
    if (hex.Length() != 32) return 0;
    for (p4size_t i = 0; i < 32; ++i)
        if (!IsHex((unsigned char)hex.Text()[i])) return 0;
    return 1;
}

// ---------------------------------------------------------------------
// Escapes

void StrOps::StrToWild(const StrPtr &given, StrBuf &o, const char *set)
{
    // "%XX" is decoded only when its byte is in set: with "*" in set, "%2A" gives "*", while "%41"
    // stays "%41". "%%" passes as two bytes.
    StrBuf copy;
    const StrPtr &i = Apart(o, given, copy);
    o.Clear();
    const char *p = i.Text();
    const char *e = i.End();
    while (p < e) {
        if (*p != '%') {
            o.Extend(*p++);
            continue;
        }
        if (p + 1 < e && p[1] == '%') {
            o.Extend(p, 2);
            p += 2;
            continue;
        }
        // A "%" with fewer than two bytes after it is copied as is.
        if (e - p < 3) {
            o.Extend(*p++);
            continue;
        }
        int b = (unsigned char)HexByte(p + 1);
        // b is tested first because strchr also finds set's terminating NUL, so "%00" would
        // otherwise decode to a NUL.
        if (b && strchr(set, b))
            o.Extend((char)b);
        else
            o.Extend(p, 3);
        p += 3;
    }
    o.Terminate();
}

void StrOps::WildToStr(const StrPtr &given, StrBuf &o, const char *set)
{
    StrBuf copy;
    const StrPtr &i = Apart(o, given, copy);
    o.Clear();
    const char *p = i.Text();
    const char *e = TextEnd(i);
    // Every byte in set becomes "%XX": "*" gives "%2A". TextEnd keeps NUL out of the loop, where
    // strchr would match set's terminator.
    for (; p < e; ++p) {
        if (strchr(set, *p))
            PutEscape(o, (unsigned char)*p);
        else
            o.Extend(*p);
    }
    o.Terminate();
}

void StrOps::ReplaceWild(StrBuf &o, const StrPtr &given)
{
    StrBuf copy;
    const StrPtr &i = Apart(o, given, copy);
    o.Clear();
    const char *p = i.Text();
    const char *e = TextEnd(i);
    int digit = 0;
    for (const char *q = p; q < e; ++q) {
        if (*q != '*') {
            o.Extend(*q);
            continue;
        }
        if (q > p && q[-1] == '.') {
            digit = digit % 9 + 1;
            o.Extend("%%", 2);
            o.Extend((char)('0' + digit));
        }
        o.Extend("...", 3);
    }
    o.Terminate();
}

void StrOps::WildCompat(const StrPtr &given, StrBuf &o)
{
    StrBuf copy;
    const StrPtr &i = Apart(o, given, copy);
    o.Clear();
    const char *p = i.Text();
    const char *e = TextEnd(i);
    while (p < e) {
        // "%%" before a digit loses one "%": "%%1" gives "%1"; all other text, "%%" before a
        // non-digit too, is copied.
        if (p + 2 < e && p[0] == '%' && p[1] == '%' && p[2] >= '0' && p[2] <= '9') {
            o.Extend('%');
            o.Extend(p[2]);
            p += 3;
        } else {
            o.Extend(*p++);
        }
    }
    o.Terminate();
}

void StrOps::MaskNonPrintable(const StrPtr &given, StrBuf &o)
{
    StrBuf copy;
    const StrPtr &i = Apart(o, given, copy);
    o.Clear();
    // ASCII control bytes, NUL included, become "_"; bytes of 0x80 and up are kept. The whole
    // length is read.
    for (p4size_t k = 0; k < i.Length(); ++k) {
        unsigned char c = (unsigned char)i.Text()[k];
        o.Extend(c < 0x80 && !isprint(c) ? '_' : (char)c);
    }
    o.Terminate();
}

void StrOps::EncodeNonPrintable(const StrPtr &given, StrBuf &o)
{
    StrBuf copy;
    const StrPtr &i = Apart(o, given, copy);
    o.Clear();
    const char *p = i.Text();
    const char *e = TextEnd(i);
    // ASCII bytes that are not printable become "%XX": a tab gives "%09". The text stops at the
    // first NUL; "%" itself is printable and stays.
    for (; p < e; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c < 0x80 && !isprint(c))
            PutEscape(o, c);
        else
            o.Extend((char)c);
    }
    o.Terminate();
}

void StrOps::DecodeNonPrintable(const StrPtr &given, StrBuf &o)
{
    StrBuf copy;
    const StrPtr &i = Apart(o, given, copy);
    o.Clear();
    const char *p = i.Text();
    const char *e = TextEnd(i);
    // Any "%XX" is decoded, "%%" is kept as two bytes, and a "%" with fewer than two bytes after
    // it is copied.
    while (p < e) {
        if (*p != '%') {
            o.Extend(*p++);
        } else if (p + 1 < e && p[1] == '%') {
            o.Extend(p, 2);
            p += 2;
        } else if (e - p >= 3) {
            o.Extend(HexByte(p + 1));
            p += 3;
        } else {
            o.Extend(*p++);
        }
    }
    o.Terminate();
}

// ---------------------------------------------------------------------
// Packed forms.  Readers never read outside the bytes they are given: a
// short integer reads as 0 and consumes nothing, a negative or oversized
// count is cut to the bytes that are there.

void StrOps::PackInt(StrBuf &o, int v)
{
    // Four bytes, least significant first: 258 gives 02 01 00 00, and -1 gives FF FF FF FF.
    unsigned u = (unsigned)v;
    char b[4] = { (char)(u & 0xff), (char)((u >> 8) & 0xff), (char)((u >> 16) & 0xff),
        (char)((u >> 24) & 0xff) };
    o.Append(b, 4);
}

void StrOps::PackIntA(StrBuf &o, int v)
{
    char t[24];
    // 42 packs as the three bytes "4", "2" and NUL.
    char *p = StrPtr::Itoa64(v, t + sizeof(t));
    // The digits and their NUL both belong to the packed form.
    o.Extend(p, (p4size_t)(t + sizeof(t) - p));
    o.Terminate();
}

void StrOps::PackInt64(StrBuf &o, long long v)
{
    unsigned long long u = (unsigned long long)v;
    char b[8];
    // Eight bytes, least significant first.
    for (int i = 0; i < 8; ++i) b[i] = (char)((u >> (8 * i)) & 0xff);
    o.Append(b, 8);
}

void StrOps::PackChar(StrBuf &o, const char *c, int len)
{
    // The bytes up to and including the first NUL go out; with no NUL among the len bytes, all len
    // go and the packed form has no NUL of its own.
    if (len <= 0) return;
    const char *nul = (const char *)memchr(c, 0, (size_t)len);
    o.Extend(c, nul ? (p4size_t)(nul - c + 1) : (p4size_t)len);
    o.Terminate();
}

// No count goes out: the reader must know the length.
void StrOps::PackOctet(StrBuf &o, const StrPtr &s) { o.Append(s.Text(), s.Length()); }

// The count goes out first and may move o's array: a string taken from
// o itself is copied before.
void StrOps::PackString(StrBuf &o, const StrPtr &given)
{
    StrBuf copy;
    const StrPtr &s = Apart(o, given, copy);
    // "ab" packs as 02 00 00 00 followed by "ab".
    PackInt(o, (int)s.Length());
    o.Append(s.Text(), s.Length());
}

void StrOps::PackStringA(StrBuf &o, const StrPtr &given)
{
    StrBuf copy;
    const StrPtr &s = Apart(o, given, copy);
    // "ab" packs as "2", NUL, "ab".
    PackIntA(o, (int)s.Length());
    o.Append(s.Text(), s.Length());
}

int StrOps::UnpackInt(StrRef &o)
{
    if (o.Length() < 4) return 0;
    const unsigned char *p = o.UText();
    // The bytes PackInt wrote are put back together, least significant first.
    unsigned u = (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
    o += 4;
    return (int)u;
}

int StrOps::UnpackIntA(StrRef &o)
{
    const char *p = o.Text();
    const char *e = o.End();
    // "-12\0rest" gives -12 and leaves o at "rest"; with no NUL, the whole of o is consumed.
    bool neg = p < e && *p == '-';
    if (neg) ++p;
    // Unsigned arithmetic: junk and huge numbers wrap, never overflow.
    unsigned v = 0;
    while (p < e && *p) v = v * 10 + (unsigned)((unsigned char)*p++ - '0');
    if (p < e) ++p;  // the NUL
    o += (int)(p - o.Text());
    return (int)(neg ? 0u - v : v);
}

long long StrOps::UnpackInt64(StrRef &o)
{
    if (o.Length() < 8) return 0;
    const unsigned char *p = o.UText();
    unsigned long long u = 0;
    // Built from the last byte down, the inverse of PackInt64.
    for (int i = 7; i >= 0; --i) u = u << 8 | p[i];
    o += 8;
    return (long long)u;
}

void StrOps::UnpackChar(StrRef &o, char *c, int len)
{
    // At most len bytes, and at most what o holds, are copied, ending after the first NUL; c gets
    // a NUL only if one was among them.
    p4size_t n = len > 0 ? (p4size_t)len : 0;
    if (n > o.Length()) n = o.Length();
    const char *nul = (const char *)memchr(o.Text(), 0, n);
    if (nul) n = (p4size_t)(nul - o.Text() + 1);
    if (n) memcpy(c, o.Text(), n);
    o += (int)n;
}

void StrOps::UnpackOctet(StrRef &o, const StrPtr &s)
{
    // The bytes s views are overwritten, as many as the shorter of the two lengths.
    p4size_t n = s.Length() < o.Length() ? s.Length() : o.Length();
    if (n) memcpy(s.Text(), o.Text(), n);
    o += (int)n;
}

// A count read from the peer, cut to what is there.
static p4size_t Bounded(int n, const StrRef &o)
{
    // A count of 10 with 6 bytes left gives 6; a count of -3 gives 0.
    if (n <= 0) return 0;
    return (p4size_t)n > o.Length() ? o.Length() : (p4size_t)n;
}

void StrOps::UnpackString(StrRef &o, StrBuf &s)
{
    p4size_t n = Bounded(UnpackInt(o), o);
    // When s already starts at these bytes, only its length is set.
    if (o.Text() == s.Text())
        s.SetLength(n);
    else
        s.Set(o.Text(), n);
    o += (int)n;
}

void StrOps::UnpackStringA(StrRef &o, StrBuf &s)
{
    p4size_t n = Bounded(UnpackIntA(o), o);
    if (o.Text() == s.Text())
        s.SetLength(n);
    else
        s.Set(o.Text(), n);
    o += (int)n;
}

void StrOps::UnpackString(StrRef &o, StrRef &s)
{
    p4size_t n = Bounded(UnpackInt(o), o);
    // s becomes a view into o's bytes; nothing is copied.
    s.Set(o.Text(), n);
    o += (int)n;
}

void StrOps::UnpackStringA(StrRef &o, StrRef &s)
{
    p4size_t n = Bounded(UnpackIntA(o), o);
    s.Set(o.Text(), n);
    o += (int)n;
}

// ---------------------------------------------------------------------
// Argument lists and depot paths

void StrOps::ScrunchArgs(StrBuf &out, int argc, const StrPtr *argv, int targetLength, int delim,
    int unsafe)
{
    if (argc <= 0) return;
    // Nothing is appended for argc of 0 or less. Each argument gets targetLength split over at
    // most four: for 80 and six arguments, 20 each, and never under 5.
    int perArg = targetLength / (argc < 4 ? argc : 4);
    if (perArg < 5) perArg = 5;
    // Only bytes added in this call count toward targetLength.
    p4size_t start = out.Length();
    char d = (char)delim;

    auto prepare = [&](int i, StrBuf &a) {
        // With unsafe, wildcard characters are escaped first, then non-printable ones.
        if (unsafe) {
            StrBuf w;
            WildToStr(argv[i], w);
            EncodeNonPrintable(w, a);
        } else {
            a.Set(argv[i]);
        }
        if ((int)a.Length() > perArg) {
            // An argument over perArg keeps (perArg - 3) / 2 bytes from each end around "...":
            // with 20, 8 + 3 + 8 gives 19 bytes.
            int keep = (perArg - 3) / 2;
            StrBuf s;
            s.Append(a.Text(), (p4size_t)keep);
            s.Append("...", 3);
            s.Append(a.End() - keep, (p4size_t)keep);
            a.Set(s);
        }
    };

    StrBuf a;
    for (int i = 0; i < argc; ++i) {
        prepare(i, a);
        p4size_t used = out.Length() - start;
        // The first argument and the last always appear; where a middle one would pass
        // targetLength, the count of those left out goes in instead: with six, overflowing at
        // index 3 gives "(2)" and then the sixth.
        if (i > 0 && i < argc - 1 && (long long)used + 1 + a.Length() > (long long)targetLength) {
            // Too long: say how many were left out, then the last one.
            out.Append(&d, 1);
            out << "(" << (argc - 1 - i) << ")";
            prepare(argc - 1, a);
            out.Append(&d, 1);
            out.Append(a);
            return;
        }
        if (i) out.Append(&d, 1);
        out.Append(a);
    }
}

void StrOps::GetDepotFileExtension(const StrPtr &path, StrBuf &ext)
{
    const char *b = path.Text();
    const char *e = TextEnd(path);
    const char *dot = nullptr;
    const char *slash = nullptr;
    for (const char *p = b; p < e; ++p) {
        if (*p == '.')
            dot = p;
        else if (*p == '/')
            slash = p;
    }
    // The extension is what follows the last "." after the last "/": "x.tar.gz" gives "gz", and
    // "//a/b.c/d" gives none.
    if (dot && (!slash || dot > slash)) {
        // The temporary t lets path be ext itself, since dot points into it.
        StrBuf t(StrRef(dot + 1, (p4size_t)(e - dot - 1)));
        ext.Set(t);
    } else {
        ext.Clear();
        if (ext.BufSize()) ext.Terminate();
    }
}

void StrOps::GetDepotName(const char *d, StrBuf &n)
{
    // "//depot/main/x" appends "depot"; a path that does not start with "//" leaves n unchanged.
    if (d[0] != '/' || d[1] != '/') return;
    const char *s = strchr(d + 2, '/');
    n.Append(d + 2, s ? (p4size_t)(s - d - 2) : (p4size_t)strlen(d + 2));
}

int StrOps::StreamNameInPath(const char *df, int depth, StrBuf &n)
{
    if (depth < 0 || df[0] != '/' || df[1] != '/') return 0;
    const char *p = df + 2;
    // Components after the "//" are counted from 0: "//s/main/f" at depth 1 appends "//s/main" and
    // returns 1. At depth 0 a success also returns 0, so only n shows it.
    for (int i = 0; i <= depth; ++i) {
        const char *s = strchr(p, '/');
        if (!s) {
            // The path may end at the wanted component: "//s/main" at depth 1 gives itself.
            if (i == depth && *p) {
                p += strlen(p);
                break;
            }
            return 0;
        }
        if (s == p) return 0;  // an empty component
        p = i == depth ? s : s + 1;
    }
    n.Append(df, (p4size_t)(p - df));
    return depth;
}

void StrOps::CommonPath(StrBuf &o, int &mdir, const StrPtr &n)
{
    // o holds the common prefix so far, compared with StrPtr::SEqualF, and stays as it is when it
    // is n itself or a directory above n. Otherwise it is cut after its last "/" within the match
    // and mdir is set to 1: o "//d/ab" with n "//d/ac/z" gives "//d/", and so does o "//d/a" with
    // n "//d/ab".
    p4size_t l = 0;
    p4size_t max = o.Length() < n.Length() ? o.Length() : n.Length();
    while (l < max && StrPtr::SEqualF((unsigned char)o.Text()[l], (unsigned char)n.Text()[l])) ++l;
    if (l == o.Length() && (l == n.Length() || n.Text()[l] == '/')) return;
    // Back to the end of the last whole directory both share.
    while (l && o.Text()[l - 1] != '/') --l;
    o.SetLength(l);
    if (o.BufSize()) o.Terminate();
    mdir = 1;
}

unsigned int StrOps::HashStringToBucket(const StrPtr &s, int buckets)
{
    unsigned int h = 0;
    // Unsigned arithmetic wraps; "ab" gives 97 * 293 + 98 = 28519, bucket 9 of 10. A bucket count
    // below 1 gives 0.
    for (p4size_t i = 0; i < s.Length(); ++i) h = h * 293 + (unsigned char)s.Text()[i];
    return buckets > 0 ? h % (unsigned)buckets : 0;
}
