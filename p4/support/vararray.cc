// Growable pointer arrays, their sort, Uniq and Diff.

#include "p4/support/vararray.h"

#include <cstring>

#include "p4/support/debug.h"

VarArray::VarArray() : maxElems(0), numElems(0), elems(nullptr) {}

// A max of zero or less leaves no table at all; the first New allocates one.
VarArray::VarArray(int max) : maxElems(0), numElems(0), elems(nullptr)
{
    if (max > 0) {
        elems = new void *[max];
        maxElems = max;
    }
}

VarArray::~VarArray()
{
    if (p4debug.GetLevel(DT_RECORDS) > 3) p4debug.printf("~VarArray %d/%d\n", numElems, maxElems);
    delete[] elems;
}

// Growth by half plus 75 slots: 0, 75, 187, 355, 607, 985, ...
static int NextSize(int maxElems)
{
    // Computed in long long so that tripling a large size cannot overflow, then clamped to the int
    // range; for example, 75 gives (225 + 150) / 2 = 187.
    long long s = ((long long)maxElems * 3 + 150) / 2;
    return s > 0x7fffffff ? 0x7fffffff : (int)s;
}

void **VarArray::New()
{
    if (numElems >= maxElems) {
        int newMax = NextSize(maxElems);
        void **t = new void *[newMax];
        // Only the old slots are copied; the new slots stay unset until written through the
        // pointer that New returns.
        if (maxElems) memcpy(t, elems, sizeof(void *) * maxElems);
        delete[] elems;
        elems = t;
        maxElems = newMax;
        if (p4debug.GetLevel(DT_RECORDS) > 4) p4debug.printf("VarArray extend %d\n", newMax);
    }
    return &elems[numElems++];
}

void VarArray::Remove(int i)
{
    if (i < 0 || i >= numElems) return;
    // Later slots shift down one place, so order is kept; the element itself is only dropped,
    // because VarArray does not own it.
    memmove(elems + i, elems + i + 1, sizeof(void *) * (numElems - i - 1));
    --numElems;
}

int VarArray::WillGrow(int n) const
{
    // Returns 0 when the current table already has room; otherwise returns the size the next
    // growth would pick.
    if (maxElems < n) return NextSize(n);
    if (maxElems >= n + numElems) return 0;
    return NextSize(maxElems);
}

void VVarArray::Sort(int lo, int n)
{
    // Clamps the range to the array; for example, with 10 elements, lo 8 and n 5, n becomes 2.
    if (lo < 0 || lo >= numElems) return;
    if (n > numElems - lo) n = numElems - lo;
    if (n < 2) return;
    // Adapts the virtual Compare to the functor that SortWith inlines.
    auto cmp = [this](const void *a, const void *b) { return Compare(a, b); };
    SortWith(elems, lo, n, cmp);
}

void VVarArray::Uniq()
{
    if (numElems < 2) return;
    // Keeps the first element of each run of equal neighbours, so duplicates are only found when
    // the array is sorted.
    int kept = 1;
    for (int i = 1; i < numElems; ++i)
        if (Compare(elems[kept - 1], elems[i])) elems[kept++] = elems[i];
    numElems = kept;
}

// Actions per operation and comparison outcome, for this array's element
// and for the other's.
enum { A_NONE = 0, A_DESTROY = 1, A_KEEP = 2, A_MOVE = 3 };

// Indexed by operation, then comparison outcome, then which array's element the action applies to.
static const unsigned char VVarSetActs[3][3][2] = {
    // this smaller       other smaller         equal
    { { A_KEEP, A_NONE }, { A_NONE, A_KEEP }, { A_DESTROY, A_DESTROY } },  // OpDiff
    { { A_DESTROY, A_NONE }, { A_NONE, A_DESTROY }, { A_KEEP, A_KEEP } },  // OpIntersect
    { { A_MOVE, A_NONE }, { A_NONE, A_MOVE }, { A_MOVE, A_DESTROY } },     // OpMerge
};

void VVarArray::Diff(Op op, VVarArray &other)
{
    if (op < OpDiff || op > OpMerge) return;

    void **merged = nullptr;
    int nMerged = 0;
    int mergedMax = 0;
    if (op == OpMerge) {
        // Sized for every element of both arrays, with at least one slot.
        mergedMax = numElems + other.numElems;
        merged = new void *[mergedMax ? mergedMax : 1];
    }

    int i = 0, j = 0, ki = 0, kj = 0;
    // A merge walk over two arrays sorted by Compare. An exhausted side counts as the larger one,
    // so only the other side's element is acted on.
    while (i < numElems || j < other.numElems) {
        int c;
        if (i >= numElems)
            c = 1;
        else if (j >= other.numElems)
            c = -1;
        else
            c = Compare(elems[i], other.elems[j]);
        // For example, OpDiff with this array {1,3} and other {3,4}: 1 is kept here, both 3s are
        // destroyed, and 4 is kept in other.
        const unsigned char *row = VVarSetActs[op][c < 0 ? 0 : c > 0 ? 1 : 2];

        // Every step advances at least one index, so the loop ends.
        switch (row[0]) {
        case A_DESTROY: Destroy(elems[i++]); break;
        case A_KEEP: elems[ki++] = elems[i++]; break;
        case A_MOVE: merged[nMerged++] = elems[i++]; break;
        }
        switch (row[1]) {
        case A_DESTROY: other.Destroy(other.elems[j++]); break;
        case A_KEEP: other.elems[kj++] = other.elems[j++]; break;
        case A_MOVE: merged[nMerged++] = other.elems[j++]; break;
        }
    }

    // Kept elements were packed at the front of each table.
    numElems = ki;
    other.numElems = kj;
    if (op == OpMerge) {
        // For a merge, the merged table replaces this array's table; the other array keeps its own
        // table but is left empty.
        delete[] elems;
        elems = merged;
        maxElems = mergedMax ? mergedMax : 1;
        numElems = nMerged;
        other.numElems = 0;
    }
}
