// The three wire forms of an Error:
//   Marshall1/UnMarshall1  RPC variables code<i>, fmt<i> and the arguments
//   Marshall0/UnMarshall0  packed text: ASCII numbers and formatted texts
//   Marshall2/UnMarshall2  packed binary: 4-byte numbers, templates and
//                          argument pairs
// The readers take bytes from the server: whatever those bytes are, they
// never read outside them and end with at most 20 messages.

#include <cstdlib>
#include <cstring>

#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/support/errorpvt.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"
#include "p4/support/strops.h"

static const char walkOffsetVar[] = "errorMarshall2WalkOffset";

// Names are compared by their bytes: received names carry no NUL.
static bool HasPrefix(const StrPtr &s, const char *prefix)
{
    p4size_t n = (p4size_t)strlen(prefix);
    return s.Length() >= n && !memcmp(s.Text(), prefix, n);
}

static bool Equals(const StrPtr &s, const char *text)
{
    p4size_t n = (p4size_t)strlen(text);
    return s.Length() == n && !memcmp(s.Text(), text, n);
}

// Appends `text` with every "%" doubled, so that it can serve as a
// template again (one without variables).
static void AppendDoublingPercent(StrBuf &out, const StrPtr &text)
{
    for (p4size_t k = 0; k < text.Length(); k++) {
        out.Extend(text[k]);
        if (text[k] == '%') out.Extend('%');
    }
}

// Dictionary form.

void Error::Marshall1(StrDict &out, int keep) const
{
    if (severity == E_EMPTY || !ep || !ep->errorCount) return;

    for (int i = 0; i < ep->errorCount; i++) {
        const ErrorId &id = ep->ids[i];
        out.SetVar(P4Tag::v_code, i, StrNum(id.code));

        StrRef fmt(id.fmt ? id.fmt : "");
        if (keep) {
            out.SetVar(P4Tag::v_fmt, i, fmt);
        } else {
            // For peers that do not know quoted literals.
            StrBuf plain;
            StrOps::RmUniquote(plain, fmt);
            out.SetVar(P4Tag::v_fmt, i, plain);
        }
    }

    // Arguments already in `out` (an error read from it) are not copied
    // onto themselves.
    if (ep->whichDict == &out) return;

    StrRef name, value;
    for (int i = 0; ep->whichDict->GetVar(i, name, value); i++) {
        if (Equals(name, P4Tag::v_func) || HasPrefix(name, P4Tag::v_code) ||
            HasPrefix(name, P4Tag::v_fmt))
            continue;
        out.SetVar(name, value);
    }
}

void Error::UnMarshall1(StrDict &in)
{
    severity = E_EMPTY;
    ErrorPrivate *p = Private();
    p->Clear();

    // Arguments and templates stay in the caller's dictionary.
    p->whichDict = &in;
    p->fmtSource = ErrorPrivate::isShared;

    for (int i = 0; i < ErrorPrivate::MaxErrors; i++) {
        // Read the code before the next lookup: a dictionary may hand out
        // one reused value.
        const StrPtr *codeVar = in.GetVar(P4Tag::v_code, i);
        if (!codeVar) break;
        StrBuf codeText;
        codeText.Set(codeVar->Text(), codeVar->Length());
        int code = (int)strtol(codeText.Text(), nullptr, 10);

        const StrPtr *fmtVar = in.GetVar(P4Tag::v_fmt, i);
        if (!fmtVar) break;

        ErrorId &id = p->ids[p->errorCount++];
        id.code = code;
        id.fmt = fmtVar->Text();

        if (id.Severity() >= severity) {
            severity = (ErrorSeverity)id.Severity();
            genericCode = id.Generic();
        }
    }
}

// Packed text form.

void Error::Marshall0(StrBuf &out) const
{
    StrOps::PackIntA(out, severity);
    if (severity == E_EMPTY) return;

    int count = ep ? ep->errorCount : 0;
    StrOps::PackIntA(out, genericCode);
    StrOps::PackIntA(out, count);

    StrBuf block;
    for (int i = 0; i < count; i++) {
        const ErrorId &id = ep->ids[i];
        StrOps::PackIntA(out, id.code & ~ErrorCodeOf(0, 0, 0, 0, 0x0f));
        StrOps::PackIntA(out, (int)block.Length());

        StrBuf text;
        StrOps::Expand2(text, StrRef(id.fmt ? id.fmt : ""), *ep->whichDict);

        AppendDoublingPercent(block, text);
        block.Extend('\0');
    }
    StrOps::PackStringA(out, block);
}

// Copies one received text (from `s` to `e`) into `out`, filling each
// placeholder ("%" and one character) with the next NUL-terminated string
// from `*arg`; stops filling when the arguments run out.  "%%" is one "%".
static void FillPlaceholders(StrBuf &out, const char *s, const char *e, const char **arg,
    const char *blockEnd)
{
    while (s < e) {
        const char *pct = (const char *)memchr(s, '%', e - s);
        if (!pct) {
            out.Append(s, (p4size_t)(e - s));
            return;
        }
        out.Append(s, (p4size_t)(pct - s));

        if (pct + 1 >= e) {
            // A lone "%" at the end of the text.
            out.Append(pct, (p4size_t)(e - pct));
            return;
        }
        if (pct[1] == '%') {
            out.Append("%", 1);
            s = pct + 2;
            continue;
        }
        if (*arg >= blockEnd) {
            out.Append(pct, (p4size_t)(e - pct));
            return;
        }

        const char *a = *arg;
        const char *nul = (const char *)memchr(a, '\0', blockEnd - a);
        const char *aEnd = nul ? nul : blockEnd;
        out.Append(a, (p4size_t)(aEnd - a));
        *arg = nul ? nul + 1 : blockEnd;
        s = pct + 2;
    }
}

void Error::UnMarshall0(const StrPtr &in)
{
    severity = E_EMPTY;
    ErrorPrivate *p = Private();
    p->Clear();

    StrRef r(in.Text(), in.Length());

    int sev = StrOps::UnpackIntA(r);
    if (!sev) return;
    int generic = StrOps::UnpackIntA(r);
    int count = StrOps::UnpackIntA(r);
    if (count < 0) count = 0;

    // The codes are not used; only the offsets of the first 20 are kept.
    int offsets[ErrorPrivate::MaxErrors];
    int kept = 0;
    for (int i = 0; i < count && r.Length(); i++) {
        StrOps::UnpackIntA(r);
        int off = StrOps::UnpackIntA(r);
        if (kept < ErrorPrivate::MaxErrors) offsets[kept++] = off;
    }

    StrRef block;
    StrOps::UnpackStringA(r, block);

    const char *blockStart = block.Text();
    const char *blockEnd = blockStart + block.Length();

    p->fmtbuf.Clear();
    p4size_t starts[ErrorPrivate::MaxErrors];

    for (int i = 0; i < kept; i++) {
        starts[i] = p->fmtbuf.Length();

        // An offset outside the block gives an empty text.
        const char *s = blockEnd;
        if (offsets[i] >= 0 && (p4size_t)offsets[i] < block.Length()) s = blockStart + offsets[i];
        const char *nul = (const char *)memchr(s, '\0', blockEnd - s);
        const char *e = nul ? nul : blockEnd;
        const char *arg = nul ? nul + 1 : blockEnd;

        StrBuf text;
        FillPlaceholders(text, s, e, &arg, blockEnd);

        AppendDoublingPercent(p->fmtbuf, text);
        p->fmtbuf.Extend('\0');
    }

    // fmtbuf is complete: pointers into it stay valid from here on.
    for (int i = 0; i < kept; i++) {
        ErrorId id;
        id.code = ErrorCodeOf(0, 0, sev, generic, 0);
        id.fmt = p->fmtbuf.Text() + starts[i];
        Set(id);
    }
    if (!kept) {
        // A severity without messages.
        severity = (ErrorSeverity)ErrorSeverityOf(ErrorCodeOf(0, 0, sev, 0, 0));
        genericCode = ErrorGenericOf(ErrorCodeOf(0, 0, 0, generic, 0));
    }
    p->fmtSource = ErrorPrivate::isFmtBuf;
}

// Packed binary form.

void Error::Marshall2(StrBuf &out) const
{
    StrOps::PackInt(out, severity);
    if (severity == E_EMPTY) return;

    int count = ep ? ep->errorCount : 0;
    StrOps::PackInt(out, genericCode);
    StrOps::PackInt(out, count);

    for (int i = 0; i < count; i++) {
        const ErrorId &id = ep->ids[i];
        StrOps::PackInt(out, id.code);
        StrOps::PackString(out, StrRef(id.fmt ? id.fmt : ""));
        out.Extend('\0');
    }

    if (!ep) return;

    StrRef name, value;
    for (int i = 0; ep->whichDict->GetVar(i, name, value); i++) {
        StrOps::PackString(out, name);
        StrOps::PackString(out, value);
    }

    // The position of the next argument travels as one more variable,
    // written after the others instead of being set in the dictionary (a
    // full argument table would lose its last entry to it).
    if (ep->walk && count > 0) {
        StrNum off((int)(ep->walk - ep->ids[count - 1].fmt));
        StrOps::PackString(out, StrRef(walkOffsetVar));
        StrOps::PackString(out, off);
    }
    out.Terminate();
}

void Error::UnMarshall2(const StrPtr &in)
{
    severity = E_EMPTY;
    ErrorPrivate *p = Private();
    p->Clear();
    p->fmtSource = ErrorPrivate::isShared;

    StrRef r(in.Text(), in.Length());

    int sev = StrOps::UnpackInt(r);
    if (!sev) return;
    int generic = StrOps::UnpackInt(r);
    int count = StrOps::UnpackInt(r);
    if (count > ErrorPrivate::MaxErrors) count = ErrorPrivate::MaxErrors;

    // Templates point into the received bytes when a NUL follows them
    // there; a template cut short or without its NUL is copied instead.
    p->fmtbuf.Clear();
    long copied[ErrorPrivate::MaxErrors];
    for (int i = 0; i < count && r.Length() >= 4; i++) {
        int code = StrOps::UnpackInt(r);
        StrRef tmpl;
        StrOps::UnpackString(r, tmpl);

        ErrorId &id = p->ids[p->errorCount];
        id.code = code;
        copied[p->errorCount] = -1;

        if (r.Length() && r[0] == '\0') {
            id.fmt = tmpl.Text();
        } else {
            copied[p->errorCount] = p->fmtbuf.Length();
            p->fmtbuf.Append(tmpl.Text(), tmpl.Length());
            p->fmtbuf.Extend('\0');
            id.fmt = nullptr;
        }
        p->errorCount++;

        if (r.Length()) r += 1;
    }
    for (int i = 0; i < p->errorCount; i++)
        if (copied[i] >= 0) p->ids[i].fmt = p->fmtbuf.Text() + copied[i];

    bool walkSent = false;
    StrBuf walkValue;
    while (r.Length() >= 4) {
        StrRef name, value;
        StrOps::UnpackString(r, name);
        StrOps::UnpackString(r, value);
        if (Equals(name, walkOffsetVar)) {
            walkSent = true;
            walkValue.Set(value);
            continue;
        }
        p->errorDict.SetVar(name, value);
    }

    if (walkSent && p->errorCount > 0) {
        const char *newest = p->ids[p->errorCount - 1].fmt;
        long off = strtol(walkValue.Text(), nullptr, 10);
        if (off >= 0 && (size_t)off < strlen(newest)) p->walk = newest + off;
    }

    severity = (ErrorSeverity)sev;
    genericCode = generic;
}
