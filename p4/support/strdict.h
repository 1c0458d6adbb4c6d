// Name/value dictionaries.
//
// StrDict is abstract: the convenience operations all reduce to six
// virtual hooks (VGetVar, VSetVar, VRemoveVar, VGetVarX, VSetError,
// VClear) that each concrete dictionary implements over its own storage.
// An empty name is a positional argument; such variables keep their order.
//
// StrPtrDict  references to bytes the caller keeps alive
// StrBufDict  owned copies
// BufferDict  at most 20 variables packed in one buffer (error arguments)

#ifndef VARNEL_P4_SUPPORT_STRDICT_H
#define VARNEL_P4_SUPPORT_STRDICT_H

#include <cstdio>

#include "p4/support/strbuf.h"

class Error;
class VarArray;

// A numbered variable name: "code" and 3 give code3; "depotFile", 2 and 5
// give depotFile2,5.  A base name too long for the 64-byte area is cut, so
// the whole name never exceeds 63 bytes.
class StrVarName : public StrRef {
public:
    StrVarName(const char *name, int x);
    StrVarName(const StrPtr &name, int x);
    StrVarName(const char *name, int x, int y);
    StrVarName(const StrPtr &name, int x, int y);
    StrVarName(const StrVarName &) = delete;
    StrVarName &operator=(const StrVarName &) = delete;

private:
    void Build(const char *name, p4size_t len, int x, const int *y);
    char varName[64];
};

class StrDict {
public:
    virtual ~StrDict();

    void SetVar(const char *var);
    void SetVar(const char *var, int value);
    void SetVar(const char *var, const char *value);
    void SetVar(const char *var, const StrPtr *value);
    void SetVar(const char *var, const StrPtr &value);
    void SetVar(const StrPtr &var, const StrPtr &value) { VSetVar(var, value); }
    void SetVar(const char *var, int x, const StrPtr &value);
    void SetVar(const StrPtr &var, int x, const StrPtr &value);
    void SetVar(const char *var, int x, int y, const StrPtr &value);
    void SetVar(const StrPtr &var, int x, int y, const StrPtr &value);

    // "name=value" (no "=": the whole text is the name, value empty).
    void SetVarV(const char *text);
    // Positional arguments: empty names, in order.
    void SetArgv(int argc, const char *const *argv);

    StrPtr *GetVar(const char *var);
    StrPtr *GetVar(const StrPtr &var) { return VGetVar(var); }
    StrPtr *GetVar(const char *var, int x);
    StrPtr *GetVar(const StrPtr &var, int x);
    StrPtr *GetVar(const char *var, int x, int y);
    StrPtr *GetVar(const StrPtr &var, int x, int y);
    StrPtr *GetVar(const char *var, Error *e);
    StrPtr *GetVar(const StrPtr &var, Error *e);
    int GetVar(int x, StrRef &var, StrRef &val) { return VGetVarX(x, var, val); }

    void RemoveVar(const char *var);
    void RemoveVar(const StrPtr &var) { VRemoveVar(var); }

    void ReplaceVar(const char *var, const char *value);
    void ReplaceVar(const StrPtr &var, const StrPtr &value);

    void Clear() { VClear(); }
    void CopyVars(StrDict &other);

    int GetVarCCompare(const char *var, StrBuf &val);
    int GetVarCCompare(const StrPtr &var, StrBuf &val);

    int Save(FILE *out);
    int Load(FILE *in);

    // The hooks.
    virtual StrPtr *VGetVar(const StrPtr &var) = 0;
    virtual void VSetVar(const StrPtr &var, const StrPtr &val);
    virtual void VRemoveVar(const StrPtr &var);
    virtual int VGetVarX(int x, StrRef &var, StrRef &val);
    virtual void VSetError(const StrPtr &var, Error *e);
    virtual void VClear();
};

class StrPtrDict : public StrDict {
public:
    StrPtrDict();
    StrPtrDict(const StrPtrDict &) = delete;
    StrPtrDict &operator=(const StrPtrDict &) = delete;
    ~StrPtrDict() override;

    StrPtr *VGetVar(const StrPtr &var) override;
    void VSetVar(const StrPtr &var, const StrPtr &val) override;
    void VRemoveVar(const StrPtr &var) override;
    int VGetVarX(int x, StrRef &var, StrRef &val) override;
    void VClear() override;

private:
    VarArray *elems;
    int tabSize;
    int tabLength;
};

class StrBufDict : public StrDict {
public:
    StrBufDict();
    StrBufDict(StrDict &other);
    StrBufDict(const StrBufDict &other);
    StrBufDict &operator=(StrDict &other);
    StrBufDict &operator=(const StrBufDict &other);
    ~StrBufDict() override;

    // The value of the first variable whose name begins with prefix.
    StrPtr *GetVarN(const StrPtr &prefix);
    // The value buffer of the first variable named var, or of a new one.
    StrBuf *KeepOne(const StrPtr &var);

    StrPtr *VGetVar(const StrPtr &var) override;
    void VSetVar(const StrPtr &var, const StrPtr &val) override;
    void VRemoveVar(const StrPtr &var) override;
    int VGetVarX(int x, StrRef &var, StrRef &val) override;
    void VClear() override;

private:
    VarArray *elems;
    int tabSize;
    int tabLength;
};

class BufferDict : public StrDict {
public:
    enum { MaxVars = 20 };

    BufferDict() : count(0) {}
    BufferDict(const BufferDict &other) : StrDict(), count(0) { *this = other; }
    BufferDict &operator=(const BufferDict &other);

    // The returned value is this dictionary's one varRef: the next lookup
    // changes it, and setting a variable may leave it dangling.  Use or
    // copy it at once.
    StrPtr *VGetVar(const StrPtr &var) override;
    void VSetVar(const StrPtr &var, const StrPtr &val) override;
    void VRemoveVar(const StrPtr &var) override;
    int VGetVarX(int x, StrRef &var, StrRef &val) override;
    void VClear() override
    {
        buf.Clear();
        count = 0;
    }

private:
    struct Var {
        int varOff;
        int varLen;
        int valOff;
        int valLen;
    };

    StrRef varRef;
    int count;
    Var vars[MaxVars];
    StrBuf buf;
};

#endif
