// Translating dictionaries.

#include "p4/i18n/transdict.h"

#include "p4/i18n/charcvt.h"
#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/strops.h"

// fromOther is dereferenced here to build toOther, so it must not be null; the two converters then
// stay paired for the object's life.
TransDict::TransDict(StrDict *other, CharSetCvt *fromOther)
    : other(other), fromOther(fromOther), toOther(fromOther->ReverseCvt()), transerr(0)
{
}

TransDict::~TransDict()
{
    delete fromOther;
    delete toOther;
}

StrPtr *TransDict::VGetVar(const StrPtr &var)
{
    // Resetting before the cache check keeps a cache hit from reporting the error left by an
    // earlier lookup.
    fromOther->ResetErr();

    StrPtr *cached = StrBufDict::VGetVar(var);
    if (cached) {
        transerr = fromOther->LastErr();
        return cached;
    }

    int len = 0;
    toOther->ResetErr();
    // The name is converted into the other dictionary's charset before lookup; on failure its raw
    // bytes go to notransbuf for VSetError's hex dump.
    const char *name = toOther->FastCvt(var.Text(), (int)var.Length(), &len);
    if (!name) {
        transerr = toOther->LastErr();
        notransbuf.Set(var);
        return nullptr;
    }

    StrPtr *value = other->GetVar(StrRef(name, (p4size_t)len));
    if (!value) {
        transerr = fromOther->LastErr();
        return nullptr;
    }

    const char *local = fromOther->FastCvt(value->Text(), (int)value->Length(), &len);
    transerr = fromOther->LastErr();
    if (!local) {
        notransbuf.Set(*value);
        return nullptr;
    }
    // Storing the converted value in the cache and returning the cache's copy gives a pointer
    // owned by this dictionary, not by the converter's output buffer.
    StrBufDict::VSetVar(var, StrRef(local, (p4size_t)len));
    return StrBufDict::VGetVar(var);
}

void TransDict::VSetVar(const StrPtr &var, const StrPtr &val)
{
    int len = 0;
    toOther->ResetErr();
    // The name goes to the other dictionary unconverted; only the value is converted, and when
    // that fails neither dictionary changes.
    const char *utf8 = toOther->FastCvt(val.Text(), (int)val.Length(), &len);
    if (utf8) {
        other->SetVar(var, StrRef(utf8, (p4size_t)len));
        StrBufDict::VSetVar(var, val);
    } else {
        notransbuf.Set(val);
    }
    transerr = toOther->LastErr();
}

int TransDict::VGetVarX(int x, StrRef &var, StrRef &val)
{
    StrRef ovar, oval;
    if (!other->GetVar(x, ovar, oval)) return 0;

    StrBuf name, value;
    int len = 0;
    fromOther->ResetErr();
    const char *n = fromOther->FastCvt(ovar.Text(), (int)ovar.Length(), &len);
    if (n) {
        name.Set(n, (p4size_t)len);
    } else {
        notransbuf.Set(ovar);
        transerr = fromOther->LastErr();
        // An unconvertible name or value is replaced by a generated name from StrVarName or by
        // "untranslatable", so the entry still comes back and transerr records the failure.
        name.Set(StrVarName("variable", x));
    }

    fromOther->ResetErr();
    const char *v = fromOther->FastCvt(oval.Text(), (int)oval.Length(), &len);
    if (v) {
        value.Set(v, (p4size_t)len);
    } else {
        notransbuf.Set(oval);
        transerr = fromOther->LastErr();
        value.Set("untranslatable");
    }

    StrBufDict::VSetVar(name, value);
    // The entry just appended is the last one of the cache: find the
    // cache's length by halving.
    StrRef cv, cval;
    // Example with cache entries 0-4: hi probes 1, 2, 4 (exist) then 8 (absent), giving lo 4, hi
    // 8; mid 6 and then 5 are absent, so lo stays 4.
    int lo = 0, hi = 1;  // entry lo exists; entry hi may not
    while (StrBufDict::VGetVarX(hi, cv, cval)) {
        lo = hi;
        hi *= 2;
    }
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (StrBufDict::VGetVarX(mid, cv, cval))
            lo = mid;
        else
            hi = mid;
    }
    return StrBufDict::VGetVarX(lo, var, val);
}

void TransDict::VSetError(const StrPtr &var, Error *e)
{
    // With no conversion error recorded, the base class reports the missing variable; otherwise
    // the untranslatable bytes are shown in hex beside the name.
    if (!transerr) {
        StrDict::VSetError(var, e);
        return;
    }
    StrBuf hex;
    StrOps::OtoX(notransbuf, hex);
    e->Set(MsgSupp::NoTransVar) << var << hex;
}

StrPtr *TransDictQues::VGetVar(const StrPtr &var)
{
    // Unlike TransDict, the name is looked up unconverted and the cache is not consulted first, so
    // every get converts afresh and overwrites the cached copy.
    StrPtr *value = other->GetVar(var);
    if (!value) return nullptr;
    fromOther->ResetErr();
    int len = 0;
    const char *local = fromOther->FastCvtQues(value->Text(), (int)value->Length(), &len);
    if (!local) return nullptr;
    StrBufDict::VSetVar(var, StrRef(local, (p4size_t)len));
    return StrBufDict::VGetVar(var);
}
