// MapApi over MapTable.

#include "p4/dbsupp/mapapi.h"

#include "p4/dbsupp/maptable.h"

// The table is owned: the other constructor takes t, and the destructor deletes either.
MapApi::MapApi() : table(new MapTable), ambiguous(0) {}

MapApi::MapApi(MapTable *t) : table(t), ambiguous(0) {}

MapApi::~MapApi() { delete table; }

void MapApi::Clear()
{
    table->Clear();
    ambiguous = 0;
}

void MapApi::Insert(const StrPtr &lhs, const StrPtr &rhs, MapType t)
{
    // MapInclude and MapOneToMany both insert as MfMap; each insertion makes the next query
    // disambiguate.
    MapFlag f = t == MapExclude ? MfUnmap : t == MapOverlay ? MfRemap : MfMap;
    table->Insert(lhs, rhs, f);
    ambiguous = 1;
}

void MapApi::Insert(const StrPtr &both, MapType t) { Insert(both, both, t); }

void MapApi::Disambiguate()
{
    if (!ambiguous) return;
    table->Disambiguate();
    ambiguous = 0;
}

int MapApi::Translate(const StrPtr &from, StrBuf &to, MapDir d)
{
    Disambiguate();
    return table->Translate(d == MapLeftRight ? LHS : RHS, from, to) != nullptr;
}

int MapApi::Count()
{
    Disambiguate();
    return table->Count();
}

const StrPtr *MapApi::GetLeft(int i)
{
    // Counts from the end: with Count() 3, i 0 reads Get(2). Count() disambiguates first; a null
    // item gives null.
    MapItem *m = table->Get(Count() - 1 - i);
    return m ? m->Lhs() : nullptr;
}

const StrPtr *MapApi::GetRight(int i)
{
    MapItem *m = table->Get(Count() - 1 - i);
    return m ? m->Rhs() : nullptr;
}

MapType MapApi::GetType(int i)
{
    MapItem *m = table->Get(Count() - 1 - i);
    // A missing item reads as MapInclude.
    switch (m ? m->Flag() : MfMap) {
    case MfUnmap: return MapExclude;
    case MfRemap: return MapOverlay;
    case MfAndmap: return MapOneToMany;
    default: return MapInclude;
    }
}

MapApi *MapApi::Join(MapApi *m1, MapDir d1, MapApi *m2, MapDir d2)
{
    m1->Disambiguate();
    m2->Disambiguate();
    // A left-to-right first map joins through its right half, a left-to-right second map through
    // its left half; the caller owns the result.
    return new MapApi(m1->table->Join2(d1 == MapLeftRight ? RHS : LHS, m2->table,
        d2 == MapLeftRight ? LHS : RHS));
}
