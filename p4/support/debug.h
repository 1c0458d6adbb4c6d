// Debug levels and the library's debug output.
//
// All debug output goes to standard error: standard output carries the
// host protocol and must never see a stray byte.  A thread may install a
// P4DebugConfig to collect its output and hand it on line by line.

#ifndef VARNEL_P4_SUPPORT_DEBUG_H
#define VARNEL_P4_SUPPORT_DEBUG_H

#include "p4/support/tunable.h"

class StrBuf;
class StrPtr;
class ErrorLog;

typedef void (*DebugOutputHook)(void *context, const StrPtr *text);

class P4DebugConfig {
public:
    P4DebugConfig();
    P4DebugConfig(const P4DebugConfig &) = delete;
    P4DebugConfig &operator=(const P4DebugConfig &) = delete;
    virtual ~P4DebugConfig();

    virtual void Output();
    virtual StrBuf *Buffer();
    virtual int Alloc(int more);

    void Install();
    void SetErrorLog(ErrorLog *e) { elog = e; }
    void SetOutputHook(void *ctx, DebugOutputHook h)
    {
        context = ctx;
        hook = h;
    }

    // How finished lines reach an ErrorLog: the error log sets this hook
    // (its context is the ErrorLog) when it is linked in, so that this
    // layer writes to it without calling up into the system layer.
    static DebugOutputHook errorLogWrite;

    // "<local date and time with nanoseconds> pid <pid>: "
    static void TsPid2StrBuf(StrBuf &out);

protected:
    StrBuf *buf;
    int msz;
    ErrorLog *elog;
    DebugOutputHook hook;
    void *context;
};

// The calling thread's installed collector, null by default.
extern thread_local P4DebugConfig *p4debughelp;

class P4Debug : public P4Tunable {
public:
    void SetLevel(int level);
    void SetLevel(const char *text);
    void SetLevel(P4DebugType t, int level) { list[t].value = level; }
    int GetLevel(P4DebugType t) const { return list[t].value; }
    using P4Tunable::GetLevel;  // by name, too

    void ShowLevels(int showAll, StrBuf &out);
    void Event();

    void printf(const char *fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
};

extern P4Debug p4debug;

#endif
