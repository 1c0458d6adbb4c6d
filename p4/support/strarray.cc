// Arrays of owned byte strings and of string references.

#include "p4/support/strarray.h"

#include <climits>
#include <new>

// StrArray owns every StrBuf it holds; Clear and Remove delete them, since StrVarArray's Destroy
// does nothing.
StrArray::StrArray() : array(new StrVarArray) {}

StrArray::~StrArray()
{
    Clear();
    delete array;
}

StrBuf *StrArray::Put()
{
    StrBuf *s = new StrBuf;
    array->Put(s);
    return s;
}

void StrArray::Clear()
{
    for (int i = 0; i < array->Count(); ++i) delete (StrBuf *)array->Get(i);
    array->Clear();
}

void StrArray::Remove(int i)
{
    StrBuf *s = (StrBuf *)array->Get(i);
    if (!s) return;
    delete s;
    array->Remove(i);
}

namespace {

// The comparisons of StrVarArray, inlined for the sort.
struct ExactCmp {
    int operator()(const void *a, const void *b) const
    {
        return strcmp(((const StrBuf *)a)->Text(), ((const StrBuf *)b)->Text());
    }
};

struct FoldedCmp {
    int operator()(const void *a, const void *b) const
    {
        return StrPtr::CCompare(((const StrBuf *)a)->Text(), ((const StrBuf *)b)->Text());
    }
};

}  // namespace

void StrArray::Sort(int caseFolding)
{
    // The mode is stored even when there is nothing to sort, so later Search and Find compare by
    // the rule the strings were sorted under.
    array->caseFolding = caseFolding;
    if (array->Count() < 2) return;
    // Non-zero means exact byte order, as in StrVarArray::Compare.
    if (caseFolding) {
        ExactCmp cmp;
        VVarArray::SortWith(array->ElemTab(), 0, array->Count(), cmp);
    } else {
        FoldedCmp cmp;
        VVarArray::SortWith(array->ElemTab(), 0, array->Count(), cmp);
    }
}

int StrArray::Search(const StrPtr &key) const
{
    // Compare wants StrBufs; a StrPtr's text is read the same way.
    int lo = 0, hi = array->Count();
    // Lower-bound bisection over a sorted array: strings a, c, e and key d give mid 1 (c < d, lo
    // 2), then mid 2 (e not smaller, hi 2), result 2.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        const StrBuf *s = (const StrBuf *)array->Get(mid);
        int c = array->caseFolding ? strcmp(s->Text(), key.Text())
                                   : StrPtr::CCompare(s->Text(), key.Text());
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

const StrBuf *StrArray::Find(const StrPtr &key) const
{
    int i = Search(key);
    // Search may return Count(); a match needs the string at the lower bound to equal key under
    // the same rule.
    const StrBuf *s = Get(i);
    if (!s) return nullptr;
    int c = array->caseFolding ? strcmp(s->Text(), key.Text())
                               : StrPtr::CCompare(s->Text(), key.Text());
    return c ? nullptr : s;
}

StrPtrArray::StrPtrArray() : tabVal(nullptr), tabSize(0), tabLength(0) {}

StrPtrArray::~StrPtrArray() { delete[] tabVal; }

void StrPtrArray::Put(const StrPtr &val)
{
    if (tabLength == tabSize) {
        // Doubling: a partner's message of n arguments costs O(n) copies,
        // not O(n^2) as with a fixed step.
        if (tabSize > INT_MAX / 2) throw std::bad_alloc();
        // Sizes go 16, 32, 64 and so on; the check above keeps the doubling within int.
        int grown = tabSize < 8 ? 16 : tabSize * 2;
        StrRef *t = new StrRef[grown];
        // Only pointer and length are copied; the referenced text is not owned and must outlive
        // the array.
        for (int i = 0; i < tabLength; ++i) t[i] = tabVal[i];
        delete[] tabVal;
        tabVal = t;
        tabSize = grown;
    }
    tabVal[tabLength++].Set(val);
}
