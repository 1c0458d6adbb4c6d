// The Unicode converters: UTF-8 to and from UTF-16 and UTF-32 in either
// byte order with or without a mark, and UTF-8 with an optional mark and
// optional checking.

#include <string.h>

#include "p4/i18n/charcvt.h"
#include "p4/i18n/charstep.h"
#include "p4/i18n/utf8decode.h"
#include "p4/i18n/utf8valid.h"

// checkBOM values of the writers: armed (the mark is still to be written)
// and written (a leading U+FEFF of the input is still to be dropped).
enum { BOM_ARMED = 1, BOM_WRITTEN = 2 };

namespace {

// Steps one code unit of UTF-16 or UTF-32 text.
class CharStepUnit : public CharStep {
public:
    CharStepUnit(char *p, int width) : CharStep(p), width(width) {}
    char *Next() override { return ptr += width; }

private:
    int width;
};

inline void Put16(unsigned char *t, unsigned v, int little)
{
    if (little) {
        t[0] = (unsigned char)v;
        t[1] = (unsigned char)(v >> 8);
    } else {
        t[0] = (unsigned char)(v >> 8);
        t[1] = (unsigned char)v;
    }
}

inline unsigned Get16(const unsigned char *s, int little)
{
    return little ? (unsigned)(s[0] | (s[1] << 8)) : (unsigned)((s[0] << 8) | s[1]);
}

inline void Put32(unsigned char *t, unsigned v, int little)
{
    for (int i = 0; i < 4; ++i) t[little ? i : 3 - i] = (unsigned char)(v >> (8 * i));
}

inline unsigned Get32(const unsigned char *s, int little)
{
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v |= (unsigned)s[little ? i : 3 - i] << (8 * i);
    return v;
}

}  // namespace

CharSetCvtUTF16::CharSetCvtUTF16(int byteOrder, int bom)
    : invert(byteOrder == -1 ? 1 : byteOrder), fileinvert(byteOrder == -1 ? 1 : byteOrder), bom(bom)
{
}

void CharSetCvtUTF16::IgnoreBOM()
{
    checkBOM = BOM_ARMED;
    fileinvert = invert;
}

void CharSetCvtUTF16::SaveStream(Stream &s) const
{
    CharSetCvtFromUTF8::SaveStream(s);
    s.fileinvert = fileinvert;
}

void CharSetCvtUTF16::RestoreStream(const Stream &s)
{
    CharSetCvtFromUTF8::RestoreStream(s);
    fileinvert = s.fileinvert;
}

void CharSetCvtUTF16::FreshStream()
{
    CharSetCvtFromUTF8::FreshStream();
    fileinvert = invert;
}

CharSetCvt *CharSetCvtUTF816::Clone() { return new CharSetCvtUTF816(invert, bom); }
CharSetCvt *CharSetCvtUTF816::ReverseCvt() { return new CharSetCvtUTF168(invert, bom); }
CharSetCvt *CharSetCvtUTF168::Clone() { return new CharSetCvtUTF168(invert, bom); }
CharSetCvt *CharSetCvtUTF168::ReverseCvt() { return new CharSetCvtUTF816(invert, bom); }
CharSetCvt *CharSetCvtUTF832::Clone() { return new CharSetCvtUTF832(invert, bom); }
CharSetCvt *CharSetCvtUTF832::ReverseCvt() { return new CharSetCvtUTF328(invert, bom); }
CharSetCvt *CharSetCvtUTF328::Clone() { return new CharSetCvtUTF328(invert, bom); }
CharSetCvt *CharSetCvtUTF328::ReverseCvt() { return new CharSetCvtUTF832(invert, bom); }

CharStep *CharSetCvtUTF168::FromCharStep(char *p) { return new CharStepUnit(p, 2); }
CharStep *CharSetCvtUTF328::FromCharStep(char *p) { return new CharStepUnit(p, 4); }

// UTF-8 to UTF-16 (unit 2) or UTF-32 (unit 4).  The mark goes out once at
// the start of an armed stream; a leading U+FEFF of the input is dropped
// then, so a marked input does not get two marks.
template <int unit>
static int WriteWide(const char **ss, const char *se, char **ts, char *te, int &checkBOM, int bom,
    int little, int &lasterr, int &linecnt, int &charcnt)
{
    const unsigned char *s = (const unsigned char *)*ss;
    const unsigned char *e = (const unsigned char *)se;
    unsigned char *t = (unsigned char *)*ts;
    unsigned char *tend = (unsigned char *)te;

    if (checkBOM == BOM_ARMED && bom && s < e) {
        if (tend - t < unit + 1) {
            lasterr = CharSetCvt::PARTIALCHAR;
            return 0;
        }
        if (unit == 2)
            Put16(t, 0xFEFF, little);
        else
            Put32(t, 0xFEFF, little);
        t += unit;
        checkBOM = BOM_WRITTEN;
    }

    while (s < e && tend - t >= unit) {
        unsigned cp;
        int n;
        if (*s < 0x80) {
            cp = *s;
            n = 1;
        } else {
            n = DecodeUTF8(s, e, cp);
            if (n <= 0) {
                lasterr = n < 0 ? CharSetCvt::NOMAPPING : CharSetCvt::PARTIALCHAR;
                break;
            }
            if (unit == 2 && cp > 0xFFFF && tend - t < 4) {
                lasterr = CharSetCvt::PARTIALCHAR;
                break;
            }
        }
        s += n;
        if (checkBOM) {
            checkBOM = 0;
            if (cp == 0xFEFF) continue;
        }
        CountChar(cp, linecnt, charcnt);
        if (unit == 4) {
            Put32(t, cp, little);
            t += 4;
        } else if (cp > 0xFFFF) {
            Put16(t, (cp >> 10) + 0xD7C0, little);
            Put16(t + 2, (cp & 0x3FF) | 0xDC00, little);
            t += 4;
        } else {
            Put16(t, cp, little);
            t += 2;
        }
    }
    if (s < e && !lasterr && t < tend) lasterr = CharSetCvt::PARTIALCHAR;

    *ss = (const char *)s;
    *ts = (char *)t;
    return 0;
}

int CharSetCvtUTF816::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    return WriteWide<2>(ss, se, ts, te, checkBOM, bom, fileinvert, lasterr, linecnt, charcnt);
}

int CharSetCvtUTF832::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    return WriteWide<4>(ss, se, ts, te, checkBOM, bom, fileinvert, lasterr, linecnt, charcnt);
}

// UTF-16 (unit 2) or UTF-32 (unit 4) to UTF-8.  The first unit of an
// armed stream may be a mark: in the configured order it is dropped,
// reversed it flips the byte order and is dropped.
template <int unit>
static int ReadWide(const char **ss, const char *se, char **ts, char *te, int &checkBOM,
    int &fileinvert, int &lasterr, int &linecnt, int &charcnt)
{
    const unsigned char *s = (const unsigned char *)*ss;
    const unsigned char *e = (const unsigned char *)se;
    unsigned char *t = (unsigned char *)*ts;
    unsigned char *tend = (unsigned char *)te;
    const unsigned reversed = unit == 2 ? 0xFFFE : 0xFFFE0000u;

    while (e - s >= unit && t < tend) {
        unsigned cp = unit == 2 ? Get16(s, fileinvert) : Get32(s, fileinvert);
        if (checkBOM) {
            checkBOM = 0;
            if (cp == 0xFEFF || cp == reversed) {
                if (cp == reversed) fileinvert = !fileinvert;
                s += unit;
                continue;
            }
        }
        int n = unit;
        if (unit == 2 && cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate and the low one that must follow.
            if (e - s < 4) {
                lasterr = CharSetCvt::PARTIALCHAR;
                break;
            }
            unsigned low = Get16(s + 2, fileinvert);
            if (low < 0xDC00 || low > 0xDFFF) {
                lasterr = CharSetCvt::NOMAPPING;
                break;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            n = 4;
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
                   cp > 0x10FFFF) {
            // Lone surrogates, the noncharacters U+FDD0-U+FDEF, and values
            // beyond Unicode have no UTF-8 form.
            lasterr = CharSetCvt::NOMAPPING;
            break;
        }
        if (!PutUTF8(cp, t, tend, lasterr)) break;
        s += n;
        CountChar(cp, linecnt, charcnt);
    }
    // Leftover bytes of a unit, with room for more.
    if (e - s > 0 && e - s < unit && t < tend) lasterr = CharSetCvt::PARTIALCHAR;

    *ss = (const char *)s;
    *ts = (char *)t;
    return 0;
}

int CharSetCvtUTF168::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    return ReadWide<2>(ss, se, ts, te, checkBOM, fileinvert, lasterr, linecnt, charcnt);
}

int CharSetCvtUTF328::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    return ReadWide<4>(ss, se, ts, te, checkBOM, fileinvert, lasterr, linecnt, charcnt);
}

// ---------------------------------------------------------------------

CharSetCvtUTF8UTF8::CharSetCvtUTF8UTF8(int direction, int flags)
    : direction(direction), flags(flags), validator(nullptr)
{
    if (direction == -1 && (flags & UTF8CVT_VALIDATE)) validator = new CharSetUTF8Valid;
}

CharSetCvtUTF8UTF8::~CharSetCvtUTF8UTF8() { delete validator; }

CharSetCvt *CharSetCvtUTF8UTF8::Clone() { return new CharSetCvtUTF8UTF8(direction, flags); }

CharSetCvt *CharSetCvtUTF8UTF8::ReverseCvt() { return new CharSetCvtUTF8UTF8(-direction, flags); }

int CharSetCvtUTF8UTF8::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    const char *s = *ss;
    char *t = *ts;

    if (checkBOM == BOM_ARMED && s < se && (unsigned char)*s == 0xEF) {
        if (se - s < 3) {
            lasterr = PARTIALCHAR;
            return 0;
        }
        if (!memcmp(s, "\xEF\xBB\xBF", 3)) {
            s += 3;
            checkBOM = BOM_WRITTEN;  // the input's mark is gone; ours may follow
        }
    }
    if (checkBOM && s == se) {
        // Nothing but (at most) a mark: the stream has not started yet.
        *ss = s;
        return 0;
    }
    if (checkBOM && (flags & UTF8CVT_BOM) && direction == 1) {
        if (te - t < 3) {
            *ss = s;
            lasterr = PARTIALCHAR;
            return 0;
        }
        memcpy(t, "\xEF\xBB\xBF", 3);
        t += 3;
    }
    checkBOM = 0;

    long len = se - s;
    if (te - t < len) len = te - t;

    if (validator && len > 0) {
        const char *at = nullptr;
        int r = validator->Valid(s, (int)len, &at);
        if (r != 1) {
            lasterr = r == 0 ? NOMAPPING : PARTIALCHAR;
            validator->Reset();
            len = at - s;
        }
        for (const char *p = s, *end = s + len; (p = (const char *)memchr(p, '\n', end - p)); ++p)
            ++linecnt;
    }

    memcpy(t, s, (size_t)len);
    *ss = s + len;
    *ts = t + len;
    return 0;
}
