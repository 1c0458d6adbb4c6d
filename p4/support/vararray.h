// Growable arrays of untyped pointers.
//
// VarArray owns its slot table, never the elements.  VVarArray adds the
// comparison and destruction of elements, and with them sorting, removal
// of duplicates and the combination of two sorted arrays.

#ifndef VARNEL_P4_SUPPORT_VARARRAY_H
#define VARNEL_P4_SUPPORT_VARARRAY_H

class VarArray {
public:
    VarArray();
    explicit VarArray(int max);
    VarArray(const VarArray &) = delete;
    VarArray &operator=(const VarArray &) = delete;
    ~VarArray();

    // A new slot at the end, the table grown first when it is full.
    void **New();
    void *Put(void *v) { return *New() = v; }

    void *Get(int i) const { return i >= 0 && i < numElems ? elems[i] : nullptr; }
    void *Edit(int i) { return i >= 0 && i < numElems ? elems[i] : nullptr; }

    int Count() const { return numElems; }
    void **ElemTab() { return elems; }
    void Clear() { numElems = 0; }
    void SetCount(int i) { numElems = i; }

    void Remove(int i);
    void Exchange(int i, int j)
    {
        void *t = elems[i];
        elems[i] = elems[j];
        elems[j] = t;
    }
    void Swap(int i, int j) { Exchange(i, j); }
    void Swap(int i, int j, int n)
    {
        while (n-- > 0) Exchange(i++, j++);
    }
    void Move(int i, int j) { elems[j] = elems[i]; }

    // The table size that room for n more slots would choose.
    int WillGrow(int n) const;

protected:
    int maxElems;
    int numElems;
    void **elems;
};

class VVarArray : public VarArray {
public:
    enum Op { OpDiff = 0, OpIntersect = 1, OpMerge = 2 };

    VVarArray() {}
    explicit VVarArray(int max) : VarArray(max) {}
    virtual ~VVarArray() {}

    virtual int Compare(const void *a, const void *b) const = 0;
    virtual void Destroy(void *p) const = 0;

    void Sort() { Sort(0, numElems); }
    void Sort(int lo, int n);
    void Uniq();
    void Diff(Op op, VVarArray &other);

    // The sort itself, over any "less than / compare" functor, so that
    // containers with a known element type can inline their comparison.
    template <class Cmp>
    static void SortWith(void **tab, int lo, int n, Cmp &cmp);
};

#include "p4/support/vararray_sort.h"

#endif
