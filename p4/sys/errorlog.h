// ErrorLog: writes formatted errors and free text to one destination:
// standard error (the default), standard output, a log file, or the
// system log.  AssertLog is the process-wide instance for errors that have
// no caller to take them; nothing in this program moves it off standard
// error, so none of its output can mix into the host protocol on
// standard output.

#ifndef VARNEL_P4_SYS_ERRORLOG_H
#define VARNEL_P4_SYS_ERRORLOG_H

class Error;
class FileSys;
class StrPtr;

typedef void (*StructuredLogHook)(void *context, const Error *e);

class ErrorLog {
public:
    // Report flags.
    enum {
        REPORT_TAGGED = 1,  // a header line, and a tab before each message
        REPORT_HOOKED = 2,  // the hook is called
        REPORT_ALL = 3
    };

    // Destinations (logType).
    enum { TYPE_FILE = 0, TYPE_STDOUT = 1, TYPE_STDERR = 2, TYPE_SYSLOG = 3 };

    ErrorLog();
    explicit ErrorLog(ErrorLog *from);
    ~ErrorLog();

    ErrorLog(const ErrorLog &) = delete;
    ErrorLog &operator=(const ErrorLog &) = delete;

    void Report(const Error *e, int flags);
    void Report(const Error *e) { Report(e, REPORT_ALL); }
    // Reports an error of warning severity or worse and ends the process
    // with status 255.
    void Abort(const Error *e);
    // Writes the text unchanged to the destination.
    void LogWrite(const StrPtr &text);
    // One system-log entry (daemon facility, process id in the entry).
    void SysLog(const Error *e, int tagged, const char *ident, const char *text);

    // "syslog", "stdout", "stderr", or a log file path.
    void SetLog(const char *name);
    void Rename(const char *name, Error *e);
    long long Size();
    const char *Name();

    void SetTag(const char *tag) { errorTag = tag; }
    const char *GetTag() const { return errorTag; }
    int GetLogType() const { return logType; }
    void SetHook(void *ctx, StructuredLogHook h)
    {
        context = ctx;
        hook = h;
    }
    void EnableCritSec() {}

    // The datagram socket that stands for the system log ("/dev/log"
    // unless changed; tests point it at a socket of their own).
    static void SetSysLogSocket(const char *path);

private:
    void init();

    const char *errorTag;
    int logType;
    FileSys *errorFsys;
    StructuredLogHook hook;
    void *context;
    void *vp_critsec;
};

extern ErrorLog AssertLog;
extern Error AssertError;

#endif
