// The error log.  The system log is written directly to its datagram
// socket in the classic "<PRI>Mmm dd hh:mm:ss ident[pid]: text" form, so
// that the destination can be a stand-in socket where /dev/log is absent.

#include "p4/sys/errorlog.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/fileappend.h"
#include "p4/sys/runcmd.h"

namespace {

// Debug output routed to an error log (P4DebugConfig::SetErrorLog) arrives
// here through the debug layer's hook; the context is the ErrorLog.
void DebugToErrorLog(void *context, const StrPtr *text)
{
    static_cast<ErrorLog *>(context)->LogWrite(*text);
}

// Set during static initialisation, before any log below is made: every
// program that has an ErrorLog to hand to the debug layer links this file.
[[maybe_unused]] const bool debugHookSet = (P4DebugConfig::errorLogWrite = DebugToErrorLog, true);

}  // namespace

ErrorLog AssertLog;
Error AssertError;

namespace {

char sysLogSocket[108] = "/dev/log";

// Sends one entry; a missing or refusing socket loses nothing but the
// entry itself (the system log has no one to report to).
void SendSysLog(int priority, const char *ident, const char *text)
{
    char stamp[32];
    time_t now = time(0);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(stamp, sizeof(stamp), "%b %e %H:%M:%S", &tm);

    size_t tl = strlen(text);
    while (tl && text[tl - 1] == '\n') --tl;

    StrBuf msg;
    msg << "<" << priority << ">" << stamp << " " << (ident ? ident : "") << "[" << (int)getpid()
        << "]: ";
    msg.Append(text, (p4size_t)tl);

    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, sysLogSocket, strlen(sysLogSocket) + 1);

    int kinds[2] = { SOCK_DGRAM, SOCK_STREAM };
    for (int kind : kinds) {
        int s = socket(AF_UNIX, kind | SOCK_CLOEXEC, 0);
        if (s < 0) return;
        if (connect(s, (struct sockaddr *)&addr, sizeof(addr)) == 0) {
            // A stream socket takes a NUL as the end of the entry.
            send(s, msg.Text(), msg.Length() + (kind == SOCK_STREAM ? 1 : 0), MSG_NOSIGNAL);
            close(s);
            return;
        }
        int err = errno;
        close(s);
        if (err != EPROTOTYPE) return;
    }
}

}  // namespace

void ErrorLog::SetSysLogSocket(const char *path)
{
    snprintf(sysLogSocket, sizeof(sysLogSocket), "%s", path ? path : "/dev/log");
}

ErrorLog::ErrorLog() : errorFsys(0) { init(); }

ErrorLog::ErrorLog(ErrorLog *from) : errorFsys(0)
{
    init();
    errorTag = from->errorTag;
    logType = from->logType;
    if (from->errorFsys) {
        errorFsys = new FileIOAppend;
        errorFsys->Set(*from->errorFsys->Path());
        errorFsys->Perms(FPM_RW);
    }
}

ErrorLog::~ErrorLog() { delete errorFsys; }

void ErrorLog::init()
{
    errorTag = "Error";
    logType = TYPE_STDERR;
    hook = 0;
    context = 0;
    vp_critsec = 0;
}

void ErrorLog::Report(const Error *e, int flags)
{
    if (e->GetSeverity() == E_EMPTY) return;
    if (!errorTag) {
        delete errorFsys;
        errorFsys = 0;
        init();
    }

    int tagged = flags & REPORT_TAGGED;
    StrBuf text;
    e->Fmt(&text, tagged ? Error::EF_NEWLINE | Error::EF_INDENT : Error::EF_NEWLINE);

    if (logType == TYPE_SYSLOG) {
        SysLog(e, tagged, 0, text.Text());
        return;
    }

    if (tagged) {
        StrBuf out;
        out << errorTag << " " << e->FmtSeverity() << ":\n" << text;
        LogWrite(out);
    } else {
        LogWrite(text);
    }

    if ((flags & REPORT_HOOKED) && hook) hook(context, e);
}

void ErrorLog::Abort(const Error *e)
{
    if (e->GetSeverity() < E_WARN) return;
    Report(e, REPORT_ALL);
    exit(-1);
}

void ErrorLog::LogWrite(const StrPtr &text)
{
    if (logType == TYPE_SYSLOG) {
        SysLog(0, 0, 0, text.Text());
        return;
    }

    if (logType == TYPE_FILE && errorFsys) {
        Error e;
        errorFsys->Open(FOM_WRITE, &e);
        if (!e.Test()) errorFsys->Write(text.Text(), text.Length(), &e);
        if (!e.Test()) errorFsys->Close(&e);
        if (e.Test()) {
            Error ignored;
            errorFsys->Close(&ignored);
            // Lose nothing: the text and the reason go to the system log,
            // and the reason also to standard error.
            SysLog(0, 0, 0, text.Text());
            StrBuf why;
            e.Fmt(&why, Error::EF_NEWLINE);
            SysLog(&e, 1, 0, why.Text());
            ErrorLog fallback;
            fallback.errorTag = errorTag;
            fallback.Report(&e, REPORT_ALL);
        }
        return;
    }

    if (logType == TYPE_STDOUT || logType == TYPE_STDERR) {
        FILE *stream = logType == TYPE_STDOUT ? stdout : stderr;
        int fd = fileno(stream);
        fflush(stream);
        lockFile(fd, 2);
        WriteAll(fd, text.Text(), text.Length());
        lockFile(fd, 0);
    }
}

void ErrorLog::SysLog(const Error *e, int tagged, const char *ident, const char *text)
{
    const char *id = ident ? ident : errorTag;
    if (tagged && e) {
        int pri = LOG_DAEMON | (e->GetSeverity() == E_FATAL ? LOG_ERR : LOG_WARNING);
        StrBuf line;
        line << e->FmtSeverity() << ": " << text;
        SendSysLog(pri, id, line.Text());
    } else {
        SendSysLog(LOG_DAEMON | LOG_WARNING, id, text);
    }
}

void ErrorLog::SetLog(const char *name)
{
    if (!strcmp(name, "syslog")) {
        logType = TYPE_SYSLOG;
        return;
    }
    if (!strcmp(name, "stdout")) {
        logType = TYPE_STDOUT;
        return;
    }
    if (!strcmp(name, "stderr")) {
        logType = TYPE_STDERR;
        return;
    }

    delete errorFsys;
    errorFsys = new FileIOAppend;
    errorFsys->Perms(FPM_RW);
    errorFsys->Set(name);

    Error e;
    errorFsys->MkDir(&e);
    if (!e.Test()) errorFsys->Open(FOM_WRITE, &e);
    if (!e.Test()) errorFsys->Close(&e);

    if (e.Test()) {
        Error ignored;
        errorFsys->Close(&ignored);
        AssertLog.Report(&e, REPORT_ALL);
        return;
    }
    logType = TYPE_FILE;
}

void ErrorLog::Rename(const char *name, Error *e)
{
    if (!errorFsys) return;
    FileIOAppend target;
    target.Set(name);
    errorFsys->Rename(&target, e);
}

long long ErrorLog::Size()
{
    if (!errorFsys) return 0;
    Error e;
    errorFsys->Open(FOM_READ, &e);
    if (e.Test()) return 0;
    long long s = errorFsys->GetSize();
    errorFsys->Close(&e);
    return s < 0 ? 0 : s;
}

const char *ErrorLog::Name() { return errorFsys ? errorFsys->Name() : 0; }
