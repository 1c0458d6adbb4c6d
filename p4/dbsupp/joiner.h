// Joining two map halves: every pattern that describes paths both halves
// match.  The join itself builds no pattern: for each join found it fills
// the joiner with a short text (what the wildcards of the two halves stand
// for) and where each half's wildcards lie in it, and calls Insert(),
// which rebuilds whatever halves it needs with MapHalf::Expand.

#ifndef VARNEL_P4_DBSUPP_JOINER_H
#define VARNEL_P4_DBSUPP_JOINER_H

#include "p4/dbsupp/maphalf.h"

class Joiner : public StrBuf {
public:
    Joiner() : badJoin(0) {}
    virtual ~Joiner() {}

    // Called once per join, with the text and both parameter sets filled
    // (valid only during the call).
    virtual void Insert() = 0;

    // 1 once a join needed more numbered wildcards than map.maxwild, the
    // halves had more wildcards than the join can track, or the search
    // ran past its step limit; the enumeration stopped there.
    int badJoin;
    MapParams params;   // the wildcards of the half Join was called on
    MapParams params2;  // the other half's
};

#endif
