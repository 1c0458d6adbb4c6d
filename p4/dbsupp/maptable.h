// View maps: an ordered list of mapping lines, later lines taking
// precedence, that translates paths from one side to the other.
//
// Lines are kept in a list from the line of highest precedence down; each
// side gets a sorted array and a search tree on demand (see mapitem.h),
// dropped on every change.

#ifndef VARNEL_P4_DBSUPP_MAPTABLE_H
#define VARNEL_P4_DBSUPP_MAPTABLE_H

#include "p4/dbsupp/mapitem.h"

class Error;
struct ErrorId;
class MapJoiner;
class MapStrings;

struct MapTree {
    MapItem **sort = nullptr;  // owned, `count` items
    MapItem *tree = nullptr;
    int depth = 0;

    void Clear()
    {
        delete[] sort;
        sort = nullptr;
        tree = nullptr;
        depth = 0;
    }
};

class MapTable {
public:
    MapTable();
    MapTable(const MapTable &) = delete;
    ~MapTable();

    void Clear();
    MapTable &operator=(MapTable &f);

    void Insert(const StrPtr &lhs, const StrPtr &rhs, MapFlag f);
    void Insert(const StrPtr &lhs, int slot, const StrPtr &rhs, MapFlag f);
    void Insert(MapTable *src, int fwd, int rev);
    void InsertNoDups(const StrPtr &lhs, const StrPtr &rhs, MapFlag f);
    void InsertByPattern(const StrPtr &lhs, const StrPtr &rhs, MapFlag f);
    void Reverse();

    MapItem *Get(int n);
    static const StrPtr *GetStr(MapItem *m, MapTableT s) { return m->Ths(s); }
    static MapFlag GetFlag(MapItem *m) { return m->Flag(); }
    static MapItem *GetNext(MapItem *m) { return m->Next(); }
    int GetSlot(MapItem *m) const { return count - m->Slot() - 1; }
    int CountByFlag(MapFlag f);
    int IsSingle() const;
    MapTable *StripMap(MapFlag f);
    MapTable *Swap(MapTable *src);

    MapItem **Sort(MapTableT s, int streamFlag = 0);
    void MakeTree(MapTableT s);

    MapItem *Translate(MapTableT s, const StrPtr &from, StrBuf &to);
    MapItem *Check(MapTableT s, const StrPtr &from);
    MapItemArray *Explode(MapTableT s, const StrPtr &from);
    static int Match(const StrPtr &pattern, const StrPtr &path);
    static int Match(const MapHalf *h, const StrPtr &path);
    static int Translate(MapItem *m, MapTableT s, const StrPtr &from, StrBuf &to);

    void Disambiguate();
    MapStrings *Strings(MapTableT s);

    static void Validate(const StrPtr &lhs, const StrPtr &rhs, Error *e);
    void ValidHalf(MapTableT s, Error *e);
    static int ValidDepotMap(const StrPtr &map);
    int GetHash();

    void Dump(const char *trace, int fmt = 0);
    void DumpTree(MapTableT s, const char *trace);

    // Joins of two tables (mapjoin.cc).  The caller owns the result and
    // reads JoinError() and EmptyReason() on it.
    MapTable *Join(MapTableT dir1, MapTable *m2, MapTableT dir2, const ErrorId *reason = nullptr);
    MapTable *Join2(MapTableT dir1, MapTable *m2, MapTableT dir2, const ErrorId *reason = nullptr);
    void Join(MapTable *m1, MapTableT dir1, MapTable *m2, MapTableT dir2, MapJoiner &j,
        const ErrorId *reason);
    int JoinCheck(MapTableT dir, const StrPtr &path);
    void JoinOptimizer(MapTableT dir);
    int Better(MapTable &other, MapTableT dir);

    int HasMaps() const { return hasMaps; }
    int HasOverlays() const { return hasOverlays; }
    int HasHavemaps() const { return hasHavemaps; }
    int HasAndmaps() const { return hasAndmaps; }
    int JoinError() const { return joinError; }
    void SetReason(const ErrorId *id) { emptyReason = id; }
    const ErrorId *EmptyReason() const { return emptyReason; }
    int Count() const { return count; }
    MapItem *Head() { return entry; }
    MapTree *Trees(MapTableT s) { return &trees[s]; }

private:
    void ForgetTrees();

    int count;
    MapItem *entry;
    MapTree trees[2];
    const ErrorId *emptyReason;
    int joinError;
    int hasMaps;
    int hasOverlays;
    int hasHavemaps;
    int hasAndmaps;
};

// The shortest distinct fixed prefixes of a table's mapped lines.
class MapStrings {
public:
    MapStrings() {}
    MapStrings(const MapStrings &) = delete;
    ~MapStrings();

    void Add(MapHalf *h, int hasSubDirs);
    int Count() const { return strs.Count(); }
    void Get(int i, StrRef &s, int &hasSubDirs) const;
    void Dump() const;

private:
    struct MapString {
        int hasSubDirs;
        MapHalf *mapHalf;
    };
    VarArray strs;
};

#endif
