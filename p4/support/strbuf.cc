// Byte strings: comparisons, number conversions and StrBuf growth.

#include "p4/support/strbuf.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <new>

StrPtr::CaseUse StrPtr::caseUse = StrPtr::ST_UNIX;
bool StrPtr::foldingSet = false;

char StrRef::nullStr[1] = { 0 };
StrRef StrRef::null(StrRef::nullStr, 0, true);

char StrBuf::nullStrBuf[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };

// ---------------------------------------------------------------------
// Comparisons.  Every byte compares unsigned; folding touches A-Z only.

int StrPtr::CCompare(const char *a, const char *b)
{
    const unsigned char *p = (const unsigned char *)a;
    const unsigned char *q = (const unsigned char *)b;
    while (*p && *p == *q) ++p, ++q;
    while (*p && Fold(*p) == Fold(*q)) ++p, ++q;
    return Fold(*p) - Fold(*q);
}

int StrPtr::SCompare(const char *a, const char *b)
{
    const unsigned char *p = (const unsigned char *)a;
    const unsigned char *q = (const unsigned char *)b;
    while (*p && *p == *q) ++p, ++q;
    int exact = *p - *q;
    if (caseUse == ST_UNIX || !exact) return exact;
    while (*p && Fold(*p) == Fold(*q)) ++p, ++q;
    int folded = Fold(*p) - Fold(*q);
    if (folded || caseUse == ST_WINDOWS) return folded;
    // Hybrid: equal apart from case, so the exact order decides.
    return exact;
}

int StrPtr::SCompareF(unsigned char a, unsigned char b)
{
    if (caseUse == ST_UNIX) return a - b;
    return Fold(a) - Fold(b);
}

int StrPtr::SEqualF(unsigned char a, unsigned char b)
{
    if (caseUse == ST_WINDOWS) return Fold(a) == Fold(b);
    return a == b;
}

int StrPtr::SCompareN(const StrPtr &s) const
{
    const unsigned char *p = UText();
    const unsigned char *q = s.UText();
    const unsigned char *e = p + length;
    while (p < e && *p && *p == *q) ++p, ++q;
    if (p == e) return 0;
    int exact = *p - *q;
    if (caseUse == ST_UNIX || !exact) return exact;
    while (p < e && *p && Fold(*p) == Fold(*q)) ++p, ++q;
    int folded = p == e ? 0 : Fold(*p) - Fold(*q);
    if (folded || caseUse == ST_WINDOWS) return folded;
    return exact;
}

static inline bool IsDigitC(unsigned char c) { return c >= '0' && c <= '9'; }
static inline bool IsSpaceC(unsigned char c) { return c < 0x80 && isspace(c); }

// Digit runs with a leading zero compare left-aligned, like fractions.
int StrPtr::NCompareLeft(const unsigned char *a, const unsigned char *b)
{
    for (;; ++a, ++b) {
        bool da = IsDigitC(*a), db = IsDigitC(*b);
        if (!da && !db) return 0;
        if (!da) return -1;
        if (!db) return 1;
        if (*a != *b) return *a < *b ? -1 : 1;
    }
}

// Other digit runs compare as whole numbers: the longer run is greater,
// equal lengths are decided by the first differing digit.
int StrPtr::NCompareRight(const unsigned char *a, const unsigned char *b)
{
    int bias = 0;
    for (;; ++a, ++b) {
        bool da = IsDigitC(*a), db = IsDigitC(*b);
        if (!da && !db) return bias;
        if (!da) return -1;
        if (!db) return 1;
        if (!bias && *a != *b) bias = *a < *b ? -1 : 1;
    }
}

int StrPtr::NCompare(const char *sa, const char *sb)
{
    const unsigned char *a = (const unsigned char *)sa;
    const unsigned char *b = (const unsigned char *)sb;
    for (;;) {
        while (IsSpaceC(*a)) ++a;
        while (IsSpaceC(*b)) ++b;
        if (IsDigitC(*a) && IsDigitC(*b)) {
            int r = (*a == '0' || *b == '0') ? NCompareLeft(a, b) : NCompareRight(a, b);
            if (r) return r;
            // Equal runs are identical runs.
            while (IsDigitC(*a)) ++a, ++b;
            continue;
        }
        int d = Fold(*a) - Fold(*b);
        if (d) return d;
        if (!*a) return 0;
        ++a, ++b;
    }
}

// ---------------------------------------------------------------------
// Numbers.

long long StrPtr::Atoi64(const char *s)
{
    const unsigned char *p = (const unsigned char *)s;
    while (IsSpaceC(*p)) ++p;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';

    // Accumulate unsigned and saturate at the limit of the sign.
    const unsigned long long limit = neg ? (unsigned long long)LLONG_MAX + 1
                                         : (unsigned long long)LLONG_MAX;
    unsigned long long v = 0;
    for (; IsDigitC(*p); ++p) {
        unsigned d = *p - '0';
        if (v > (limit - d) / 10)
            v = limit;
        else
            v = v * 10 + d;
    }
    if (!neg) return (long long)v;
    return v == (unsigned long long)LLONG_MAX + 1 ? LLONG_MIN : -(long long)v;
}

int StrPtr::Atoi() const
{
    long v = strtol(buffer, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

bool StrPtr::IsNumeric() const
{
    const unsigned char *p = UText();
    while (IsSpaceC(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigitC(*p)) return false;
    while (IsDigitC(*p)) ++p;
    return *p == 0;
}

int StrPtr::EndsWith(const char *s, p4size_t l) const
{
    if (l > length) return 0;
    return memcmp(buffer + length - l, s, l) == 0;
}

char *StrPtr::Itoa64(long long v, char *end)
{
    char *p = end - 1;
    *p = 0;
    // Work on the magnitude unsigned, so the most negative value is exact.
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
        *--p = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    return p;
}

static const char kHex[] = "0123456789ABCDEF";

char *StrPtr::Itox(unsigned int v, char *end)
{
    char *p = end - 1;
    *p = 0;
    do {
        *--p = kHex[v & 0xf];
        v >>= 4;
    } while (v);
    *--p = 'x';
    *--p = '0';
    return p;
}

char *StrHuman::Itoa64(long long v, char *end, int f)
{
    static const char units[] = "BKMGTP";
    if (f < 2) f = 1024;
    int unit = 0;
    long long hundredths = 0;
    while (v >= f && unit < 5) {
        hundredths = (v % f) * 100 / f;
        v /= f;
        ++unit;
    }
    long long tenth = (hundredths + 5) / 10;
    if (tenth >= 10) {
        ++v;
        tenth = 0;
    }

    char *p = end - 1;
    *p = 0;
    *--p = units[unit];
    if (tenth) {
        *--p = (char)('0' + tenth);
        *--p = '.';
    }
    char tmp[24];
    char *d = StrPtr::Itoa64(v, tmp + sizeof(tmp));
    size_t n = strlen(d);
    p -= n;
    memcpy(p, d, n);
    return p;
}

// ---------------------------------------------------------------------
// StrBuf growth.
//
// An appending operation first computes the length it needs (text, new
// bytes and the NUL).  A first allocation is exact, with one spare byte for
// short strings; later ones grow by about half plus a constant.  The sizes
// are computed in 64 bits and capped at the 32-bit limit, so no size ever
// wraps: a buffer that would have to pass 4 GB fails like an exhausted
// heap (std::bad_alloc) rather than overrunning a short array.

static const uint64_t kMaxSize = 0xffffffffULL;

p4size_t StrBuf::GrowSize(uint64_t need)
{
    if (need > kMaxSize) throw std::bad_alloc();
    uint64_t s = (need * 3 + 90) / 2;
    if (s > kMaxSize) s = kMaxSize;
    return (p4size_t)s;
}

// The owned array comes from malloc, so that growing a large buffer can be
// a realloc: the allocator may extend it in place or remap its pages
// instead of copying them.
static char *Allocate(p4size_t n)
{
    char *b = (char *)malloc(n ? n : 1);
    if (!b) throw std::bad_alloc();
    return b;
}

void StrBuf::Grow(p4size_t oldlen)
{
    if (!size) {
        size = length < 4096 ? length + 1 : length;
        if (!size) size = 1;
        buffer = Allocate(size);
        return;
    }
    p4size_t newSize = GrowSize(length);
    char *b = (char *)realloc(buffer, newSize);
    if (!b) throw std::bad_alloc();
    buffer = b;
    size = newSize;
}

void StrBuf::Reserve(p4size_t oldlen)
{
    p4size_t newSize = length ? length : 1;
    if (size) {
        char *b = (char *)realloc(buffer, newSize);
        if (!b) throw std::bad_alloc();
        buffer = b;
    } else {
        buffer = Allocate(newSize);
    }
    size = newSize;
}

const char *StrBuf::MakeRoom(uint64_t extra, const char *src, bool exact)
{
    p4size_t old = length;
    uint64_t need = (uint64_t)old + extra;
    if (need > kMaxSize) throw std::bad_alloc();

    // A source inside our own array (self-append) moves with it; keep
    // every byte it may still read.
    bool inside = src && size && src >= buffer && src < buffer + size;
    size_t off = inside ? (size_t)(src - buffer) : 0;
    p4size_t keep = old;
    if (inside) keep = size;

    // A failed allocation leaves the buffer as it was.
    length = (p4size_t)need;
    try {
        if (exact)
            Reserve(keep);
        else
            Grow(keep);
    } catch (...) {
        length = old;
        throw;
    }
    length = old;
    return inside ? buffer + off : src;
}

char *StrBuf::BlockAlloc(p4size_t len)
{
    p4size_t old = length;
    if ((uint64_t)old + len > size) MakeRoom(len, nullptr, true);
    length = old + len;
    return buffer + old;
}

void StrBuf::Fill(const char *buf, p4size_t len)
{
    if (len > length) len = length;
    if (len) memset(buffer, buf[0], len);
}

void StrBuf::TruncateBlanks()
{
    if (!size) return;  // the shared empty buffer is never written
    p4size_t l = (p4size_t)strnlen(buffer, length);
    while (l && buffer[l - 1] == ' ') --l;
    length = l;
    buffer[l] = 0;
}

void StrBuf::TrimBlanks()
{
    if (!size) return;
    p4size_t l = (p4size_t)strnlen(buffer, length);
    p4size_t s = 0;
    while (s < l && buffer[s] == ' ') ++s;
    while (l > s && buffer[l - 1] == ' ') --l;
    if (s) memmove(buffer, buffer + s, l - s);
    length = l - s;
    buffer[length] = 0;
}

StrBuf &StrBuf::operator<<(int v)
{
    char tmp[24];
    char *p = Itoa64(v, tmp + sizeof(tmp));
    UAppend(p, (p4size_t)(tmp + sizeof(tmp) - 1 - p));
    return *this;
}

static int HexVal(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

void StrBuf::Compress(StrPtr *s)
{
    p4size_t n = 0;
    while (n < length && n < s->Length() && n < 255 && buffer[n] == s->Text()[n]) ++n;
    StrBuf t;
    char h[2] = { kHex[n >> 4], kHex[n & 0xf] };
    t.UAppend(h, 2);
    t.UAppend(buffer + n, length - n);
    Set(t);
}

void StrBuf::UnCompress(StrPtr *s)
{
    if (length < 2) return;
    p4size_t n = (p4size_t)(HexVal(buffer[0]) * 16 + HexVal(buffer[1]));
    if (n > s->Length()) n = s->Length();
    StrBuf t;
    t.UAppend(s->Text(), n);
    t.UAppend(buffer + 2, length - 2);
    Set(t);
}

void StrBuf::EncodeTail(StrPtr &s, const char *replace)
{
    if (length < 2) return;
    if (replace && (buffer[0] != replace[0] || buffer[1] != replace[1])) return;

    // The part of s that may share our tail starts at its first "/" from
    // index 2 on.
    const char *slash = s.Length() > 2 ? (const char *)memchr(s.Text() + 2, '/', s.Length() - 2)
                                       : nullptr;
    if (!slash) return;
    p4size_t from = (p4size_t)(slash - s.Text());

    p4size_t n = 0;
    while (n < length - 2 && n < s.Length() - from &&
           buffer[length - 1 - n] == s.Text()[s.Length() - 1 - n])
        ++n;
    p4size_t pos = s.Length() - n;
    if (!n || pos >= 256) return;

    length -= n;
    buffer[0] = kHex[pos >> 4];
    buffer[1] = kHex[pos & 0xf];
    buffer[length] = 0;
}

void StrBuf::DecodeTail(StrPtr &s, const char *replace)
{
    if (length < 2) return;
    p4size_t pos = (p4size_t)(HexVal(buffer[0]) * 16 + HexVal(buffer[1]));
    if (pos > s.Length()) pos = s.Length();
    if (replace) {
        buffer[0] = replace[0];
        buffer[1] = replace[1];
    }
    UAppend(s.Text() + pos, s.Length() - pos);
}
