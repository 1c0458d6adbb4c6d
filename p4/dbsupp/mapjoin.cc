// Joins of whole tables: narrowing one table by another, composing two
// tables through a shared side, and the overlap test of one path.

#include "p4/dbsupp/mapjoin.h"

#include "p4/msgs/msgdb.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"

MapFlag JoinedFlag(MapFlag first, MapFlag second)
{
    // Rows are the first line's kind and columns the second's. An exclude on either side wins, and
    // order matters: '&' then '@' gives '@', but '@' then '&' gives '&'.
    static const MapFlag grid[6][6] = {
        { MfMap, MfUnmap, MfRemap, MfHavemap, MfChangemap, MfAndmap },
        { MfUnmap, MfUnmap, MfUnmap, MfUnmap, MfUnmap, MfUnmap },
        { MfRemap, MfUnmap, MfRemap, MfHavemap, MfChangemap, MfAndmap },
        { MfHavemap, MfUnmap, MfHavemap, MfHavemap, MfHavemap, MfAndmap },
        { MfChangemap, MfUnmap, MfChangemap, MfHavemap, MfChangemap, MfAndmap },
        { MfAndmap, MfUnmap, MfAndmap, MfAndmap, MfChangemap, MfAndmap },
    };
    // The stream kinds have no row of their own: they join as map lines.
    auto row = [](MapFlag f) { return f >= MfMap && f <= MfAndmap ? (int)f : (int)MfMap; };
    return grid[row(first)][row(second)];
}

void MapJoiner::Insert()
{
    // Both of the first line's halves are rebuilt from the joined text this joiner holds and the
    // wildcard spans in params.
    map->Lhs()->Expand(*this, newLhs, params);
    map->Rhs()->Expand(*this, newRhs, params);
    m0->InsertNoDups(newLhs, newRhs, JoinedFlag(map->Flag(), map2->Flag()));
}

void MapJoiner2::Insert()
{
    // Composition keeps the outer sides, each expanded with its own line's spans: map's side
    // opposite dir1 and map2's side opposite dir2.
    map->Ohs(dir1)->Expand(*this, newLhs, params);
    map2->Ohs(dir2)->Expand(*this, newRhs, params2);
    m0->InsertNoDups(newLhs, newRhs, JoinedFlag(map->Flag(), map2->Flag()));
}

void MapDisambiguate::Insert()
{
    // Expanded with params2, and always inserted as an exclude line.
    map->Lhs()->Expand(*this, newLhs, params2);
    map->Rhs()->Expand(*this, newRhs, params2);
    m0->InsertNoDups(newLhs, newRhs, MfUnmap);
}

int MapPairArray::Compare(const void *a, const void *b) const
{
    const MapPair *x = (const MapPair *)a, *y = (const MapPair *)b;
    // Sorts descending by the first item's slot, then by the tree line's slot, so pairs with
    // higher lines are joined first.
    if (x->item1->Slot() != y->item1->Slot()) return y->item1->Slot() - x->item1->Slot();
    return y->tree2->Slot() - x->tree2->Slot();
}

void MapPairArray::Match(MapItem *item1, MapItem *node)
{
    MapHalf *h1 = item1->Ths(dir1);
    while (node) {
        MapHalf *h2 = node->Ths(dir2);
        // On rc 0 the heads can overlap: the pair is kept when the tails can overlap too, and
        // left, right and center are all searched. Otherwise only the side rc points to is
        // searched.
        int rc = h2->MatchHead(*h1);
        if (p4debug.GetLevel(DT_MAP) > 2)
            p4debug.printf("cmp %d %s %s\n", rc, h1->Text(), h2->Text());
        if (!rc && !h2->MatchTail(*h1)) Put(new MapPair{ item1, node, h1, h2 });
        MapWhole *w = node->Whole(dir2);
        if (rc <= 0) Match(item1, w->left);
        if (rc >= 0) Match(item1, w->right);
        if (rc) return;
        node = w->center;
    }
}

MapTable *MapTable::Join(MapTableT dir1, MapTable *m2, MapTableT dir2, const ErrorId *reason)
{
    MapTable *r = new MapTable;
    MapJoiner j(r);
    r->Join(this, dir1, m2, dir2, j, reason);
    return r;
}

MapTable *MapTable::Join2(MapTableT dir1, MapTable *m2, MapTableT dir2, const ErrorId *reason)
{
    MapTable *r = new MapTable;
    MapJoiner2 j(r, dir1, dir2);
    r->Join(this, dir1, m2, dir2, j, reason);
    return r;
}

void MapTable::Join(MapTable *m1, MapTableT dir1, MapTable *m2, MapTableT dir2, MapJoiner &j,
    const ErrorId *reason)
{
    bool trace = p4debug.GetLevel(DT_MAP) > 2;
    if (trace) {
        m1->Dump(dir1 == LHS ? "lhs" : "rhs");
        m2->Dump(dir2 == LHS ? "lhs" : "rhs");
    }

    // The result may grow to both tables' sizes plus the first tunable, capped by the second.
    // count is tested only between lines of m1, so one line's pairs can pass the limit.
    long long limit = (long long)m1->count + p4tunable.Get(P4TUNE_MAP_JOINMAX1) + m2->count;
    if (limit > p4tunable.Get(P4TUNE_MAP_JOINMAX2)) limit = p4tunable.Get(P4TUNE_MAP_JOINMAX2);

    if (MapItem *root = m2->trees[dir2].tree) {
        // Against the tree a pair that ran out of wildcards is passed over:
        // badJoin is not looked at here.
        MapPairArray pairs(dir1, dir2);
        for (MapItem *l1 = m1->entry; l1 && count < limit; l1 = l1->chain) {
            pairs.Clear();
            pairs.Match(l1, root);
            pairs.Sort();
            for (int i = 0; i < pairs.Count(); ++i) {
                MapPair *p = pairs.Get(i);
                j.map = l1;
                j.map2 = p->tree2;
                p->h1->Join(p->h2, j);
                // MapPairArray's Destroy does nothing, so each pair is freed here.
                delete p;
            }
        }
    } else {
        for (MapItem *l1 = m1->entry; l1 && count < limit; l1 = l1->chain) {
            for (MapItem *l2 = m2->entry; l2; l2 = l2->chain) {
                j.map = l1;
                j.map2 = l2;
                l1->Ths(dir1)->Join(l2->Ths(dir2), j);
                if (j.badJoin) {
                    // Stop here: the lines joined so far stay as they
                    // are, in the order they were joined.
                    joinError = 1;
                    emptyReason = &MsgDb::TooWild;
                    return;
                }
            }
        }
    }

    // Each joined line went in at the head; reversing gives the first line joined the highest
    // slot.
    Reverse();

    // emptyReason survives Clear, so an overflowing join ends empty with TooWild as its reason.
    if (count >= limit) {
        emptyReason = &MsgDb::TooWild;
        Clear();
    } else if (!m1->hasMaps && m1->emptyReason) {
        emptyReason = m1->emptyReason;
    } else if (!m2->hasMaps && m2->emptyReason) {
        emptyReason = m2->emptyReason;
    } else if (reason && !hasMaps) {
        emptyReason = reason;
    }

    if (trace) Dump("map joined");
}

int MapTable::JoinCheck(MapTableT dir, const StrPtr &path)
{
    MapTable t;
    // A one-line table mapping path alone; the join keeps map lines only where this table's dir
    // side overlaps the path.
    t.Insert(path, StrRef::Null(), MfMap);
    MapTable *r = t.Join(LHS, this, dir);
    int maps = r->HasMaps();
    delete r;
    return maps;
}

void MapTable::JoinOptimizer(MapTableT dir)
{
    if (!trees[dir].tree) MakeTree(dir);
}

int MapTable::Better(MapTable &other, MapTableT dir)
{
    // An overflowed table is never better; otherwise the table with the shallower search tree on
    // dir wins.
    if (emptyReason == &MsgDb::TooWild) return 0;
    JoinOptimizer(dir);
    other.JoinOptimizer(dir);
    return trees[dir].depth < other.trees[dir].depth;
}
