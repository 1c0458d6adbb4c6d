// Mapping lines and their search trees.
//
// A MapItem is one line of a view map: its kind, its precedence (slot:
// 0 for the line inserted first, higher wins) and its two compiled sides.
// Each side of each item also carries the links of that side's ternary
// search tree over fixed prefixes, built inside the items themselves, so
// finding the line that decides a path costs one descent.

#ifndef VARNEL_P4_DBSUPP_MAPITEM_H
#define VARNEL_P4_DBSUPP_MAPITEM_H

#include "p4/dbsupp/maphalf.h"
#include "p4/support/vararray.h"

enum MapFlag {
    MfMap = 0,        // ' ' map
    MfUnmap = 1,      // '-' exclude
    MfRemap = 2,      // '+' overlay
    MfHavemap = 3,    // '$'
    MfChangemap = 4,  // '@'
    MfAndmap = 5,     // '&' adds a mapping without displacing lower lines
    MfStream1 = 10,
    MfStream2 = 11,
    MfStream3 = 12,
    MfStream5 = 14,
    MfStream6 = 15,
    MfStream7 = 16,
    MfStream8 = 17
};

enum MapTableT { LHS = 0, RHS = 1 };

// The character Dump shows for a kind.
char MapFlagChar(MapFlag f);

class MapItem;

struct MapWhole {
    MapHalf half;
    MapItem *left = nullptr;    // prefixes before this one, not beginning with it
    MapItem *center = nullptr;  // prefixes beginning with this one
    MapItem *right = nullptr;   // prefixes after this one, not beginning with it
    int maxSlot = 0;            // highest slot here and below
    int overlap = 0;            // prefix bytes shared with the parent node
    int hasands = 0;            // an '&' line lies below
    int maxSlotNoAnds = 0;      // like maxSlot without '&' lines; -1 when none
};

class MapItemArray;

class MapItem {
public:
    MapItem(MapItem *c, const StrPtr &l, const StrPtr &r, MapFlag f, int s)
        : chain(c), mapFlag(f), slot(s)
    {
        halves[LHS].half = l;
        halves[RHS].half = r;
    }

    MapHalf *Lhs() { return &halves[LHS].half; }
    MapHalf *Rhs() { return &halves[RHS].half; }
    MapHalf *Ths(MapTableT s) { return &halves[s].half; }
    MapHalf *Ohs(MapTableT s) { return &halves[1 - s].half; }
    MapItem *Next() { return chain; }
    MapFlag Flag() const { return mapFlag; }
    int Slot() const { return slot; }
    MapWhole *Whole(int i) { return &halves[i]; }
    MapHalf *Half(int i) { return &halves[i].half; }
    bool IsAnd() const { return mapFlag == MfAndmap; }

    // Builds one subtree over a range of items sorted by side `side`.
    static MapItem *Tree(MapItem **start, MapItem **end, MapTableT side, MapItem *parent,
        int &depth);
    // On a tree root: the line that decides `path`, or null (no line, or
    // an exclude line decides).  Collects every matching line into `ands`
    // when given.
    MapItem *Match(MapTableT side, const StrPtr &path, MapItemArray *ands);
    // On a list head: the reversed list, slots renumbered from 0.
    MapItem *Reverse();
    // On a list head: moves the head to precedence `slot`.
    MapItem *Move(int slot);
    void Dump(MapTableT side, const char *name, int level = 0);

    MapItem *chain;
    MapFlag mapFlag;
    int slot;
    MapWhole halves[2];
};

// Matching lines, in descending slot order, each with an optional
// translation.
struct MapWrap {
    MapItem *map;
    StrBuf to;
};

class MapItemArray : public VarArray {
public:
    MapItemArray() {}
    ~MapItemArray();

    MapItem *Put(MapItem *item, const StrPtr *to = nullptr);
    MapItem *Get(int i) const;
    const StrPtr *GetTranslation(int i) const;
    int PutTree(MapItem *root, MapTableT side);
    void Dump(const char *name) const;
};

#endif
