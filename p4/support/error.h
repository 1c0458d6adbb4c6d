// Error sets of the Vorn library.
//
// Nearly every operation takes an Error* and reports through it.  An Error
// holds up to 20 catalogue messages (ErrorId: a packed code and a message
// template) plus the named arguments that fill the templates.  The set has
// one overall severity (the highest seen) and one generic code.

#ifndef VARNEL_P4_SUPPORT_ERROR_H
#define VARNEL_P4_SUPPORT_ERROR_H

class StrPtr;
class StrBuf;
class StrDict;
class ErrorPrivate;

// A fixed underlying type: a severity received from a peer may be any number.
enum ErrorSeverity : int {
    E_EMPTY = 0,   // no error
    E_INFO = 1,    // information, not a failure
    E_WARN = 2,    // a warning: Test() is true from here up
    E_FAILED = 3,  // the operation failed
    E_FATAL = 4    // the connection or program cannot go on
};

// The class of an error, bits 16-23 of a code.
enum GenericCode {
    GEN_NONE = 0,
    GEN_USAGE = 1,
    GEN_UNKNOWN = 2,
    GEN_CONTEXT = 3,
    GEN_ILLEGAL = 4,
    GEN_NOTYET = 5,
    GEN_EMPTY = 17,
    GEN_FAULT = 33,
    GEN_CLIENT = 34,
    GEN_ADMIN = 35,
    GEN_CONFIG = 36,
    GEN_UPGRADE = 37,
    GEN_COMM = 38,
    GEN_TOOBIG = 39
};

// Subsystem numbers of the catalogues (bits 10-15 of a code).
enum ErrorSubsystem {
    ES_OS = 0,      // MsgOs
    ES_SUPP = 1,    // MsgSupp
    ES_RPC = 3,     // MsgRpc
    ES_DB = 4,      // MsgDb
    ES_DM = 6,      // the few MsgServer rows of the older server area
    ES_SERVER = 7,  // MsgServer
    ES_CLIENT = 8   // MsgClient
};

// Field layout of a code, high bits first:
//   severity 28-31 | argument count 24-27 | generic 16-23 |
//   subsystem 10-15 | sub-code 0-9
// The unique code (bits 0-15) is subsystem * 1024 + sub-code.
constexpr int ErrorCodeOf(int subsystem, int subCode, int severity, int generic, int argCount)
{
    return (int)(((unsigned)(severity & 0x0f) << 28) | ((unsigned)(argCount & 0x0f) << 24) |
                 ((unsigned)(generic & 0xff) << 16) | ((unsigned)(subsystem & 0x3f) << 10) |
                 ((unsigned)(subCode & 0x3ff)));
}

constexpr int ErrorSeverityOf(int code) { return (int)(((unsigned)code >> 28) & 0x0f); }
constexpr int ErrorArgCountOf(int code) { return (int)(((unsigned)code >> 24) & 0x0f); }
constexpr int ErrorGenericOf(int code) { return (int)(((unsigned)code >> 16) & 0xff); }
constexpr int ErrorSubsystemOf(int code) { return (int)(((unsigned)code >> 10) & 0x3f); }
constexpr int ErrorSubCodeOf(int code) { return (int)((unsigned)code & 0x3ff); }
constexpr int ErrorUniqueCodeOf(int code) { return (int)((unsigned)code & 0xffff); }

// Catalogue rows are written as
//   const ErrorId MsgOs::Sys = { ErrorOf( ES_OS, 1, E_FAILED, GEN_FAULT, 3 ), "..." };
#define ErrorOf(subsystem, subCode, severity, generic, argCount) \
    ErrorCodeOf((subsystem), (subCode), (severity), (generic), (argCount))

// One message: a packed code and its template.  A plain aggregate so that
// the catalogues are constant-initialised (no static-order questions).
struct ErrorId {
    int code;
    const char *fmt;

    int Severity() const { return ErrorSeverityOf(code); }
    int ArgCount() const { return ErrorArgCountOf(code); }
    int Generic() const { return ErrorGenericOf(code); }
    int Subsystem() const { return ErrorSubsystemOf(code); }
    int SubCode() const { return ErrorSubCodeOf(code); }
    int UniqueCode() const { return ErrorUniqueCodeOf(code); }
};

// One row of a translation table for Error::MapError; the table ends with
// a row whose incoming code has 0 in bits 0-15.
struct ErrorIdMap {
    ErrorId incomingError;
    ErrorId outgoingError;
};

class Error {
public:
    Error() : severity(E_EMPTY), genericCode(0), ep(nullptr) {}
    ~Error();

    Error(const Error &other);
    Error &operator=(const Error &other);

    void Clear() { severity = E_EMPTY; }

    Error &Set(const ErrorId &id);
    Error &Set(ErrorSeverity s, const char *fmt);

    // Each binds the next variable of the newest template.
    Error &operator<<(const StrPtr &arg);
    Error &operator<<(const StrPtr *arg);
    Error &operator<<(const char *arg);
    Error &operator<<(int arg);

    // True for a warning or worse: the failure test used throughout.
    int Test() const { return severity > E_INFO; }

    int IsInfo() const { return severity == E_INFO; }
    int IsWarning() const { return severity == E_WARN; }
    int IsError() const { return severity >= E_FAILED; }
    int IsFatal() const { return severity == E_FATAL; }

    ErrorSeverity GetSeverity() const { return severity; }
    int GetGeneric() const { return genericCode; }
    const char *FmtSeverity() const;

    int GetErrorCount() const;
    ErrorId *GetId(int i) const;
    int CheckId(const ErrorId &id) const;
    StrDict *GetDict() const;

    // Formatting options (bits of opts).
    enum {
        EF_INDENT = 0x01,   // a tab before each message
        EF_NEWLINE = 0x02,  // a newline after the last (oldest) message too
        EF_NOXLATE = 0x04,  // ignore server-localised templates (lfmtN)
        EF_CODE = 0x08      // "<unique code>:" before each message
    };

    // All messages, newest first (or only the i-th counted from 1).
    void Fmt(StrBuf &buf, int opts = 0) const;
    void Fmt(StrBuf *buf, int opts = 0) const;
    void Fmt(int i, StrBuf &buf, int opts) const;

    void Snap();
    void Merge(const Error &other);
    void LimitErrorCount();
    const ErrorId *MapError(const ErrorIdMap map[]) const;

    // The current errno as MsgOs::Sys (or Sys2) with op and arg.
    void Sys(const char *op, const char *arg);
    void Sys(const char *op, const StrPtr &arg);
    void Net(const char *op, const char *arg);
    void Net(const char *op, const StrPtr &arg);
    void Net2(const char *op, const char *arg);
    void Net2(const char *op, const StrPtr &arg);

    static StrBuf &StrError(StrBuf &buf, int errnum);
    static StrBuf &StrError(StrBuf &buf);
    static StrBuf &StrNetError(StrBuf &buf);
    static int IsSysError();
    static int IsNetError();
    static int IsSysNetError();
    static int GetNetError();
    static void SetNetError(int err);

    // Diagnostic print to standard error.
    void Dump(const char *trace) const;

    // Wire forms.  Readers never read outside the given bytes.
    void Marshall0(StrBuf &out) const;
    void Marshall1(StrDict &out, int keep = 0) const;
    void Marshall2(StrBuf &out) const;
    void UnMarshall0(const StrPtr &in);
    void UnMarshall1(StrDict &in);
    void UnMarshall2(const StrPtr &in);

    static const char *const severityText[];

private:
    ErrorPrivate *Private();  // creates ep when missing
    void CopyFrom(const Error &other);
    void SysLike(const ErrorId &id, const char *op, const StrPtr &arg, int err);

    ErrorSeverity severity;
    int genericCode;
    ErrorPrivate *ep;

    friend class ErrorPrivate;
};

#endif
