// The private part of an Error: the messages, their arguments and where
// the templates live.  Only error.cc and errormarshall.cc look inside.

#ifndef VARNEL_P4_SUPPORT_ERRORPVT_H
#define VARNEL_P4_SUPPORT_ERRORPVT_H

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

class ErrorPrivate {
public:
    enum { MaxErrors = 20 };

    // Where the fmt pointers of ids point.
    enum FmtSource {
        isConst = 0,   // constant catalogue text
        isFmtBuf = 1,  // this error's fmtbuf
        isShared = 2   // storage owned by someone else (a received message)
    };

    ErrorPrivate() : whichDict(&errorDict), errorCount(0), fmtSource(isConst), walk(nullptr) {}
    ErrorPrivate(const ErrorPrivate &) = delete;
    ErrorPrivate &operator=(const ErrorPrivate &) = delete;

    // Back to no messages and no arguments; fmtbuf keeps its bytes.
    void Clear()
    {
        errorCount = 0;
        errorDict.Clear();
        whichDict = &errorDict;
        fmtSource = isConst;
        walk = nullptr;
    }

    // Copies every template into fmtbuf (each followed by a NUL) and points
    // the ids at the copies.  The argument position keeps its offset in the
    // newest template when keepWalk is set.
    void OwnTemplates(bool keepWalk);

    StrDict *whichDict;
    BufferDict errorDict;
    int errorCount;
    ErrorId ids[MaxErrors];
    StrBuf fmtbuf;
    FmtSource fmtSource;
    const char *walk;
};

#endif
