// The join of two map halves: a search over both halves at once that
// extends one wildcard at a time, shortest first.

#include "p4/dbsupp/joiner.h"

#include "p4/support/debug.h"

namespace {

// Kinds of retry. A slot's kind is 1 or 2, and a miss copies it into the state, so the kind also
// picks the table of Grid used on the next step.
enum Backup { BACKUP_NONE = 0, BACKUP_LHS = 1, BACKUP_RHS = 2 };

// The values index actionNames, so the two lists must stay in the same order.
enum Action { aMATCH = 0, aLWILD, aLBACK, aRWILD, aRBACK, aSTAR, aLSTAR, aRSTAR, aMISS, aOK };

const char *const actionNames[] = {
    "MATCH",
    "LHS-WILD",
    "LHS-NEXT",
    "RHS-WILD",
    "RHS-NEXT",
    "BOTH-STAR",
    "LHS-STAR",
    "RHS-STAR",
    "MISS",
    "OK",
};

// By retry state, this half's class and the other half's class.
const unsigned char Grid[3][6][6] = {
    {
        // BACKUP_NONE
        { aOK, aMISS, aMISS, aRWILD, aRWILD, aRWILD },
        { aMISS, aMATCH, aMISS, aRWILD, aRWILD, aRWILD },
        { aMISS, aMISS, aMATCH, aRWILD, aRWILD, aRWILD },
        { aLWILD, aLWILD, aLWILD, aSTAR, aSTAR, aSTAR },
        { aLWILD, aLWILD, aLWILD, aSTAR, aSTAR, aSTAR },
        { aLWILD, aLWILD, aLWILD, aSTAR, aSTAR, aSTAR },
    },
    {
        // BACKUP_LHS: this half's wildcard is being extended
        { aOK, aMISS, aMISS, aMISS, aMISS, aMISS },
        { aMISS, aMATCH, aMISS, aRBACK, aRBACK, aRBACK },
        { aMISS, aMISS, aMATCH, aMISS, aMISS, aRBACK },
        { aMISS, aLBACK, aMISS, aLSTAR, aLSTAR, aLSTAR },
        { aMISS, aLBACK, aMISS, aLSTAR, aLSTAR, aLSTAR },
        { aMISS, aLBACK, aLBACK, aLSTAR, aLSTAR, aLSTAR },
    },
    {
        // BACKUP_RHS: the other half's wildcard is being extended
        { aOK, aMISS, aMISS, aMISS, aMISS, aMISS },
        { aMISS, aMATCH, aMISS, aRBACK, aRBACK, aRBACK },
        { aMISS, aMISS, aMATCH, aMISS, aMISS, aRBACK },
        { aMISS, aLBACK, aMISS, aRSTAR, aRSTAR, aRSTAR },
        { aMISS, aLBACK, aMISS, aRSTAR, aRSTAR, aRSTAR },
        { aMISS, aLBACK, aLBACK, aRSTAR, aRSTAR, aRSTAR },
    },
};

// Prints a half's entry bytes with mark before entry `at`, which may be the end. Each wildcard
// prints as its one byte, so "a/..." marked at 2 shows as "a/-.". The trace uses '=' on the half
// whose wildcard is being extended.
void TraceHalf(const MapChar *m, int at, char mark)
{
    int i = 0;
    for (; m[i].cc != cEOS; ++i) {
        if (i == at) p4debug.printf("%c", mark);
        p4debug.printf("%c", m[i].c);
    }
    if (i == at) p4debug.printf("%c", mark);
}

}  // namespace

// A depth-first search from just past the common literal prefix. Each wildcard first matches
// nothing; a miss pops the newest retry slot and lets that wildcard take one more entry of the
// other half, so shorter expansions are reported first. For "a*" against "abc" the star tries
// empty, then "b", then "bc", which reaches both ends, so Insert() runs once with text "bc" and
// the star spanning 0..2.
void MapHalf::Join(const MapHalf *other, Joiner &j) const
{
    enum { kJoinSteps = 1000000 };
    // A retry point: where to resume, the wildcard parameter being extended, its half as kind 1 or
    // 2, and the token count to restore.
    struct Slot {
        int l, r;
        MapParam *param;
        int kind, count;
    };
    // Each wildcard met pushes up to two slots; past this depth push() sets badJoin instead of
    // writing past st.
    enum { kStack = 32 };
    Slot st[kStack];
    int top = 0;

    // The text starts empty and never gets the prefix or matched literals, only what wildcards
    // cover.
    j.Clear();
    j.Terminate();

    const MapChar *a = mapChar, *b = other->mapChar;
    int n = fixedLen < other->fixedLen ? fixedLen : other->fixedLen;
    // Any disagreeing prefix byte means no path fits both, so it returns with no Insert() and
    // badJoin untouched.
    for (int k = n - 1; k >= 0; --k)
        if (!MapBytesAgree(a[k].c, b[k].c)) return;

    // Trailing literals that disagree leave no path in common either.
    if (MatchTail(*other)) return;

    // Wildcards beyond the parameter slots cannot be tracked: report the
    // join as too wild rather than write past the slots.
    if (!fits || !other->fits) {
        j.badJoin = 1;
        return;
    }

    bool trace = p4debug.GetLevel(DT_MAP) > 3;
    if (trace) p4debug.printf("--- '%s','%s' ----\n", Text(), other->Text());

    // Checked per finished join against numbered tokens only; "..." tokens are not counted.
    int maxwild = p4tunable.Get(P4TUNE_MAP_MAXWILD);
    int L = n, R = n, state = BACKUP_NONE, count = 0;

    auto textLen = [&]() { return (int)j.Length(); };
    // Two "..." wildcards join as "..."; any other pair becomes the next numbered token, e.g. '*'
    // meeting '...' gives "%%1".
    auto joined = [&]() {
        if (a[L].cc == cDOTS && b[R].cc == cDOTS) {
            j.Append("...");
        } else {
            ++count;
            j.Append("%%");
            j << count;
        }
    };
    // The count is saved so a miss restores the numbering along with the text.
    auto push = [&](int l, int r, MapParam *p, int kind) {
        if (top == kStack) {
            j.badJoin = 1;
            return false;
        }
        st[top++] = { l, r, p, kind, count };
        return true;
    };

    // Halves from outside can make the enumeration explode; past this many
    // steps the join is reported as too wild instead of stalling.
    long steps = 0;

    for (;;) {
        if (++steps > kJoinSteps) {
            j.badJoin = 1;
            return;
        }
        int act = Grid[state][a[L].cc][b[R].cc];
        // Grid decides by class alone, so two literals still need their bytes to agree.
        if (act == aMATCH && !MapBytesAgree(a[L].c, b[R].c)) act = aMISS;
        if (trace) {
            p4debug.printf("(");
            TraceHalf(a, L, state == BACKUP_LHS ? '=' : '-');
            p4debug.printf(") (");
            TraceHalf(b, R, state == BACKUP_RHS ? '=' : '-');
            p4debug.printf(") %d-> %s\n", top, actionNames[act]);
        }
        // The retry state lasts one step; the extension steps set it again when needed.
        state = BACKUP_NONE;

        switch (act) {
        case aMATCH: ++L, ++R; break;

        case aLWILD: {
            MapParam *p = &j.params.vector[a[L].paramNumber];
            p->start = p->end = textLen();
            if (!push(L, R, p, 1)) return;
            ++L;
            break;
        }

        case aRWILD: {
            MapParam *p = &j.params2.vector[b[R].paramNumber];
            p->start = p->end = textLen();
            if (!push(L, R, p, 2)) return;
            ++R;
            break;
        }

        // This runs right after a miss popped the slot, so st[top] is still that slot. The
        // wildcard takes the other half's byte at R. If the other half now shows a wildcard, the
        // state stays set so the next step joins the two. Otherwise the slot is pushed back with
        // the longer span and the search moves past the wildcard.
        case aLBACK: {
            Slot &s = st[top];
            j.Append((const char *)&b[R].c, 1);
            ++R;
            s.r = R;
            s.param->end = textLen();
            if (Grid[s.kind][a[L].cc][b[R].cc] == aLSTAR) {
                state = s.kind;
            } else {
                s.l = L;
                ++top;
                ++L;
            }
            break;
        }

        case aRBACK: {
            Slot &s = st[top];
            j.Append((const char *)&a[L].c, 1);
            ++L;
            s.l = L;
            s.param->end = textLen();
            if (Grid[s.kind][a[L].cc][b[R].cc] == aRSTAR) {
                state = s.kind;
            } else {
                s.r = R;
                ++top;
                ++R;
            }
            break;
        }

        case aSTAR: {
            MapParam *p1 = &j.params.vector[a[L].paramNumber];
            MapParam *p2 = &j.params2.vector[b[R].paramNumber];
            p1->start = p2->start = textLen();
            joined();
            p1->end = p2->end = textLen();
            if (!push(L, R + 1, p1, 1) || !push(L + 1, R, p2, 2)) return;
            ++L, ++R;
            break;
        }

        // The wildcard being extended meets one in the other half: it covers the new token too,
        // its slot returns resuming past that wildcard with the new count, and a slot is added for
        // the other wildcard.
        case aLSTAR: {
            Slot &s = st[top];
            MapParam *p2 = &j.params2.vector[b[R].paramNumber];
            p2->start = textLen();
            joined();
            s.param->end = p2->end = textLen();
            s.l = L;
            s.r = R + 1;
            s.count = count;
            ++top;
            if (!push(L + 1, R, p2, 2)) return;
            ++L, ++R;
            break;
        }

        case aRSTAR: {
            Slot &s = st[top];
            MapParam *p1 = &j.params.vector[a[L].paramNumber];
            p1->start = textLen();
            joined();
            s.param->end = p1->end = textLen();
            s.l = L + 1;
            s.r = R;
            s.count = count;
            ++top;
            if (!push(L, R + 1, p1, 1)) return;
            ++L, ++R;
            break;
        }

        // A join with too many numbered tokens stops the whole enumeration.
        case aOK:
            if (count > maxwild) {
                j.badJoin = 1;
                return;
            }
            j.Insert();
            // then look for the next join, as after a miss
            [[fallthrough]];
        // An empty stack means every extension was tried. Otherwise the text is cut back to where
        // the popped wildcard ended.
        default: {  // aMISS
            if (!top) return;
            Slot &s = st[--top];
            L = s.l;
            R = s.r;
            state = s.kind;
            count = s.count;
            j.SetLength(s.param->end);
            j.Terminate();
            if (top > 0) s.param->end = st[top - 1].param->end;
            break;
        }
        }
    }
}
