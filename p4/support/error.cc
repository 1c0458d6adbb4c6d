// Error sets: adding messages, binding arguments, formatting and copying.

#include "p4/support/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "p4/msgs/msgos.h"
#include "p4/support/errorpvt.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"
#include "p4/support/strops.h"

// Indexed by severity value; FmtSeverity clamps out-of-range severities to the first and last
// entries.
const char *const Error::severityText[] = { "empty", "info", "warning", "error", "error" };

// Every template is copied with its NUL into one buffer and the ids are repointed into it; "ab"
// and "xyz" land at offsets 0 and 3. With keepWalk, the bind position is kept as an offset into
// the newest template and restored after the move.
void ErrorPrivate::OwnTemplates(bool keepWalk)
{
    long walkOff = -1;
    if (keepWalk && walk && errorCount > 0) walkOff = walk - ids[errorCount - 1].fmt;

    // Build the copies first: the old templates may live in fmtbuf itself.
    StrBuf copies;
    // errorCount never exceeds MaxErrors, since Set and Merge cap it, so this array holds every
    // offset.
    p4size_t offsets[MaxErrors];
    for (int i = 0; i < errorCount; i++) {
        const char *f = ids[i].fmt ? ids[i].fmt : "";
        offsets[i] = copies.Length();
        copies.Append(f, (p4size_t)strlen(f) + 1);
    }
    fmtbuf = std::move(copies);
    for (int i = 0; i < errorCount; i++) ids[i].fmt = fmtbuf.Text() + offsets[i];
    fmtSource = isFmtBuf;
    walk = walkOff >= 0 ? ids[errorCount - 1].fmt + walkOff : nullptr;
}

Error::~Error() { delete ep; }

// ep starts null so that CopyFrom allocates a fresh private part of its own.
Error::Error(const Error &other) : severity(E_EMPTY), genericCode(0), ep(nullptr)
{
    CopyFrom(other);
}

Error &Error::operator=(const Error &other)
{
    CopyFrom(other);
    return *this;
}

ErrorPrivate *Error::Private()
{
    if (!ep) ep = new ErrorPrivate;
    return ep;
}

void Error::CopyFrom(const Error &other)
{
    // Self-assignment does nothing; copying an empty error copies only the severity and keeps any
    // old private part, which the next Set clears.
    if (this == &other) return;

    severity = other.severity;
    if (severity == E_EMPTY) return;

    ErrorPrivate *p = Private();
    genericCode = other.genericCode;

    const ErrorPrivate *o = other.ep;
    if (!o) {
        p->Clear();
        return;
    }

    p->walk = nullptr;
    p->fmtSource = o->fmtSource;
    p->errorCount = o->errorCount;

    // When the other error binds its arguments into an outside dictionary, its variables are
    // copied into our errorDict, so the copy does not depend on that dictionary.
    if (o->whichDict != &o->errorDict)
        p->errorDict.CopyVars(*o->whichDict);
    else
        p->errorDict = o->errorDict;
    p->whichDict = &p->errorDict;

    for (int i = 0; i < o->errorCount; i++) p->ids[i] = o->ids[i];

    // The bind position is saved as an offset before the templates move and reapplied after, so
    // further << on the copy continue where the other stopped.
    long walkOff = -1;
    if (o->walk && o->errorCount > 0) walkOff = o->walk - o->ids[o->errorCount - 1].fmt;

    // Templates that live in the other error or in a received message are
    // copied, so that the copy outlives both.
    if (p->fmtSource != ErrorPrivate::isConst) p->OwnTemplates(false);

    if (walkOff >= 0) p->walk = p->ids[p->errorCount - 1].fmt + walkOff;
}

Error &Error::Set(const ErrorId &id)
{
    ErrorPrivate *p = Private();

    // An error that was cleared (or never set) forgets its old messages
    // and arguments here, not at Clear().
    if (severity == E_EMPTY) p->Clear();

    // Severity only rises: a message of lower severity is recorded but leaves severity and
    // genericCode as they were; an equal one takes over genericCode.
    if (id.Severity() >= severity) {
        severity = (ErrorSeverity)id.Severity();
        genericCode = id.Generic();
    }

    // When the list is full, the new message overwrites the last slot instead of being dropped, so
    // the first MaxErrors - 1 messages stay, plus the latest.
    if (p->errorCount == ErrorPrivate::MaxErrors) p->errorCount = ErrorPrivate::MaxErrors - 1;

    p->ids[p->errorCount++] = id;
    // The bind position restarts at the new template, so the following << calls fill its variables
    // in order.
    p->walk = id.fmt;
    return *this;
}

Error &Error::Set(ErrorSeverity s, const char *fmt)
{
    ErrorId id;
    // The code comes from ErrorCodeOf with only the severity given and every other field zero; the
    // caller's text is the template.
    id.code = ErrorCodeOf(0, 0, s, 0, 0);
    id.fmt = fmt;
    return Set(id);
}

// Binds the next variable of the newest template to `arg`.
static void BindArgument(ErrorPrivate *p, const StrPtr &arg)
{
    // Scans on from the bind position for the next %name%: "%%" is skipped, a quoted "%'...'%"
    // literal is skipped, and "%!...%" takes the argument without binding it. With "open %file%:
    // %reason%", the first << binds file and the second reason; once no variable remains, walk is
    // null and later arguments are dropped.
    if (!p || !p->walk) return;

    const char *s = p->walk;
    for (;;) {
        const char *pct = strchr(s, '%');
        if (!pct) {
            p->walk = nullptr;
            return;
        }
        if (pct[1] == '%') {
            s = pct + 2;
            continue;
        }
        if (pct[1] == '\'') {
            // A quoted literal: go on after its closing "'%" (the next "%").
            const char *close = strchr(pct + 2, '%');
            if (!close) {
                p->walk = nullptr;
                return;
            }
            s = close + 1;
            continue;
        }
        const char *end = strchr(pct + 1, '%');
        if (!end) return;  // no closing "%": ignored, the position stays

        if (pct[1] != '!') {
            StrRef name(pct + 1, (p4size_t)(end - pct - 1));
            p->whichDict->SetVar(name, arg);
        }
        p->walk = end + 1;
        return;
    }
}

Error &Error::operator<<(const StrPtr &arg)
{
    BindArgument(ep, arg);
    return *this;
}

Error &Error::operator<<(const StrPtr *arg)
{
    if (arg)
        BindArgument(ep, *arg);
    else
        BindArgument(ep, StrRef::Null());
    return *this;
}

Error &Error::operator<<(const char *arg)
{
    if (arg)
        BindArgument(ep, StrRef(arg));
    else
        BindArgument(ep, StrRef::Null());
    return *this;
}

Error &Error::operator<<(int arg)
{
    // Integers are bound as their decimal text.
    StrNum n(arg);
    BindArgument(ep, n);
    return *this;
}

const char *Error::FmtSeverity() const
{
    // A severity received from a peer may be anything.
    if (severity < E_EMPTY) return severityText[E_EMPTY];
    if (severity > E_FATAL) return severityText[E_FATAL];
    return severityText[severity];
}

int Error::GetErrorCount() const { return ep ? ep->errorCount : 0; }

ErrorId *Error::GetId(int i) const
{
    if (!ep || i < 0 || i >= ep->errorCount) return nullptr;
    return &ep->ids[i];
}

int Error::CheckId(const ErrorId &id) const
{
    // Only the first message's subsystem and subcode are compared; severity and later messages
    // play no part.
    return severity != E_EMPTY && ep && ep->errorCount > 0 &&
           ep->ids[0].Subsystem() == id.Subsystem() && ep->ids[0].SubCode() == id.SubCode();
}

StrDict *Error::GetDict() const { return ep ? ep->whichDict : nullptr; }

void Error::Fmt(StrBuf &buf, int opts) const { Fmt(-1, buf, opts); }

void Error::Fmt(StrBuf *buf, int opts) const { Fmt(-1, *buf, opts); }

void Error::Fmt(int i, StrBuf &buf, int opts) const
{
    if (severity == E_EMPTY) return;

    // Information is appended to what the buffer holds; anything worse
    // replaces it.
    if (severity != E_INFO) buf.Clear();

    if (!ep) return;

    StrDict &dict = *ep->whichDict;

    // Messages come out newest first; i picks one message by 1-based position, -1 all of them,
    // separated by newlines, with a final newline only under EF_NEWLINE.
    for (int ix = ep->errorCount - 1; ix >= 0; ix--) {
        if (i != -1 && i != ix + 1) continue;

        const ErrorId &id = ep->ids[ix];

        if (opts & EF_CODE) buf << id.UniqueCode() << ":";
        if (opts & EF_INDENT) buf << "\t";

        // The localised template is copied: a dictionary may reuse the
        // value it hands out for the lookups that expanding makes.
        StrRef fmt(id.fmt ? id.fmt : "");
        StrBuf lfmtCopy;
        if (!(opts & EF_NOXLATE)) {
            // Unless EF_NOXLATE is given, a localised template stored in the dictionary under a
            // name built from "lfmt" and the message index replaces the built-in one.
            const StrPtr *lfmt = dict.GetVar(StrVarName("lfmt", ix));
            if (lfmt) {
                lfmtCopy.Set(*lfmt);
                fmt = lfmtCopy;
            }
        }

        StrOps::Expand2(buf, fmt, dict);

        if (i == -1 && (ix > 0 || (opts & EF_NEWLINE))) buf << "\n";
    }
}

void Error::Snap()
{
    // Makes the error self-contained: arguments move from any outside dictionary into errorDict
    // and every template is copied, so the error no longer depends on either source.
    if (severity == E_EMPTY || !ep) return;

    if (ep->whichDict != &ep->errorDict) {
        ep->errorDict.CopyVars(*ep->whichDict);
        ep->whichDict = &ep->errorDict;
    }
    ep->OwnTemplates(false);
}

void Error::Merge(const Error &other)
{
    // Merging an error into itself goes through a copy, since the loop below would read the ids it
    // is appending to.
    if (&other == this) {
        Error copy(other);
        Merge(copy);
        return;
    }
    if (other.severity == E_EMPTY || !other.ep) return;

    // Nothing of our own (or only forgotten messages): a plain copy.
    if (severity == E_EMPTY || !ep) {
        CopyFrom(other);
        return;
    }

    if (other.severity >= severity) {
        severity = other.severity;
        genericCode = other.genericCode;
    }

    ErrorPrivate *p = ep;
    const ErrorPrivate *o = other.ep;

    // Our own arguments move into errorDict before the other's join them.
    if (p->whichDict != &p->errorDict) {
        p->errorDict.CopyVars(*p->whichDict);
        p->whichDict = &p->errorDict;
    }

    // Messages beyond MaxErrors are dropped here, unlike Set, which overwrites the last slot.
    for (int i = 0; i < o->errorCount && p->errorCount < ErrorPrivate::MaxErrors; i++)
        p->ids[p->errorCount++] = o->ids[i];

    StrRef name, value;
    // The other's variables are added to errorDict, where our own arguments were moved above.
    for (int i = 0; o->whichDict->GetVar(i, name, value); i++) p->errorDict.SetVar(name, value);

    // The bind position is cleared, so << after a merge binds nothing.
    p->walk = nullptr;
    if (o->fmtSource != ErrorPrivate::isConst || p->fmtSource != ErrorPrivate::isConst)
        p->OwnTemplates(false);
}

void Error::LimitErrorCount()
{
    // Keeps the eight oldest messages; severity and genericCode are left as they were.
    if (ep && ep->errorCount > 8) ep->errorCount = 8;
}

const ErrorId *Error::MapError(const ErrorIdMap map[]) const
{
    if (severity == E_EMPTY || !ep) return nullptr;

    // The map ends at a row whose incoming code is 0; rows are tried in order, and the first row
    // matching any held message wins.
    for (const ErrorIdMap *row = map; row->incomingError.UniqueCode() != 0; row++)
        for (int i = 0; i < ep->errorCount; i++)
            if (ep->ids[i].code == row->incomingError.code) return &row->outgoingError;
    return nullptr;
}

void Error::SysLike(const ErrorId &id, const char *op, const StrPtr &arg, int err)
{
    // The message's variables receive op, arg and the system's text for err, in that order.
    StrBuf text;
    StrError(text, err);
    Set(id) << op << arg << text;
}

// errno is read before anything else runs; none of the forwarding below
// touches it.

void Error::Sys(const char *op, const char *arg) { Sys(op, StrRef(arg ? arg : "")); }

void Error::Sys(const char *op, const StrPtr &arg)
{
    int err = errno;
    SysLike(MsgOs::Sys, op, arg, err);
}

// Network errors are errno values on this platform.
void Error::Net(const char *op, const char *arg) { Sys(op, arg); }

void Error::Net(const char *op, const StrPtr &arg) { Sys(op, arg); }

void Error::Net2(const char *op, const char *arg) { Net2(op, StrRef(arg ? arg : "")); }

void Error::Net2(const char *op, const StrPtr &arg)
{
    int err = errno;
    SysLike(MsgOs::Sys2, op, arg, err);
}

StrBuf &Error::StrError(StrBuf &buf, int errnum)
{
    buf.Set(strerror(errnum));
    return buf;
}

StrBuf &Error::StrError(StrBuf &buf) { return StrError(buf, errno); }

StrBuf &Error::StrNetError(StrBuf &buf) { return StrError(buf, errno); }

// These read only errno, so they report whatever call last set it.
int Error::IsSysError() { return errno != 0; }

int Error::IsNetError() { return errno != 0; }

int Error::IsSysNetError() { return errno != 0; }

int Error::GetNetError() { return errno; }

void Error::SetNetError(int err) { errno = err; }

// Standard output carries the host protocol, so diagnostics go to
// standard error.
void Error::Dump(const char *trace) const
{
    // The error's address tells instances apart in a trace.
    fprintf(stderr, "Error %s %p\n", trace ? trace : "", (const void *)this);
    fprintf(stderr, "\tSeverity %d (%s)\n", (int)severity, FmtSeverity());

    if (severity == E_EMPTY || !ep) {
        fflush(stderr);
        return;
    }

    fprintf(stderr, "\tGeneric %d\n", genericCode);
    fprintf(stderr, "\tCount %d\n", ep->errorCount);

    for (int i = 0; i < ep->errorCount; i++) {
        const ErrorId &id = ep->ids[i];
        fprintf(stderr, "\t\t%d: %d (sub %d sys %d gen %d args %d sev %d code %d)\n", i, id.code,
            id.SubCode(), id.Subsystem(), id.Generic(), id.ArgCount(), id.Severity(),
            id.UniqueCode());
        // The raw template and then each bound variable are printed, so the state before expansion
        // is visible.
        fprintf(stderr, "\t\t%d: %s\n", i, id.fmt ? id.fmt : "");
    }

    StrRef name, value;
    for (int i = 0; ep->whichDict->GetVar(i, name, value); i++)
        fprintf(stderr, "\t\t%.*s = %.*s\n", (int)name.Length(), name.Text(), (int)value.Length(),
            value.Text());
    fflush(stderr);
}
