// Translating dictionaries: another dictionary, whose variables are in
// UTF-8, seen in the local charset.
//
// TransDict keeps what it converted in its own table (the cache) and
// answers later gets from there: a value once cached is what later gets
// return, even when the other dictionary changes.  Removing and clearing
// act on the cache only.  TransDictQues converts values with '?' for each
// character the local charset cannot show.

#ifndef VARNEL_P4_I18N_TRANSDICT_H
#define VARNEL_P4_I18N_TRANSDICT_H

#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

class CharSetCvt;
class Error;

class TransDict : public StrBufDict {
public:
    // Takes ownership of fromOther (UTF-8 -> local) and makes its reverse.
    TransDict(StrDict *other, CharSetCvt *fromOther);
    TransDict(const TransDict &) = delete;
    TransDict &operator=(const TransDict &) = delete;
    ~TransDict() override;

    StrPtr *VGetVar(const StrPtr &var) override;
    void VSetVar(const StrPtr &var, const StrPtr &val) override;
    int VGetVarX(int x, StrRef &var, StrRef &val) override;
    void VSetError(const StrPtr &var, Error *e) override;

    CharSetCvt *FromCvt() { return fromOther; }
    CharSetCvt *ToCvt() { return toOther; }

private:
    StrDict *other;
    CharSetCvt *fromOther;
    CharSetCvt *toOther;
    int transerr;
    StrBuf notransbuf;
};

class TransDictQues : public StrBufDict {
public:
    // Borrows fromOther: the caller keeps it.
    TransDictQues(StrDict *other, CharSetCvt *fromOther) : other(other), fromOther(fromOther) {}
    TransDictQues(const TransDictQues &) = delete;
    TransDictQues &operator=(const TransDictQues &) = delete;

    StrPtr *VGetVar(const StrPtr &var) override;

private:
    StrDict *other;
    CharSetCvt *fromOther;
};

#endif
