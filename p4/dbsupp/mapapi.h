// The public face of the view-map engine: insert lines, translate paths,
// join two maps.  The table is made unambiguous lazily, on the first
// question after an insertion.

#ifndef VARNEL_P4_DBSUPP_MAPAPI_H
#define VARNEL_P4_DBSUPP_MAPAPI_H

#include "p4/support/strbuf.h"

class MapTable;

enum MapType { MapInclude = 0, MapExclude = 1, MapOverlay = 2, MapOneToMany = 3 };

enum MapDir { MapLeftRight = 0, MapRightLeft = 1 };

class MapApi {
public:
    MapApi();
    explicit MapApi(MapTable *t);
    MapApi(const MapApi &) = delete;
    MapApi &operator=(const MapApi &) = delete;
    ~MapApi();

    void Clear();
    void Insert(const StrPtr &lhs, const StrPtr &rhs, MapType t);
    void Insert(const StrPtr &both, MapType t);
    void Disambiguate();

    int Translate(const StrPtr &from, StrBuf &to, MapDir d = MapLeftRight);

    int Count();
    const StrPtr *GetLeft(int i);
    const StrPtr *GetRight(int i);
    MapType GetType(int i);

    static MapApi *Join(MapApi *m1, MapDir d1, MapApi *m2, MapDir d2);

    MapTable *Table() { return table; }

private:
    MapTable *table;
    int ambiguous;
};

#endif
