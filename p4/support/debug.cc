// Debug levels and the library's debug output routine.

#include "p4/support/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <unistd.h>

#include "p4/support/strbuf.h"
#include "p4/support/datetime.h"

P4Debug p4debug;

// One collector per thread; while it is null, P4Debug::printf writes straight to standard error.
thread_local P4DebugConfig *p4debughelp = nullptr;

DebugOutputHook P4DebugConfig::errorLogWrite = nullptr;

void P4Debug::SetLevel(int level)
{
    // Every debug type below DT_LAST gets the same level.
    for (int i = 0; i < DT_LAST; ++i) list[i].value = level;
    Unbuffer();
}

void P4Debug::SetLevel(const char *text)
{
    // Text holding '=' goes to Set as a name=value assignment; otherwise it is read as one number
    // for every type, clamped to the int range, so "99999999999" sets INT_MAX.
    if (strchr(text, '=')) {
        Set(text);
        return;
    }
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    SetLevel((int)v);
}

void P4Debug::ShowLevels(int showAll, StrBuf &out)
{
    // The list ends at the first entry without a name; with showAll clear, only entries marked as
    // set are shown.
    for (int i = 0; list[i].name; ++i) {
        if (!showAll && !list[i].isSet) continue;
        out << list[i].name << ": " << list[i].value << "\n";
    }
}

void P4Debug::Event()
{
    StrBuf ts;
    P4DebugConfig::TsPid2StrBuf(ts);
    // The stamp is data, never a format.
    printf("%s", ts.Text());
}

void P4Debug::printf(const char *fmt, ...)
{
    va_list ap;
    P4DebugConfig *c = p4debughelp;
    if (!c) {
        // Standard error, never standard output: that is the host's channel.
        va_start(ap, fmt);
        vfprintf(stderr, fmt, ap);
        va_end(ap);
        return;
    }

    // Output builds up in the thread's buffer until the text ends with a newline; then the whole
    // buffered text goes to Output and the buffer is emptied.
    StrBuf *b = c->Buffer();
    p4size_t l = b->Length();
    if ((int)l < 0) l = 0;

    // The first attempt reserves room past the text held; vsnprintf returns the full length
    // needed, so a result at or above the room means the text was cut, and it is formatted again
    // into a buffer grown to fit, with a fresh va_list.
    int room = c->Alloc(80);
    if (room < 1) room = 1;
    b->SetLength(l);
    b->Alloc(room);
    va_start(ap, fmt);
    int n = vsnprintf(b->Text() + l, room, fmt, ap);
    va_end(ap);
    if (n < 0) n = 0;

    if (n >= room) {
        b->SetLength(l);
        int more = c->Alloc(n + 1);
        if (more < n + 1) more = n + 1;
        b->Alloc(more);
        va_start(ap, fmt);
        vsnprintf(b->Text() + l, more, fmt, ap);
        va_end(ap);
    }

    b->SetLength(l + n);
    if (b->Length() && b->Text()[b->Length() - 1] == '\n') {
        b->Terminate();
        c->Output();
        b->SetLength(0);
    }
}

P4DebugConfig::P4DebugConfig()
    : buf(nullptr), msz(0), elog(nullptr), hook(nullptr), context(nullptr)
{
}

P4DebugConfig::~P4DebugConfig()
{
    // Only this thread's pointer is cleared; a collector installed on another thread stays
    // referenced there.
    if (p4debughelp == this) p4debughelp = nullptr;
    delete buf;
}

void P4DebugConfig::Install() { p4debughelp = this; }

StrBuf *P4DebugConfig::Buffer()
{
    if (!buf) buf = new StrBuf;
    return buf;
}

int P4DebugConfig::Alloc(int more)
{
    // msz is a high-water mark that never shrinks: with 10 bytes held and 80 more asked, msz
    // becomes 90 and 80 is returned; after the buffer empties, the same request returns 90. Sums
    // beyond INT_MAX are clamped.
    int l = buf ? (int)buf->Length() : 0;
    long long want = (long long)l + more;
    if (want > INT_MAX) want = INT_MAX;
    if (msz < want) msz = (int)want;
    return msz - l;
}

void P4DebugConfig::Output()
{
    if (!buf) return;
    // A hook set by SetOutputHook takes the raw text without a stamp; otherwise a stamp is
    // prefixed when DT_TIME is positive, and the text goes to the error log only when both it and
    // errorLogWrite are set, else to standard error.
    if (hook) {
        hook(context, buf);
        return;
    }

    StrBuf text;
    if (p4debug.GetLevel(DT_TIME) > 0) TsPid2StrBuf(text);
    text.Append(buf);

    if (elog && errorLogWrite) {
        errorLogWrite(elog, &text);
        return;
    }
    fputs(text.Text(), stderr);
}

void P4DebugConfig::TsPid2StrBuf(StrBuf &out)
{
    DateTimeHighPrecision now;
    now.Now();
    char stamp[64];
    now.Fmt(stamp);
    char line[128];
    snprintf(line, sizeof(line), "%s pid %d: ", stamp, (int)getpid());
    out.Set(line);
}
