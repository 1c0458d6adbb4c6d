// View maps: inserting lines, sorting, trees, translation and the rewrite
// that makes a table unambiguous.

#include "p4/dbsupp/maptable.h"

#include <algorithm>

#include "p4/dbsupp/mapjoin.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"

MapTable::MapTable()
    : count(0),
      entry(nullptr),
      emptyReason(nullptr),
      joinError(0),
      hasMaps(0),
      hasOverlays(0),
      hasHavemaps(0),
      hasAndmaps(0)
{
}

MapTable::~MapTable() { Clear(); }

void MapTable::ForgetTrees()
{
    trees[LHS].Clear();
    trees[RHS].Clear();
}

void MapTable::Clear()
{
    while (entry) {
        MapItem *next = entry->chain;
        delete entry;
        entry = next;
    }
    ForgetTrees();
    count = 0;
    // emptyReason and joinError are kept, which Join relies on when it sets a reason and then
    // clears.
    hasMaps = hasOverlays = hasHavemaps = hasAndmaps = 0;
}

MapTable &MapTable::operator=(MapTable &f)
{
    if (&f != this) {
        Clear();
        // Copying and then reversing gives the same lines in the same precedence, with slots
        // renumbered from 0.
        Insert(&f, 1, 0);
    }
    return *this;
}

void MapTable::Insert(const StrPtr &lhs, const StrPtr &rhs, MapFlag f)
{
    // The new line goes at the head with the next slot, so later lines take precedence. Built
    // trees and sorts are dropped because they no longer cover every line.
    entry = new MapItem(entry, lhs, rhs, f, count++);
    if (f != MfUnmap) hasMaps = 1;
    if (f == MfRemap || f == MfHavemap) hasOverlays = 1;
    if (f == MfHavemap) hasHavemaps = 1;
    if (f == MfAndmap) hasAndmaps = 1;
    ForgetTrees();
}

void MapTable::Insert(const StrPtr &lhs, int slot, const StrPtr &rhs, MapFlag f)
{
    Insert(lhs, rhs, f);
    entry = entry->Move(slot);
}

void MapTable::Insert(MapTable *src, int fwd, int rev)
{
    // The closing Reverse turns the whole list, so lines copied into an empty table keep the
    // source's order, with each forward copy above its reverse.
    for (MapItem *m = src->entry; m; m = m->chain) {
        if (fwd) Insert(*m->Lhs(), *m->Rhs(), m->Flag());
        if (rev) Insert(*m->Rhs(), *m->Lhs(), m->Flag());
    }
    Reverse();
}

static bool SameBytes(const StrPtr &a, const StrPtr &b)
{
    return a.Length() == b.Length() && !memcmp(a.Text(), b.Text(), a.Length());
}

static bool IsOverlay(MapFlag f) { return f == MfRemap || f == MfHavemap; }

void MapTable::InsertNoDups(const StrPtr &lhs, const StrPtr &rhs, MapFlag f)
{
    MapHalf l(lhs), r(rhs);
    int k = 0;
    // Only the eight most recent lines are checked.
    for (MapItem *m = entry; m && k < 8; m = m->chain, ++k) {
        // Overlay kinds count as duplicates only when both sides have identical bytes. Other kinds
        // count as duplicates when both existing halves match the new ones as patterns.
        if (IsOverlay(f) || IsOverlay(m->Flag())) {
            if (SameBytes(*m->Lhs(), lhs) && SameBytes(*m->Rhs(), rhs)) return;
        } else if (m->Lhs()->Match(l) && m->Rhs()->Match(r)) {
            return;
        }
    }
    Insert(lhs, rhs, f);
}

void MapTable::InsertByPattern(const StrPtr &lhs, const StrPtr &rhs, MapFlag f)
{
    const char *l = lhs.Text(), *r = rhs.Text();
    int ll = (int)lhs.Length(), rl = (int)rhs.Length();
    auto pastThird = [](const char *t, int n) {
        for (int i = 0, s = 0; i < n; ++i)
            if (t[i] == '/' && ++s == 3) return i + 1;
        return n;
    };
    // Folding never reaches past the third '/', so a leading part such as '//depot/' always stays
    // literal.
    int lmin = pastThird(l, ll), rmin = pastThird(r, rl);
    int lc = ll, rc = rl, slashes = 0;
    // Steps back over the trailing bytes both sides share under the case rule, counting the
    // slashes crossed.
    while (lc > lmin && rc > rmin && MapBytesAgree(l[lc - 1], r[rc - 1])) {
        --lc, --rc;
        if (l[lc] == '/') ++slashes;
    }
    // A shared tail starting with '/' leaves that '/' in both prefixes, with one slash fewer
    // counted as crossed.
    if (lc < ll && l[lc] == '/') ++lc, ++rc, --slashes;
    if (slashes && lc < ll && rc < rl &&
        ((lc > 0 && l[lc - 1] == '.') || (rc > 0 && r[rc - 1] == '.')))
        ++lc, ++rc;

    // For example, '//depot/main/src/a.c' and '//ws/x/src/a.c' share 'src/a.c' after the kept '/'.
    // That tail crosses one slash, so the result is '//depot/main/...' and '//ws/x/...'.
    const char *wild = slashes ? "..." : "*";
    int keep = slashes ? 3 : 1;
    // A tail no longer than the wildcard itself goes in unchanged.
    if (ll - lc <= keep) {
        InsertNoDups(lhs, rhs, f);
        return;
    }
    StrBuf nl, nr;
    nl.Set(l, (p4size_t)lc);
    nl.Append(wild);
    nr.Set(r, (p4size_t)rc);
    nr.Append(wild);
    InsertNoDups(nl, nr, f);
}

void MapTable::Reverse()
{
    if (entry) entry = entry->Reverse();
    ForgetTrees();
}

MapItem *MapTable::Get(int n)
{
    if (n < 0) return nullptr;
    MapItem *m = entry;
    while (m && n-- > 0) m = m->chain;
    return m;
}

int MapTable::CountByFlag(MapFlag f)
{
    int n = 0;
    for (MapItem *m = entry; m; m = m->chain) n += m->Flag() == f;
    return n;
}

int MapTable::IsSingle() const
{
    // Only the head line, which has the highest slot, is looked at.
    return entry && !entry->Lhs()->IsWild() && !entry->Rhs()->IsWild();
}

MapTable *MapTable::StripMap(MapFlag f)
{
    MapTable *t = new MapTable;
    for (MapItem *m = entry; m; m = m->chain)
        if (m->Flag() != f) t->Insert(*m->Lhs(), *m->Rhs(), m->Flag());
    // Reverse restores the source order, with contiguous new slots.
    t->Reverse();
    return t;
}

MapTable *MapTable::Swap(MapTable *src)
{
    MapTable *t = new MapTable;
    t->Insert(src, 0, 1);
    return t;
}

// The order of the stream views: raw texts, a leading "%..." or digit part
// skipped to its first '/'.
static int StreamCompare(MapItem *a, MapItem *b, MapTableT s)
{
    auto start = [](const char *t) {
        if (*t == '%' || (*t >= '0' && *t <= '9')) {
            const char *slash = strchr(t, '/');
            return slash ? slash : t + strlen(t);
        }
        return t;
    };
    const char *p = start(a->Ths(s)->Text()), *q = start(b->Ths(s)->Text());
    while (*p && *p == *q) ++p, ++q;
    // When one text ends, the order is by slot, lower first. Otherwise, at the first differing
    // byte: a remainder of exactly '...' sorts first, then '*'; '/' sorts last on LHS and first on
    // RHS; when the tunable is set, '.' sorts last; signed byte order decides the rest.
    if (!*p || !*q) return a->Slot() - b->Slot();
    if (!strcmp(p, "...")) return -1;
    if (!strcmp(q, "...")) return 1;
    if (*p == '*') return -1;
    if (*q == '*') return 1;
    if (*p == '/') return s == LHS ? 1 : -1;
    if (*q == '/') return s == LHS ? -1 : 1;
    if (p4tunable.Get(P4TUNE_STREAMVIEW_DOTS_LOW)) {
        if (*p == '.') return 1;
        if (*q == '.') return -1;
    }
    return (signed char)*p - (signed char)*q;
}

MapItem **MapTable::Sort(MapTableT s, int streamFlag)
{
    // Plain sorts are kept until an insert or reverse drops them; stream sorts are built anew on
    // each call and not kept.
    if (!streamFlag && trees[s].sort) return trees[s].sort;
    MapItem **v = new MapItem *[count ? count : 1];
    int n = 0;
    for (MapItem *m = entry; m; m = m->chain) v[n++] = m;
    // stable_sort only merges, so an inconsistent order cannot take it
    // outside the array.
    if (streamFlag)
        std::stable_sort(v, v + n,
            [s](MapItem *a, MapItem *b) { return StreamCompare(a, b, s) < 0; });
    else
        std::stable_sort(v, v + n, [s](MapItem *a, MapItem *b) {
            int d = a->Ths(s)->Compare(*b->Ths(s));
            // Among equal prefixes, the higher slot comes first.
            return d ? d < 0 : a->Slot() > b->Slot();
        });
    if (!streamFlag) trees[s].sort = v;
    return v;
}

void MapTable::MakeTree(MapTableT s)
{
    MapItem **v = Sort(s, 0);
    int depth = 0;
    // Tree links the items in place; depth is kept for Better.
    trees[s].tree = MapItem::Tree(v, v + count, s, nullptr, depth);
    trees[s].depth = depth;
}

MapItem *MapTable::Check(MapTableT s, const StrPtr &from)
{
    if (!trees[s].tree) MakeTree(s);
    return trees[s].tree ? trees[s].tree->Match(s, from, nullptr) : nullptr;
}

static void TraceTranslation(const StrPtr &from, MapItem *m, const StrPtr &to)
{
    if (p4debug.GetLevel(DT_MAP) > 4)
        p4debug.printf("MapTrans: %s (%d) -> %s\n", from.Text(), m->Slot(), to.Text());
}

MapItem *MapTable::Translate(MapTableT s, const StrPtr &from, StrBuf &to)
{
    MapItem *m = Check(s, from);
    if (!m) return nullptr;
    MapParams params;
    // Check only finds the line, so Match2 runs again to record the wildcard spans that Expand
    // needs.
    m->Ths(s)->Match2(from, params);
    m->Ohs(s)->Expand(from, to, params);
    TraceTranslation(from, m, to);
    return m;
}

MapItemArray *MapTable::Explode(MapTableT s, const StrPtr &from)
{
    MapItemArray *out = new MapItemArray;
    if (!trees[s].tree) MakeTree(s);
    if (!trees[s].tree) return out;
    MapItemArray all;
    trees[s].tree->Match(s, from, &all);
    bool tookOther = false;
    for (int i = 0; i < all.Count(); ++i) {
        MapItem *m = all.Get(i);
        // all is in descending slot order. Lines below the first exclude are left out, every '&'
        // line above it is kept, and of the other lines only the highest is kept.
        if (m->Flag() == MfUnmap) break;
        if (!m->IsAnd()) {
            if (tookOther) continue;
            tookOther = true;
        }
        MapParams params;
        StrBuf to;
        m->Ths(s)->Match2(from, params);
        m->Ohs(s)->Expand(from, to, params);
        TraceTranslation(from, m, to);
        out->Put(m, &to);
    }
    return out;
}

int MapTable::Match(const StrPtr &pattern, const StrPtr &path)
{
    // The pattern is compiled on each call.
    MapHalf h(pattern);
    return Match(&h, path);
}

int MapTable::Match(const MapHalf *h, const StrPtr &path)
{
    int coff = 0;
    MapParams params;
    // Match1 must return 0 from offset 0 before Match2 tests the rest.
    return !h->Match1(path, coff) && h->Match2(path, params);
}

int MapTable::Translate(MapItem *m, MapTableT s, const StrPtr &from, StrBuf &to)
{
    // Tests this one line without the tree, so lines above it are not consulted; an exclude line
    // never translates.
    if (m->Flag() == MfUnmap) return 0;
    int coff = 0;
    MapParams params;
    if (m->Ths(s)->Match1(from, coff) || !m->Ths(s)->Match2(from, params)) return 0;
    m->Ohs(s)->Expand(from, to, params);
    return 1;
}

void MapTable::Disambiguate()
{
    // Each line keeps only what no line above it claims, on either side:
    // exclude lines made by joining it with every line above (overlays
    // aside) take the place of the original exclude lines.
    MapTable m0;
    MapDisambiguate j(&m0);
    for (MapItem *l = entry; l; l = l->chain) {
        if (l->Flag() == MfUnmap) continue;
        // h runs over every line above l, from the highest slot down.
        for (MapItem *h = entry; h != l; h = h->chain) {
            if (IsOverlay(h->Flag())) continue;
            j.map = l;
            j.map2 = h;
            if (h->IsAnd())
                h->Lhs()->Join(h->Rhs(), j);
            else
                h->Lhs()->Join(l->Lhs(), j);
            h->Rhs()->Join(l->Rhs(), j);
            if (j.badJoin) {
                // The exclude lines could not all be made: keep the lines
                // as they are (a translation still takes the deciding line
                // by precedence) and say why.
                joinError = 1;
                return;
            }
        }
        // In m0 each line follows its own exclude lines, so after the Reverse those excludes sit
        // above it.
        m0.Insert(*l->Lhs(), *l->Rhs(), l->Flag());
    }
    m0.Reverse();
    Clear();
    Insert(&m0, 1, 0);
}

MapStrings *MapTable::Strings(MapTableT s)
{
    MapStrings *out = new MapStrings;
    MapItem **v = Sort(s, 0);
    bool trace = p4debug.GetLevel(DT_MAP) > 2;
    MapHalf *c = nullptr;
    int f = 0;
    for (int i = 0; i < count; ++i) {
        if (v[i]->Flag() == MfUnmap) continue;
        MapHalf *h = v[i]->Ths(s);
        if (!c) {
            c = h;
            f = h->HasSubDirs(h->GetFixedLen());
            continue;
        }
        int n = c->GetCommonLen(h);
        if (trace)
            p4debug.printf("MapStrings: %s match %d fixed %d\n", h->Text(), n, h->GetFixedLen());
        // A line whose prefix begins with the current one joins its group and adds its flag. For
        // example, '//a/...' followed by '//a/b/x' gives one entry, '//a/'.
        if (n == c->GetFixedLen()) {
            f |= h->HasSubDirs(n);
        } else {
            // The old group is added only when the new prefix runs past the shared part.
            if (n < h->GetFixedLen()) out->Add(c, f);
            c = h;
            f = h->HasSubDirs(h->GetFixedLen());
        }
    }
    if (c) out->Add(c, f);
    if (trace) out->Dump();
    return out;
}

void MapTable::Validate(const StrPtr &lhs, const StrPtr &rhs, Error *e)
{
    MapHalf l(lhs), r(rhs);
    l.Validate(&r, e);
}

void MapTable::ValidHalf(MapTableT s, Error *e)
{
    // Checks each line's one side alone; errors gather in e.
    for (MapItem *m = entry; m; m = m->chain) m->Ths(s)->Validate(nullptr, e);
}

int MapTable::ValidDepotMap(const StrPtr &map)
{
    MapHalf h(map);
    // Accepts only a pattern with a single wildcard that HasEndSlashEllipses also accepts.
    return h.WildcardCount() == 1 && h.HasEndSlashEllipses();
}

int MapTable::GetHash()
{
    unsigned int h = 0;
    for (MapItem *m = entry; m; m = m->chain) {
        // The hash depends on line order, both texts and each kind. Bytes widen as signed values,
        // so a text hashes alike whether char is signed or not, and the product wraps.
        for (const char *p = m->Lhs()->Text(); *p; ++p)
            h = h * 293 + (unsigned int)(int)(signed char)*p;
        for (const char *p = m->Rhs()->Text(); *p; ++p)
            h = h * 293 + (unsigned int)(int)(signed char)*p;
        h = h * 293 + (unsigned int)m->Flag();
    }
    return (int)h;
}

void MapTable::Dump(const char *trace, int fmt)
{
    p4debug.printf("map %s: %d items, joinError %d, emptyReason %d\n", trace, count, joinError,
        emptyReason ? (emptyReason->code & 0x3ff) : 0);
    auto line = [](MapItem *m) {
        p4debug.printf("\t%c %s -> %s\n", MapFlagChar(m->Flag()), m->Lhs()->Text(),
            m->Rhs()->Text());
    };
    if (fmt) {
        // With fmt, lines are listed from the lowest slot up, one Get walk per line; otherwise
        // they are listed from the head down.
        for (int slot = 0; slot < count; ++slot) line(Get(count - 1 - slot));
    } else {
        for (MapItem *m = entry; m; m = m->chain) line(m);
    }
}

void MapTable::DumpTree(MapTableT s, const char *trace)
{
    if (!trees[s].tree) MakeTree(s);
    if (trees[s].tree) trees[s].tree->Dump(s, trace);
}

MapStrings::~MapStrings()
{
    // Frees the wrappers only; the halves belong to the table's lines, which must outlive this
    // object.
    for (int i = 0; i < strs.Count(); ++i) delete (MapString *)strs.Get(i);
}

void MapStrings::Add(MapHalf *h, int hasSubDirs) { strs.Put(new MapString{ hasSubDirs, h }); }

void MapStrings::Get(int i, StrRef &s, int &hasSubDirs) const
{
    const MapString *m = (const MapString *)strs.Get(i);
    // The string points into the half's text and covers only its fixed prefix.
    s.Set(m->mapHalf->Text(), (p4size_t)m->mapHalf->GetFixedLen());
    hasSubDirs = m->hasSubDirs;
}

void MapStrings::Dump() const
{
    p4debug.printf("strings for map:\n");
    for (int i = 0; i < Count(); ++i) {
        StrRef s;
        int f;
        Get(i, s, f);
        p4debug.printf("\t-> %d: %.*s (%d)\n", i, (int)s.Length(), s.Text(), f);
    }
}
