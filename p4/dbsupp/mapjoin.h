// Joiners that turn half joins into lines of a table: narrowing one table
// by another (MapJoiner), composing two tables (MapJoiner2), and the
// exclude lines of disambiguation (MapDisambiguate).

#ifndef VARNEL_P4_DBSUPP_MAPJOIN_H
#define VARNEL_P4_DBSUPP_MAPJOIN_H

#include "p4/dbsupp/joiner.h"
#include "p4/dbsupp/maptable.h"

class MapJoiner : public Joiner {
public:
    explicit MapJoiner(MapTable *m) : m0(m), map(nullptr), map2(nullptr) {}

    // map's two halves rebuilt over the join, kind by both lines' kinds.
    void Insert() override;

    MapTable *m0;
    MapItem *map;
    MapItem *map2;
    StrBuf newLhs;
    StrBuf newRhs;
};

class MapJoiner2 : public MapJoiner {
public:
    MapJoiner2(MapTable *m, MapTableT d1, MapTableT d2) : MapJoiner(m), dir1(d1), dir2(d2) {}

    // map's far side and map2's far side rebuilt over the join.
    void Insert() override;

    MapTableT dir1;
    MapTableT dir2;
};

class MapDisambiguate : public MapJoiner {
public:
    explicit MapDisambiguate(MapTable *m) : MapJoiner(m) {}

    // An exclude line: map (the lower line) restricted to the join.
    void Insert() override;
};

// The kind of a joined line by the kinds of its two source lines.
MapFlag JoinedFlag(MapFlag first, MapFlag second);

struct MapPair {
    MapItem *item1;
    MapItem *tree2;
    MapHalf *h1;
    MapHalf *h2;
};

class MapPairArray : public VVarArray {
public:
    MapPairArray(MapTableT d1, MapTableT d2) : dir1(d1), dir2(d2) {}

    int Compare(const void *a, const void *b) const override;
    void Destroy(void *) const override {}

    // Candidate pairs of item1 against the tree below `node`.
    void Match(MapItem *item1, MapItem *node);
    MapPair *Get(int i) const { return (MapPair *)VarArray::Get(i); }

    MapTableT dir1;
    MapTableT dir2;
};

#endif
