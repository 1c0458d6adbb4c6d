// The callback object through which a command's results reach the
// application while the command runs: tagged records, info lines, errors,
// text and binary output, prompts, the text the server asks for, and the
// hooks for editing, diffing, merging and resolving files.
//
// In this program standard output carries the host protocol, so no default
// here writes to it or reads standard input: output defaults write to
// standard error, and a default that would ask a person answers "no
// answer" at once (an error), so the caller sees a failure, never a hang.
// External editor, diff, merge and pager programs run by the defaults get
// standard input from /dev/null and their standard output on standard
// error.

#ifndef VARNEL_P4_CLIENT_CLIENTUSER_H
#define VARNEL_P4_CLIENT_CLIENTUSER_H

#include "p4/support/strbuf.h"
#include "p4/sys/filesys.h"

class ClientMerge;
class ClientProgress;
class ClientResolveA;
class Enviro;
class Error;
class FileSys;
class StrDict;

class ClientUser {
public:
    explicit ClientUser(int autoLogin = 0)
        : varList(nullptr),
          enviro(nullptr),
          binaryStdout(0),
          quiet(0),
          autoLogin(autoLogin),
          outputCharset(0)
    {
    }
    virtual ~ClientUser();

    // The text the server asked for (a form).  The default has no
    // person to ask: it answers an empty text with an error.
    virtual void InputData(StrBuf *buf, Error *e);

    // Every message of err, newest first, each followed by a newline,
    // handed to OutputError.
    virtual void HandleError(Error *err);
    // Info messages go to OutputInfo at their level, others to
    // HandleError; settles a pending edit file.
    virtual void Message(Error *err);
    // Flushes standard output, then writes the text to standard error.
    virtual void OutputError(const char *errBuf);
    // "... " / "... ... " before levels '1' / '2'; the text and a newline
    // on standard error (nothing when quiet).
    virtual void OutputInfo(char level, const char *data);
    virtual void OutputBinary(const char *data, int length);
    virtual void OutputText(const char *data, int length);
    // Each variable but "func" and "specFormatted" as "name value" through
    // OutputInfo, then an empty line.
    virtual void OutputStat(StrDict *varList);

    virtual void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e);
    // The default asks no one: rsp is emptied and e gets "EOF reading
    // terminal.".  The message is shown on standard error unless noOutput.
    virtual void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, int noOutput, Error *e);
    virtual void ErrorPause(char *errBuf, Error *e);

    virtual void Edit(FileSys *f1, Error *e);
    virtual void Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e);
    virtual void Diff(FileSys *f1, FileSys *f2, FileSys *fout, int doPage, char *diffFlags,
        Error *e);
    virtual void Merge(FileSys *base, FileSys *leg1, FileSys *leg2, FileSys *result, Error *e);
    virtual int Resolve(ClientMerge *m, Error *e);
    virtual int Resolve(ClientResolveA *r, int preview, Error *e);

    virtual void Help(const char *const *help);

    // A new file object of the type; the caller owns it.
    virtual FileSys *File(FileSysType type);
    virtual ClientProgress *CreateProgress(int type);
    virtual int ProgressIndicator();

    virtual void Finished();

    virtual void SetOutputCharset(int charset);
    virtual void DisableTmpCleanup();
    virtual void SetQuiet();
    virtual int CanAutoLoginPrompt();

    // Forwarders for callers holding non-const text; the library's own
    // services call these, so an application overriding only the const
    // forms still gets the output.
    virtual int OutputError(char *errBuf)
    {
        OutputError(static_cast<const char *>(errBuf));
        return 0;
    }
    virtual int OutputInfo(char level, char *data)
    {
        OutputInfo(level, static_cast<const char *>(data));
        return 0;
    }
    virtual int OutputBinary(char *data, int length)
    {
        OutputBinary(static_cast<const char *>(data), length);
        return 0;
    }
    virtual int OutputText(char *data, int length)
    {
        OutputText(static_cast<const char *>(data), length);
        return 0;
    }
    virtual int Help(char *const *help)
    {
        Help(const_cast<const char *const *>(help));
        return 0;
    }

    // Runs the editor named by P4EDITOR, EDITOR or "vi" on a textual file.
    static void Edit(FileSys *f1, Enviro *env, Error *e);
    // Runs cmd (split at blanks) with the non-null arguments added, each as
    // one word, no shell; with a pager the child's output is piped into it.
    // Standard input is /dev/null; output goes to standard error.
    static void RunCmd(const char *command, const char *arg1, const char *arg2, const char *arg3,
        const char *arg4, const char *arg5, const char *pager, Error *e);

    StrDict *varList;
    Enviro *enviro;

protected:
    int binaryStdout;
    int quiet;
    int autoLogin;
    int outputCharset;
    StrBuf editFile;
};

// The silent callback object: prints nothing and keeps the last error it
// was handed.
class ClientUserNULL : public ClientUser {
public:
    explicit ClientUserNULL(Error *e) : return_error(e) {}

    void HandleError(Error *err) override;
    void OutputInfo(char, const char *) override {}
    void OutputError(const char *) override {}
    void OutputText(const char *, int) override {}
    void OutputTag(const char *, const char *, int) {}

    using ClientUser::OutputError;
    using ClientUser::OutputInfo;
    using ClientUser::OutputText;

private:
    Error *return_error;
};

#endif
