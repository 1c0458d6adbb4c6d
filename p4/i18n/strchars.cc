// The string operations that count characters by the global file-name
// charset (StrOps::CharCnt, CharCopy and SafeLen): they step through
// characters with the charset tables, so they live with them.

#include "p4/support/strops.h"

#include "p4/i18n/charstep.h"
#include "p4/i18n/i18n.h"
#include "p4/i18n/utf8valid.h"
#include "p4/support/strbuf.h"

namespace {

// When the source lies inside the buffer we set, setting could move it:
// work from a copy then.
inline bool Overlaps(const StrBuf &o, const StrPtr &s)
{
    return o.BufSize() && s.Text() >= o.Text() && s.Text() < o.Text() + o.BufSize();
}

}  // namespace

int StrOps::CharCnt(const StrPtr &s)
{
    int cs = GlobalCharSet::Get();
    if (!cs) return (int)s.Length();
    CharStep *step = CharStep::Create(s.Text(), cs);
    int n = step->CountChars(s.End());
    delete step;
    return n;
}

void StrOps::CharCopy(const StrPtr &s, StrBuf &t, int length)
{
    if (length < 0) length = 0;
    int cs = GlobalCharSet::Get();
    p4size_t n;
    if (!cs) {
        n = (p4size_t)length < s.Length() ? (p4size_t)length : s.Length();
    } else {
        CharStep *step = CharStep::Create(s.Text(), cs);
        char *p = s.Text();
        for (int i = 0; i < length && p < s.End() && *p; ++i) p = step->Next();
        delete step;
        if (p > s.End()) p = s.End();
        n = (p4size_t)(p - s.Text());
    }
    if (Overlaps(t, s)) {
        StrBuf c(StrRef(s.Text(), n));
        t.Set(c);
    } else {
        t.Set(s.Text(), n);
    }
}

int StrOps::SafeLen(const StrPtr &s)
{
    if (GlobalCharSet::Get() != CharSetApi::UTF_8) return (int)s.Length();

    // Only the last character can be cut: back over its continuation
    // bytes (at most three) to where it starts, then check it.
    const unsigned char *b = s.UText();
    const unsigned char *e = s.UEnd();
    const unsigned char *p = e;
    int back = 0;
    while (p > b && back < 4) {
        --p;
        ++back;
        if ((*p & 0xC0) != 0x80) break;
    }
    if (p == e) return (int)s.Length();
    if (*p < 0x80) {
        // A whole ASCII character; anything after it is stray
        // continuation bytes.
        return p + 1 == e ? (int)s.Length() : (int)(p + 1 - b);
    }
    CharSetUTF8Valid v;
    if (v.Valid((const char *)p, (int)(e - p)) == 1) return (int)s.Length();
    return (int)(p - b);
}
