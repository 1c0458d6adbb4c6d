// Arrays of byte strings.
//
// StrVarArray  a VVarArray of StrBuf pointers, compared exactly or ignoring
//              ASCII case
// StrArray     owned StrBufs, with sort and bisection search
// StrPtrArray  references (pointer and length), no copies

#ifndef VARNEL_P4_SUPPORT_STRARRAY_H
#define VARNEL_P4_SUPPORT_STRARRAY_H

#include "p4/support/strbuf.h"
#include "p4/support/vararray.h"

class StrVarArray : public VVarArray {
public:
    StrVarArray() : caseFolding(0) {}

    int Compare(const void *a, const void *b) const override
    {
        const char *x = ((const StrBuf *)a)->Text();
        const char *y = ((const StrBuf *)b)->Text();
        return caseFolding ? strcmp(x, y) : StrPtr::CCompare(x, y);
    }
    void Destroy(void *) const override {}

    // Non-zero: exact byte order; 0: ASCII case ignored.
    int caseFolding;
};

class StrArray {
public:
    StrArray();
    StrArray(const StrArray &) = delete;
    StrArray &operator=(const StrArray &) = delete;
    ~StrArray();

    StrBuf *Put();
    const StrBuf *Get(int i) const { return (const StrBuf *)array->Get(i); }
    StrBuf *Edit(int i) { return (StrBuf *)array->Edit(i); }
    int Count() const { return array->Count(); }

    void Clear();
    void Remove(int i);

    // Exact byte order when caseFolding is non-zero, else ASCII case
    // ignored; callers pass !StrPtr::CaseFolding().
    void Sort(int caseFolding);

    // Index of the first string not smaller than key (0 .. Count()).
    int Search(const StrPtr &key) const;
    const StrBuf *Find(const StrPtr &key) const;

private:
    StrVarArray *array;
};

class StrPtrArray {
public:
    StrPtrArray();
    StrPtrArray(const StrPtrArray &) = delete;
    StrPtrArray &operator=(const StrPtrArray &) = delete;
    ~StrPtrArray();

    void Put(const StrPtr &val);
    const StrRef *Get(int i) const { return i >= 0 && i < tabLength ? &tabVal[i] : nullptr; }
    int Count() const { return tabLength; }
    const StrRef *Table() const { return tabVal; }
    void Clear() { tabLength = 0; }

private:
    StrRef *tabVal;
    int tabSize;
    int tabLength;
};

#endif
