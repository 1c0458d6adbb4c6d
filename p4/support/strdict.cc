// Name/value dictionaries.

#include "p4/support/strdict.h"

#include <cstring>

#include "p4/support/error.h"
#include "p4/support/vararray.h"
#include "p4/msgs/msgsupp.h"

// ---------------------------------------------------------------------
// StrVarName

StrVarName::StrVarName(const char *name, int x) { Build(name, (p4size_t)strlen(name), x, nullptr); }

StrVarName::StrVarName(const StrPtr &name, int x) { Build(name.Text(), name.Length(), x, nullptr); }

StrVarName::StrVarName(const char *name, int x, int y)
{
    Build(name, (p4size_t)strlen(name), x, &y);
}

StrVarName::StrVarName(const StrPtr &name, int x, int y)
{
    Build(name.Text(), name.Length(), x, &y);
}

// Build lays the number part out right to left in num, ending at its NUL, then copies the base
// name and that part into varName. For "depotFile", 2 and 5, num ends in "2,5", numLen is 3 and
// room is 60, so all 9 base bytes fit and the name is "depotFile2,5", length 12.
void StrVarName::Build(const char *name, p4size_t len, int x, const int *y)
{
    // The numbers are written first, so that a long base name is the part
    // that gets cut: the whole name never passes 63 bytes.
    char num[64];
    char *end = num + sizeof(num);
    char *p = end - 1;
    *p = 0;
    // y is written before x because p moves leftward; the comma between them makes the text read
    // x, then y.
    if (y) {
        char t[24];
        char *d = Itoa64(*y, t + sizeof(t));
        size_t n = strlen(d);
        p -= n;
        memcpy(p, d, n);
        *--p = ',';
    }
    {
        char t[24];
        char *d = Itoa64(x, t + sizeof(t));
        size_t n = strlen(d);
        p -= n;
        memcpy(p, d, n);
    }
    size_t numLen = (size_t)(end - 1 - p);
    // room is what the number leaves of the 63 usable bytes: a 70-byte base with the number 3
    // keeps 62 bytes of base.
    size_t room = sizeof(varName) - 1 - numLen;
    size_t baseLen = len < room ? len : room;

    memcpy(varName, name, baseLen);
    // numLen + 1 bytes are copied, so the NUL that ends num also ends varName.
    memcpy(varName + baseLen, p, numLen + 1);
    // The view points at this object's own array, and a copy would point into the source's array;
    // the header deletes copying.
    Set(varName, (p4size_t)(baseLen + numLen));
}

// ---------------------------------------------------------------------
// StrDict

StrDict::~StrDict() {}

// These defaults do nothing: a dictionary that keeps them drops every set and, with VGetVarX
// returning 0, iterates as empty.
void StrDict::VSetVar(const StrPtr &, const StrPtr &) {}
void StrDict::VRemoveVar(const StrPtr &) {}
int StrDict::VGetVarX(int, StrRef &, StrRef &) { return 0; }
void StrDict::VClear() {}

// An error is recorded only when e is given, as MsgSupp::NoParm with the missing name as its
// argument.
void StrDict::VSetError(const StrPtr &var, Error *e)
{
    if (e) e->Set(MsgSupp::NoParm) << var;
}

// The variable is set with StrRef::null as its value.
void StrDict::SetVar(const char *var) { VSetVar(StrRef(var), StrRef::null); }

// The number goes in as the text that StrNum makes of it.
void StrDict::SetVar(const char *var, int value) { VSetVar(StrRef(var), StrNum(value)); }

void StrDict::SetVar(const char *var, const char *value)
{
    // A null value sets nothing, unlike the one-argument form, which sets an empty value.
    if (value) VSetVar(StrRef(var), StrRef(value));
}

void StrDict::SetVar(const char *var, const StrPtr *value)
{
    if (value) VSetVar(StrRef(var), *value);
}

void StrDict::SetVar(const char *var, const StrPtr &value) { VSetVar(StrRef(var), value); }

// The numbered forms build the name with StrVarName, so ("depotFile", 2) sets depotFile2.
void StrDict::SetVar(const char *var, int x, const StrPtr &value)
{
    VSetVar(StrVarName(var, x), value);
}

void StrDict::SetVar(const StrPtr &var, int x, const StrPtr &value)
{
    VSetVar(StrVarName(var, x), value);
}

void StrDict::SetVar(const char *var, int x, int y, const StrPtr &value)
{
    VSetVar(StrVarName(var, x, y), value);
}

void StrDict::SetVar(const StrPtr &var, int x, int y, const StrPtr &value)
{
    VSetVar(StrVarName(var, x, y), value);
}

void StrDict::SetVarV(const char *text)
{
    // Only the first "=" splits: "a=b=c" gives name "a" and value "b=c"; "=x" gives an empty name,
    // that is a positional value.
    const char *eq = strchr(text, '=');
    if (!eq) {
        VSetVar(StrRef(text), StrRef::null);
        return;
    }
    VSetVar(StrRef(text, (p4size_t)(eq - text)), StrRef(eq + 1));
}

void StrDict::SetArgv(int argc, const char *const *argv)
{
    // Each argument goes under the empty name; the tables and BufferDict append every set, so
    // argv's order is kept.
    for (int i = 0; i < argc; ++i) VSetVar(StrRef::null, StrRef(argv[i]));
}

StrPtr *StrDict::GetVar(const char *var) { return VGetVar(StrRef(var)); }

StrPtr *StrDict::GetVar(const char *var, int x) { return VGetVar(StrVarName(var, x)); }

StrPtr *StrDict::GetVar(const StrPtr &var, int x) { return VGetVar(StrVarName(var, x)); }

StrPtr *StrDict::GetVar(const char *var, int x, int y) { return VGetVar(StrVarName(var, x, y)); }

StrPtr *StrDict::GetVar(const StrPtr &var, int x, int y) { return VGetVar(StrVarName(var, x, y)); }

StrPtr *StrDict::GetVar(const char *var, Error *e) { return GetVar(StrRef(var), e); }

StrPtr *StrDict::GetVar(const StrPtr &var, Error *e)
{
    // A miss goes to VSetError, which a subclass may replace.
    StrPtr *v = VGetVar(var);
    if (!v) VSetError(var, e);
    return v;
}

void StrDict::RemoveVar(const char *var) { VRemoveVar(StrRef(var)); }

void StrDict::ReplaceVar(const char *var, const char *value)
{
    // A null value leaves any existing variable in place.
    if (!value) return;
    StrRef name(var);
    // At most one existing entry is removed before the new one goes in; the tables append the new
    // one, so the variable can change its index.
    if (VGetVar(name)) VRemoveVar(name);
    VSetVar(name, StrRef(value));
}

void StrDict::ReplaceVar(const StrPtr &var, const StrPtr &value)
{
    if (VGetVar(var)) VRemoveVar(var);
    VSetVar(var, value);
}

void StrDict::CopyVars(StrDict &other)
{
    // Without this, VClear would empty the source before it is read.
    if (&other == this) return;
    VClear();
    StrRef var, val;
    // Iteration runs until VGetVarX returns 0; whether the views var and val get copied or kept as
    // references is up to this dictionary's VSetVar.
    for (int i = 0; other.VGetVarX(i, var, val); ++i) VSetVar(var, val);
}

int StrDict::GetVarCCompare(const char *var, StrBuf &val)
{
    return GetVarCCompare(StrRef(var), val);
}

int StrDict::GetVarCCompare(const StrPtr &var, StrBuf &val)
{
    // val is emptied and terminated first, so a miss leaves it empty.
    val.Clear();
    val.Terminate();
    StrRef n, v;
    for (int i = 0; VGetVarX(i, n, v); ++i) {
        // Names match when their lengths agree and each byte pair is equal after StrPtr::Fold; the
        // first match in index order has its value copied into val.
        if (n.Length() != var.Length()) continue;
        p4size_t k = 0;
        while (k < n.Length() && StrPtr::Fold(n.UText()[k]) == StrPtr::Fold(var.UText()[k])) ++k;
        if (k == n.Length()) {
            val.Set(v);
            return 1;
        }
    }
    return 0;
}

int StrDict::Save(FILE *out)
{
    StrRef var, val;
    // Each variable becomes one "name=value" line; the result is 1 in every case.
    for (int i = 0; VGetVarX(i, var, val); ++i) {
        fwrite(var.Text(), 1, var.Length(), out);
        fputc('=', out);
        fwrite(val.Text(), 1, val.Length(), out);
        fputc('\n', out);
    }
    return 1;
}

int StrDict::Load(FILE *in)
{
    // Lines of at most 4096 bytes (a longer one is read in pieces); "#"
    // comments and lines without "=" are skipped.
    char line[4097];
    for (;;) {
        // n stops at 4096, which leaves line[4096] for the NUL.
        int n = 0, c = 0;
        while (n < 4096 && (c = getc(in)) != EOF && c != '\n') line[n++] = (char)c;
        // An empty read at end of file ends loading; a last line without a newline is still
        // handled, since EOF is tested again only after it.
        if (n == 0 && c == EOF) return 1;
        line[n] = 0;
        if (n && line[0] != '#') {
            char *eq = strchr(line, '=');
            // Only the first "=" splits the line, and a "\r" before the newline stays in the
            // value.
            if (eq) VSetVar(StrRef(line, (p4size_t)(eq - line)), StrRef(eq + 1));
        }
        if (c == EOF) return 1;
    }
}

// ---------------------------------------------------------------------
// StrPtrDict and StrBufDict: the same table, with referenced or copied
// entries.

namespace {

// StrPtrEntry refers to the caller's bytes; StrBufEntry holds copies of them.
struct StrPtrEntry {
    StrRef var;
    StrRef val;
};

struct StrBufEntry {
    StrBuf var;
    StrBuf val;
};

// Names compare as text, up to the first NUL, but never past their
// length: a name may be a view into a longer text.
bool SameName(const StrPtr &a, const StrPtr &b)
{
    // strnlen stops at a NUL or at the length: a name of length 5 whose bytes are "abc\0x" equals
    // the name "abc".
    size_t la = strnlen(a.Text(), a.Length());
    size_t lb = strnlen(b.Text(), b.Length());
    return la == lb && !memcmp(a.Text(), b.Text(), la);
}

// The entries live in a VarArray; the first tabLength are in use, the
// rest (up to tabSize) are kept for reuse.
template <class Entry>
struct Table {
    VarArray *elems;
    // tabSize and tabLength are references into the owning dictionary, so a Table built for a
    // single call updates that dictionary's counts.
    int &tabSize;
    int &tabLength;

    Entry *At(int i) const { return (Entry *)elems->Get(i); }

    int Find(const StrPtr &var) const
    {
        // Linear search in index order; the first match wins.
        for (int i = 0; i < tabLength; ++i)
            if (SameName(At(i)->var, var)) return i;
        return -1;
    }

    StrPtr *Get(const StrPtr &var) const
    {
        int i = Find(var);
        return i < 0 ? nullptr : &At(i)->val;
    }

    // Always a new variable at the end; no search for an existing one.
    void Set(const StrPtr &var, const StrPtr &val)
    {
        // A new entry is allocated only when no spare one is left; after VClear every old entry is
        // reused, its contents overwritten by Set.
        if (tabLength == tabSize) {
            elems->Put(new Entry);
            ++tabSize;
        }
        Entry *e = At(tabLength++);
        e->var.Set(var);
        e->val.Set(val);
    }

    // The last entry in use takes the removed one's place.
    void Remove(const StrPtr &var)
    {
        int i = Find(var);
        // Only the first match goes. Removing index 0 of a, b, c leaves c, b: order is not kept,
        // and the removed entry waits past tabLength for reuse.
        if (i >= 0) elems->Exchange(i, --tabLength);
    }

    int GetX(int x, StrRef &var, StrRef &val) const
    {
        // An out-of-range index gives 0, which ends the iteration loops.
        if (x < 0 || x >= tabLength) return 0;
        var.Set(At(x)->var);
        val.Set(At(x)->val);
        return 1;
    }

    void Free()
    {
        // All tabSize entries are deleted, the spare ones past tabLength too.
        for (int i = 0; i < tabSize; ++i) delete At(i);
        delete elems;
    }
};

typedef Table<StrPtrEntry> PtrTable;
typedef Table<StrBufEntry> BufTable;

}  // namespace

StrPtrDict::StrPtrDict() : elems(new VarArray), tabSize(0), tabLength(0) {}

StrPtrDict::~StrPtrDict() { PtrTable{ elems, tabSize, tabLength }.Free(); }

StrPtr *StrPtrDict::VGetVar(const StrPtr &var)
{
    return PtrTable{ elems, tabSize, tabLength }.Get(var);
}

void StrPtrDict::VSetVar(const StrPtr &var, const StrPtr &val)
{
    PtrTable{ elems, tabSize, tabLength }.Set(var, val);
}

void StrPtrDict::VRemoveVar(const StrPtr &var)
{
    PtrTable{ elems, tabSize, tabLength }.Remove(var);
}

int StrPtrDict::VGetVarX(int x, StrRef &var, StrRef &val)
{
    return PtrTable{ elems, tabSize, tabLength }.GetX(x, var, val);
}

// Only the count is reset; the entries and tabSize stay for reuse.
void StrPtrDict::VClear() { tabLength = 0; }

StrBufDict::StrBufDict() : elems(new VarArray), tabSize(0), tabLength(0) {}

// The delegated constructor sets up the empty table before CopyVars fills it.
StrBufDict::StrBufDict(StrDict &other) : StrBufDict() { CopyVars(other); }

StrBufDict::StrBufDict(const StrBufDict &other) : StrBufDict()
{
    // CopyVars reads through the non-const VGetVarX, hence the cast.
    CopyVars(const_cast<StrBufDict &>(other));
}

StrBufDict &StrBufDict::operator=(StrDict &other)
{
    CopyVars(other);
    return *this;
}

StrBufDict &StrBufDict::operator=(const StrBufDict &other)
{
    CopyVars(const_cast<StrBufDict &>(other));
    return *this;
}

StrBufDict::~StrBufDict() { BufTable{ elems, tabSize, tabLength }.Free(); }

StrPtr *StrBufDict::VGetVar(const StrPtr &var)
{
    return BufTable{ elems, tabSize, tabLength }.Get(var);
}

void StrBufDict::VSetVar(const StrPtr &var, const StrPtr &val)
{
    BufTable{ elems, tabSize, tabLength }.Set(var, val);
}

void StrBufDict::VRemoveVar(const StrPtr &var)
{
    BufTable{ elems, tabSize, tabLength }.Remove(var);
}

int StrBufDict::VGetVarX(int x, StrRef &var, StrRef &val)
{
    return BufTable{ elems, tabSize, tabLength }.GetX(x, var, val);
}

void StrBufDict::VClear() { tabLength = 0; }

StrPtr *StrBufDict::GetVarN(const StrPtr &prefix)
{
    // Bytes compare exactly, in table order; an empty prefix matches the first variable.
    for (int i = 0; i < tabLength; ++i) {
        StrBufEntry *e = (StrBufEntry *)elems->Get(i);
        if (e->var.Length() >= prefix.Length() &&
            !memcmp(e->var.Text(), prefix.Text(), prefix.Length()))
            return &e->val;
    }
    return nullptr;
}

StrBuf *StrBufDict::KeepOne(const StrPtr &var)
{
    int i = BufTable{ elems, tabSize, tabLength }.Find(var);
    // On a miss the new variable is appended, so after VSetVar its index is tabLength - 1.
    if (i < 0) {
        VSetVar(var, StrRef::null);
        i = tabLength - 1;
    }
    return &((StrBufEntry *)elems->Get(i))->val;
}

// ---------------------------------------------------------------------
// BufferDict

BufferDict &BufferDict::operator=(const BufferDict &other)
{
    // Self-assignment returns at once.
    if (this == &other) return *this;
    buf.Set(other.buf);
    count = other.count;
    // Offsets in vars are relative to buf, so they stay right once buf is copied whole.
    for (int i = 0; i < count; ++i) vars[i] = other.vars[i];
    return *this;
}

StrPtr *BufferDict::VGetVar(const StrPtr &var)
{
    // An exact, case-sensitive match of the name bytes; the first in order wins.
    for (int i = 0; i < count; ++i) {
        const Var &v = vars[i];
        if ((p4size_t)v.varLen == var.Length() &&
            !memcmp(buf.Text() + v.varOff, var.Text(), var.Length())) {
            varRef.Set(buf.Text() + v.valOff, v.valLen);
            return &varRef;
        }
    }
    return nullptr;
}

void BufferDict::VSetVar(const StrPtr &var, const StrPtr &val)
{
    // The 21st variable replaces the 20th.
    if (count == MaxVars) count = MaxVars - 1;

    // var or val may point into buf itself (a value read back from this
    // dictionary), and buf may move as it grows: copy such sources first.
    auto inside = [this](const StrPtr &s) {
        return buf.BufSize() && s.Text() >= buf.Text() && s.Text() < buf.Text() + buf.BufSize();
    };
    // The recursive call gets copies that lie outside buf, so it stores them directly; count was
    // already capped, so that pass also ends with at most 20.
    if (inside(var) || inside(val)) {
        StrBuf n(var), v(val);
        VSetVar(n, v);
        return;
    }

    // When full, vars[19] is overwritten, while the old name and value bytes stay unused in buf.
    Var &v = vars[count];
    // Each variable is appended as name, NUL, value, NUL; offsets, not pointers, are kept because
    // buf may move as it grows.
    v.varOff = (int)buf.Length();
    v.varLen = (int)var.Length();
    buf.Extend(var.Text(), var.Length());
    buf.Extend('\0');
    v.valOff = (int)buf.Length();
    v.valLen = (int)val.Length();
    buf.Extend(val.Text(), val.Length());
    buf.Extend('\0');
    ++count;
}

void BufferDict::VRemoveVar(const StrPtr &var)
{
    // Only the last variable can go; a name that matches an earlier one, or none, changes nothing.
    if (!count) return;
    const Var &v = vars[count - 1];
    if ((p4size_t)v.varLen == var.Length() &&
        !memcmp(buf.Text() + v.varOff, var.Text(), var.Length()))
        --count;
}

int BufferDict::VGetVarX(int x, StrRef &var, StrRef &val)
{
    if (x < 0 || x >= count) return 0;
    const Var &v = vars[x];
    // The views point into buf and last only until buf next grows or is cleared.
    var.Set(buf.Text() + v.varOff, v.varLen);
    val.Set(buf.Text() + v.valOff, v.valLen);
    return 1;
}
