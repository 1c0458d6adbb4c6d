// Map halves: compiling, validation, ordering, matching and expansion.

#include "p4/dbsupp/maphalf.h"

#include "p4/msgs/msgdb.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"

void MapHalf::operator=(const StrPtr &s)
{
    if (s.Text() != Text()) Set(s);
    Compile();
}

void MapHalf::Compile()
{
    delete[] mapChar;
    mapChar = new MapChar[Length() + 1];

    const char *p = Text();
    int n = 0, stars = 0, dots = 0;
    auto slot = [](int s) { return (signed char)(s > 127 ? 127 : s); };
    while (*p) {
        MapChar &m = mapChar[n++];
        m.minRest = 0;
        if (p[0] == '.' && p[1] == '.' && p[2] == '.') {
            m.c = '.';
            m.cc = cDOTS;
            m.paramNumber = slot(20 + dots++);
            p += 3;
        } else if (p[0] == '%' && p[1] == '%' && p[2] >= '0' && p[2] <= '9') {
            m.c = '%';
            m.cc = cPERC;
            m.paramNumber = (signed char)(p[2] - '0');
            p += 3;
        } else if (*p == '*') {
            m.c = '*';
            m.cc = cSTAR;
            m.paramNumber = slot(10 + stars++);
            ++p;
        } else {
            m.c = (unsigned char)*p;
            m.cc = *p == '/' ? cSLASH : cCHAR;
            m.paramNumber = 0;
            ++p;
        }
    }
    mapChar[n].c = 0;
    mapChar[n].cc = cEOS;
    mapChar[n].paramNumber = 0;
    mapChar[n].minRest = 0;
    mapEnd = n;

    for (int i = n - 1; i >= 0; --i)
        mapChar[i].minRest = mapChar[i + 1].minRest + (mapChar[i].IsLiteral() ? 1 : 0);

    mapTail = mapEnd;
    while (mapTail > 0 && mapChar[mapTail - 1].IsLiteral()) --mapTail;
    fixedLen = 0;
    while (mapChar[fixedLen].IsLiteral()) ++fixedLen;
    isWild = mapChar[fixedLen].cc != cEOS;
    nWilds = 0;
    for (int i = 0; i < n; ++i) nWilds += mapChar[i].IsWild();
    fits = stars <= 10 && dots <= 3 && nWilds <= kMapMaxWilds;
}

void MapHalf::FindParams(char *seen, Error *e) const
{
    int count = 0;
    for (int i = 0; i < mapEnd; ++i) {
        const MapChar &m = mapChar[i];
        if (!m.IsWild()) continue;
        int s = m.paramNumber;
        if (m.cc == cSTAR && s > 19) {
            e->Set(MsgDb::ExtraStars) << *this;
            return;
        }
        if (m.cc != cDOTS && seen[s]) {
            e->Set(MsgDb::Duplicate) << *this;
            return;
        }
        if (m.cc == cDOTS && s > 22) {
            e->Set(MsgDb::ExtraDots) << *this;
            return;
        }
        ++count;
        seen[s] = 1;
        if (i > 0 && mapChar[i - 1].IsWild()) {
            e->Set(MsgDb::Juxtaposed) << *this;
            return;
        }
    }
    if (count > p4tunable.Get(P4TUNE_MAP_MAXWILD)) e->Set(MsgDb::TooWild2);
}

void MapHalf::Validate(const MapHalf *other, Error *e) const
{
    char a[kMapSlots] = {}, b[kMapSlots] = {};
    FindParams(a, e);
    if (e->Test() || !other) return;
    other->FindParams(b, e);
    if (e->Test()) return;
    if (memcmp(a, b, sizeof(a))) e->Set(MsgDb::WildMismatch) << *this << *other;
}

int MapHalf::TooWild(Error *e) const
{
    if (nWilds <= p4tunable.Get(P4TUNE_MAP_MAXWILD)) return 0;
    e->Set(MsgDb::TooWild2);
    return 1;
}

// Order of two entries by class: 0 equal, -1 before, 1 after, -2 compare
// the bytes, 2 both '/' (go on).
static const int CmpGrid[6][6] = {
    { 0, -1, -1, 0, 0, 0 },
    { 1, -2, -2, 1, 1, 1 },
    { 1, -2, 2, 1, 1, 1 },
    { 0, -1, -1, 0, 0, 0 },
    { 0, -1, -1, 0, 0, 0 },
    { 0, -1, -1, 0, 0, 0 },
};

int MapHalf::Compare(const MapHalf &o) const
{
    int n = fixedLen < o.fixedLen ? fixedLen : o.fixedLen;
    int i = 0;
    while (i < n && !StrPtr::SCompareF(mapChar[i].c, o.mapChar[i].c)) ++i;
    for (;; ++i) {
        int g = CmpGrid[mapChar[i].cc][o.mapChar[i].cc];
        if (g == 2) continue;
        if (g != -2) return g;
        int d = StrPtr::SCompareF(mapChar[i].c, o.mapChar[i].c);
        if (d) return d;
    }
}

int MapHalf::GetCommonLen(const MapHalf *prev) const
{
    // Entries compare by their bytes, a wildcard of `prev` by its first
    // byte; prev's end (byte 0) differs from every literal, so the walk
    // stays inside prev's entries.
    int i = 0;
    while (i < fixedLen && !StrPtr::SCompareF(mapChar[i].c, prev->mapChar[i].c)) ++i;
    return i;
}

int MapHalf::Match1(const StrPtr &path, int &coff) const
{
    const unsigned char *p = path.UText();
    int len = (int)path.Length();
    while (coff < fixedLen && coff < len) {
        int d = StrPtr::SCompareF(mapChar[coff].c, p[coff]);
        if (d) return -d;
        ++coff;
    }
    return len < fixedLen ? -1 : 0;
}

namespace {

// The greedy, leftmost-first search with backtracking, over a subject of
// `Len()` positions: a path's bytes or another half's entries.  The first
// wildcard takes as much as it can, later ones what is left.
//
// Whether the pattern matches from entry i at subject position `off`
// depends on (i, off) alone, so the search remembers, per wildcard, a run
// of end positions [failLo, failLim] from which the rest was already
// found not to match, and never tries them again.  An end that leaves
// fewer subject positions than the rest of the pattern has literals is not
// tried either.  Neither changes which match is found first; together they
// keep adversarial patterns ("...a...a...b", "*a*a*a*b*") from repeating
// work.
template <class Subject>
int GreedyMatch(const MapChar *pat, int i, int off, const Subject &s, MapParams &params)
{
    struct Retry {
        int entry, lo, end, lim, slot;
    };
    Retry stack[kMapMaxWilds];
    int failLo[kMapMaxWilds], failLim[kMapMaxWilds];
    // Per wildcard, the last run [limFrom, limAt] seen to hold no '/':
    // every start inside it has the same limit, found without a scan.
    int limFrom[kMapMaxWilds], limAt[kMapMaxWilds];
    for (int k = 0; k < kMapMaxWilds; ++k) failLim[k] = limAt[k] = -1;
    int top = 0;
    const int len = s.Len();

    auto note = [&](int ord, int lo, int lim) {
        if (failLim[ord] == lim) {
            if (lo < failLo[ord]) failLo[ord] = lo;
        } else {
            failLim[ord] = lim;
            failLo[ord] = lo;
        }
    };

    for (;;) {
        const MapChar &m = pat[i];
        s.Trace(m, off);
        if (m.cc == cEOS) {
            if (off == len) return 1;
        } else if (m.IsLiteral()) {
            if (off < len && s.Lit(off, m)) {
                ++i;
                ++off;
                continue;
            }
        } else {
            // Every wildcard passed so far holds a retry point, so the
            // depth of the stack is this wildcard's ordinal.
            int ord = top;
            int lim;
            if (off >= limFrom[ord] && off <= limAt[ord]) {
                lim = limAt[ord];
            } else {
                lim = s.Limit(off, m.cc);
                limFrom[ord] = off;
                limAt[ord] = lim;
            }
            int hi = len - pat[i + 1].minRest;
            if (hi > lim) hi = lim;
            bool dead = false;
            if (failLim[ord] == lim) {
                if (off >= failLo[ord])
                    dead = true;
                else if (hi >= failLo[ord])
                    hi = failLo[ord] - 1;
            }
            if (!dead && hi >= off) {
                params.vector[m.paramNumber].start = off;
                params.vector[m.paramNumber].end = hi;
                stack[top++] = { i + 1, off, hi, lim, m.paramNumber };
                ++i;
                off = hi;
                continue;
            }
            if (!dead) note(ord, off, lim);
        }

        // Backtrack: shrink the newest wildcard by one position.
        for (;;) {
            if (!top) return 0;
            int ord = top - 1;
            Retry &r = stack[ord];
            int e = r.end - 1;
            if (failLim[ord] == r.lim && e >= failLo[ord]) e = failLo[ord] - 1;
            if (e >= r.lo) {
                r.end = e;
                params.vector[r.slot].end = e;
                i = r.entry;
                off = e;
                break;
            }
            note(ord, r.lo, r.lim);
            --top;
        }
    }
}

struct PathSubject {
    const unsigned char *p;
    int len;
    bool trace;

    int Len() const { return len; }
    bool Lit(int off, const MapChar &m) const
    {
        return m.c == p[off] || StrPtr::SEqualF(m.c, p[off]);
    }
    int Limit(int off, MapCharClass cc) const
    {
        if (cc == cDOTS) return len;
        const void *slash = memchr(p + off, '/', len - off);
        return slash ? (int)((const unsigned char *)slash - p) : len;
    }
    void Trace(const MapChar &m, int off) const
    {
        if (trace) p4debug.printf("matching %c vs %s\n", m.c ? m.c : '0', (const char *)p + off);
    }
};

struct HalfSubject {
    const MapChar *o;
    int end;

    int Len() const { return end; }
    bool Lit(int q, const MapChar &m) const { return o[q].cc == m.cc && o[q].c == m.c; }
    int Limit(int q, MapCharClass cc) const
    {
        if (cc == cDOTS) return end;
        while (q < end && o[q].cc != cSLASH && o[q].cc != cDOTS) ++q;
        return q;
    }
    void Trace(const MapChar &, int) const {}
};

}  // namespace

int MapHalf::Match2(const StrPtr &path, MapParams &params) const
{
    if (!fits) return 0;
    const unsigned char *p = path.UText();
    int len = (int)path.Length();
    if (len < fixedLen) return 0;

    if (isWild) {
        int tail = mapEnd - mapTail;
        if (len < fixedLen + tail) return 0;
        for (int k = 1; k <= tail; ++k)
            if (StrPtr::SCompareF(mapChar[mapEnd - k].c, p[len - k])) return 0;
    }

    int start = StrPtr::caseUse == StrPtr::ST_HYBRID ? 0 : fixedLen;
    PathSubject s = { p, len, p4debug.GetLevel(DT_MAP) > 5 };
    return GreedyMatch(mapChar, start, start, s, params);
}

void MapHalf::Expand(const StrPtr &from, StrBuf &out, const MapParams &params) const
{
    bool trace = p4debug.GetLevel(DT_MAP) > 5;
    if (trace) p4debug.printf("Expand %s\n", Text());
    out.Clear();
    int flen = (int)from.Length();
    for (const MapChar *m = mapChar; m->cc != cEOS; ++m) {
        if (!m->IsWild()) {
            out.Extend((char)m->c);
            continue;
        }
        // A slot the match did not fill, or one outside the string,
        // expands to nothing: only the matched string is ever read.
        int s = m->paramNumber;
        if (s < 0 || s >= kMapSlots) continue;
        const MapParam &mp = params.vector[s];
        if (mp.start < 0 || mp.start > mp.end || mp.end > flen) continue;
        if (trace)
            p4debug.printf("... %d %p to '%.*s'\n", s, (const void *)&mp, mp.end - mp.start,
                from.Text() + mp.start);
        out.Extend(from.Text() + mp.start, (p4size_t)(mp.end - mp.start));
    }
    out.Terminate();
    if (trace) p4debug.printf("Expanded to %s\n", out.Text());
}

int MapHalf::Match(const MapHalf &other) const
{
    if (!fits) return 0;
    MapParams unused;
    HalfSubject s = { other.mapChar, other.mapEnd };
    return GreedyMatch(mapChar, 0, 0, s, unused);
}

int MapHalf::MatchHead(const MapHalf &other) const
{
    int n = fixedLen < other.fixedLen ? fixedLen : other.fixedLen;
    for (int i = 0; i < n; ++i) {
        int d = StrPtr::SCompareF(mapChar[i].c, other.mapChar[i].c);
        if (d) return -d;
    }
    return 0;
}

int MapHalf::MatchTail(const MapHalf &other) const
{
    const MapChar *a = mapChar + mapEnd, *b = other.mapChar + other.mapEnd;
    const MapChar *as = mapChar + mapTail, *bs = other.mapChar + other.mapTail;
    while (a > as && b > bs)
        if (StrPtr::SCompareF((--a)->c, (--b)->c)) return 1;
    return 0;
}

int MapHalf::HasSubDirs(int from) const
{
    for (int i = from; i < mapEnd; ++i)
        if (mapChar[i].cc == cSLASH || mapChar[i].cc == cDOTS) return 1;
    return 0;
}

int MapHalf::HasEndSlashEllipses() const
{
    if (!isWild || mapEnd < 2 || mapChar[mapEnd - 1].cc != cDOTS) return 0;
    const MapChar &b = mapChar[mapEnd - 2];
    return b.cc == cSLASH || b.c == '\\';
}

int MapHalf::HasPosWild(const StrPtr &text)
{
    const char *p = strstr(text.Text(), "%%");
    return p && p[2] >= '0' && p[2] <= '9';
}

int MapHalf::HasEmbWild(const StrPtr &text, int ignore)
{
    int wilds = 0, need = ignore ? 2 : 1;
    for (const char *p = text.Text(); *p;) {
        if (p[0] == '.' && p[1] == '.' && p[2] == '.') {
            ++wilds;
            p += 3;
        } else if (p[0] == '%' && p[1] == '%' && p[2] >= '0' && p[2] <= '9') {
            ++wilds;
            p += 3;
        } else if (*p == '*') {
            ++wilds;
            ++p;
        } else {
            if (wilds >= need) return 1;
            ++p;
        }
    }
    return 0;
}
