// Child processes: command lines as text (RunArgs) or as an argument list
// (RunArgv), run through the shell (RunCommand::Run), as a child connected
// by pipes or a socket pair (RunCommand::RunChild), or fed an input text
// with the whole output collected (RunCommandIo::Run).  Also the process-id
// helpers and the descriptor helpers of the file layer.
//
// Shell quoting: the arguments added with AddArg are data (file names and
// the like) and are quoted for the shell whenever they hold anything but
// plain characters, so no name can run a command.  AddCmd takes the user's
// own program setting, which may carry its own arguments and quoting, and
// keeps it as written.

#ifndef VARNEL_P4_SYS_RUNCMD_H
#define VARNEL_P4_SYS_RUNCMD_H

#include <vector>

#include "p4/support/strbuf.h"

class Error;
class StrArray;

// Option bits of RunCommand::RunChild.
enum RunChildOpts {
    RUNOPT_SOCKETPAIR = 0x1,   // one socket pair for both directions
    RUNOPT_RESERVED = 0x2,     // no effect
    RUNOPT_NO_OUTPUT = 0x4,    // output not captured; fds[0] is -1
    RUNOPT_KEEP_STDERR = 0x8,  // child's stderr not redirected
};

class RunArgs {
public:
    RunArgs() {}
    explicit RunArgs(const StrPtr &line) { AddRawPiece(line.Text(), line.Length()); }

    // Appends one data argument, quoted for the shell when needed.
    void AddArg(const StrPtr &arg);
    void AddArg(const char *arg);
    // Appends the user's program setting as written.
    void AddCmd(const char *cmd);
    // Empties the line, then adds each argument.
    void SetArgs(int argc, const char *const *argv);

    // Appends raw text to the line (a blank first unless the line is
    // empty), e.g. the shell's "&".
    void AddRaw(const char *text);

    // The words of the line for running it without a shell, at most
    // `max`: text given as written is split with StrOps::Words (blanks
    // separate, double quotes group), each data argument is one word with
    // its exact bytes.  The words live in this object.
    int Argc(char **argv, int max);

    StrBuf &Text() { return buf; }
    const StrBuf &Text() const { return buf; }

private:
    // One stretch of the line: raw text, or one data argument.
    struct Piece {
        bool data;
        StrBuf text;
    };
    void AddRawPiece(const char *text, p4size_t len);

    StrBuf buf;
    StrBuf argbuf;
    std::vector<Piece> pieces;
    StrBuf built;  // the line as the pieces made it (to notice edits)
};

class RunArgv {
public:
    RunArgv();
    ~RunArgv();

    RunArgv(const RunArgv &) = delete;
    RunArgv &operator=(const RunArgv &) = delete;

    // One data argument, unchanged (quoted for the shell only by Text()).
    void AddArg(const StrPtr &arg);
    void AddArg(const char *arg);
    // The user's program setting: split at every blank; its pieces are
    // written as they are by Text().
    void AddCmd(const char *cmd);
    // Appends each argument (the list is not emptied first).
    void SetArgs(int argc, const char *const *argv);

    // Fills argv with at most max - 1 arguments and a null entry; returns
    // the count.  The pointers stay valid while the list is unchanged.
    int Argc(char **argv, int max);
    int Count() const;

    // The line for the shell: the arguments joined by blanks, data
    // arguments quoted for the shell when needed.  Returns `out`.
    StrBuf &Text(StrBuf &out);

private:
    void Add(const StrPtr &arg, bool raw);

    StrArray *args;
    std::vector<char> raw;  // per argument: 1 when written as is by Text()
};

class RunCommand {
public:
    RunCommand() : pid(0) {}
    virtual ~RunCommand();

    RunCommand(const RunCommand &) = delete;
    RunCommand &operator=(const RunCommand &) = delete;

    // Runs the line through the shell and returns the shell's raw wait
    // status; nothing is set in the error.
    int Run(RunArgs &cmd, Error *e);
    int Run(RunArgv &cmd, Error *e);
    // The same in the background ("&" appended).
    int RunInWindow(RunArgs &cmd, Error *e);
    int RunInWindow(RunArgv &cmd, Error *e);

    // Starts the command as a child.  On return fds[0] reads what the
    // child writes and fds[1] writes to the child (both -1 on error).
    void RunChild(RunArgs &cmd, int opts, int fds[2], Error *e);
    void RunChild(RunArgv &cmd, int opts, int fds[2], Error *e);

    // Waits for the child and forgets it.  0 without a child, -1 when the
    // wait fails, else the child's exit code; a child ended by a signal
    // gives 128 plus the signal number (never 0).
    int WaitChild();
    bool PollChild(unsigned long) { return false; }

    int Pid() const { return pid; }

protected:
    void DoRunChild(char *argv[], const StrPtr &cmdText, int opts, int fds[2], Error *e);

    int pid;
};

class RunCommandIo : public RunCommand {
public:
    RunCommandIo();
    ~RunCommandIo() override;

    // Starts the child, writes `in` to it and collects its whole output in
    // `out` (trailing newline removed).  Returns the child's exit code, or
    // -1 when it could not be started or its output could not be read.
    int Run(RunArgs &cmd, const StrPtr &in, StrBuf &out, Error *e);
    int Run(RunArgv &cmd, const StrPtr &in, StrBuf &out, Error *e);

    // Starts the child for an exchange through Write and Read.
    void Start(RunArgs &cmd, Error *e) { RunChild(cmd, RUNOPT_RESERVED, fds, e); }
    void Start(RunArgv &cmd, Error *e) { RunChild(cmd, RUNOPT_RESERVED, fds, e); }

    // Writes the whole text to the child (completing short writes).
    void Write(const StrPtr &in, Error *e);
    // Closes the child's input first; then one read of up to len bytes:
    // 0 at the end of the output, -1 on error.
    int Read(char *buf, int len, Error *e);
    // Hands out what ReadError kept first, then reads as above.
    int Read(const StrPtr &space, Error *e);
    // Reads the child's whole output; null when it is 4096 bytes or more,
    // a read fails or the child exits with 0, else the output without its
    // trailing newline.
    StrBuf *ReadError(Error *e);

private:
    int ProcessRunResults(const StrPtr &in, StrBuf &out, Error *e);
    void CloseFd(int which);

    int fds[2];
    StrBuf errBuf;
};

class Pid {
public:
    int GetID();
    int GetProcID();
    // True when a process of that id exists.
    int CheckID(int id);
};

// Advisory whole-file lock (flock): 0 unlock, 1 shared, 2 exclusive,
// 3 shared without waiting, 4 exclusive without waiting; else -1.
int lockFile(int fd, int how);
// Returns a descriptor above 2: a descriptor in a standard slot is moved
// up and the slot pointed at /dev/null.
int checkFd(int fd);
// Makes sure standard descriptor fd (any other value: all three) is open.
void checkStdio(int fd = -1);
// Writes all n bytes to fd, completing short writes, retrying after
// interrupts and waiting on a non-blocking descriptor; a broken pipe is an
// error (EPIPE), not a signal.  False with errno set on failure.
bool WriteAll(int fd, const char *p, size_t n);

#endif
