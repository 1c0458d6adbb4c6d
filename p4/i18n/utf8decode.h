// Strict decoding and encoding of one UTF-8 character, shared by the
// converters.  Internal to p4/i18n.

#ifndef VARNEL_P4_I18N_UTF8DECODE_H
#define VARNEL_P4_I18N_UTF8DECODE_H

// Decodes the character at p (p < e).  Returns its length (1-4) with the
// value in cp; 0 when the input ends inside a character whose bytes are
// well-formed so far; -1 when the bytes are not well-formed UTF-8 (a stray
// continuation byte, C0, C1, F5-FF, a bad continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF).
static inline int DecodeUTF8(const unsigned char *p, const unsigned char *e, unsigned &cp)
{
    unsigned c = p[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c < 0xC2 || c > 0xF4) return -1;
    int n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned lo = 0x80, hi = 0xBF;
    if (c == 0xE0)
        lo = 0xA0;
    else if (c == 0xED)
        hi = 0x9F;
    else if (c == 0xF0)
        lo = 0x90;
    else if (c == 0xF4)
        hi = 0x8F;
    long avail = e - p;
    if (avail < 2) return 0;
    if (p[1] < lo || p[1] > hi) return -1;
    for (int i = 2; i < n; ++i) {
        if (i >= avail) return 0;
        if ((p[i] & 0xC0) != 0x80) return -1;
    }
    switch (n) {
    case 2: cp = ((c & 0x1F) << 6) | (p[1] & 0x3F); break;
    case 3: cp = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F); break;
    default: cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
    return n;
}

// The length of the UTF-8 form of cp (up to 0x1FFFFF).
static inline int UTF8Length(unsigned cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of cp (n = UTF8Length(cp) bytes) at t.
static inline void EncodeUTF8(unsigned cp, int n, unsigned char *t)
{
    switch (n) {
    case 1: t[0] = (unsigned char)cp; break;
    case 2:
        t[0] = (unsigned char)(0xC0 | (cp >> 6));
        t[1] = (unsigned char)(0x80 | (cp & 0x3F));
        break;
    case 3:
        t[0] = (unsigned char)(0xE0 | (cp >> 12));
        t[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        t[2] = (unsigned char)(0x80 | (cp & 0x3F));
        break;
    default:
        t[0] = (unsigned char)(0xF0 | (cp >> 18));
        t[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
        t[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        t[3] = (unsigned char)(0x80 | (cp & 0x3F));
    }
}

// Writes cp as UTF-8 at t and advances t when it fits before tend;
// otherwise sets lasterr to 2 (no room for the character) and answers false.
static inline bool PutUTF8(unsigned cp, unsigned char *&t, const unsigned char *tend, int &lasterr)
{
    int len = UTF8Length(cp);
    if (tend - t < len) {
        lasterr = 2;
        return false;
    }
    EncodeUTF8(cp, len, t);
    t += len;
    return true;
}

// Counts one converted character: U+000A starts a new line.
static inline void CountChar(unsigned cp, int &linecnt, int &charcnt)
{
    if (cp == '\n') {
        ++linecnt;
        charcnt = 0;
    } else {
        ++charcnt;
    }
}

#endif
