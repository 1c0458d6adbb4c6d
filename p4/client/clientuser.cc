/*
 * Gives the client's default user-interface callbacks for a process whose standard output carries
 * the host protocol. Messages, text and help all go to standard error, and every request for input
 * answers at once with end-of-file. Editor, diff, merge and pager programs are named by settings
 * (the P4-prefixed name first, then the plain one) and run through RunCmd as children with
 * standard input from /dev/null and output on standard error. Edit records a spec file's name in
 * editFile, and Message or ErrorPause later keeps or removes that file.
 */
#include "p4/client/clientuser.h"
#include "p4/client/clientmerge.h"
#include "p4/client/clientresolvea.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgserver.h"
#include "p4/support/error.h"
#include "p4/support/strdict.h"
#include "p4/sys/enviro.h"
#include "p4/sys/filesys.h"
#include "p4/sys/signaler.h"

namespace {

// A setting through the command's settings store, or a fresh one when the
// callback object has not been given one.
struct Settings {
    // own is made only when no store is given, and env then points at it. The member order matters
    // here: own is initialized first because env's initializer reads it. Copying is deleted
    // because both copies would delete own.
    explicit Settings(Enviro *env) : own(env ? nullptr : new Enviro), env(env ? env : own) {}
    ~Settings() { delete own; }
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;
    const char *Get(const char *name) { return env->Get(name); }
    // The fallback is read only when the first name is unset, e.g. P4EDITOR unset with EDITOR=nano
    // gives "nano".
    const char *Get(const char *name, const char *fallback)
    {
        const char *v = env->Get(name);
        return v ? v : env->Get(fallback);
    }
    Enviro *own;
    Enviro *env;
};

}  // namespace

ClientUser::~ClientUser() {}

void ClientUser::InputData(StrBuf *buf, Error *e)
{
    // Standard input carries the host protocol: there is no one to ask.
    buf->Clear();
    e->Set(MsgClient::Eof);
}

// Every error reaches OutputError as one formatted block, so overriding OutputError redirects them
// all.
void ClientUser::HandleError(Error *err)
{
    StrBuf buf;
    err->Fmt(buf, Error::EF_NEWLINE);
    OutputError(buf.Text());
}

void ClientUser::Message(Error *err)
{
    // keep decides the fate of an edited spec file: an info message keeps it only for
    // SpecNotCorrect, and an error keeps it unless it is ErrorInSpec.
    int keep;
    if (err->GetSeverity() == E_INFO) {
        StrBuf buf;
        err->Fmt(buf, 0);
        // The level digit is the low three bits of the generic code, e.g. generic 9 gives '1',
        // which OutputInfo indents once.
        char level = static_cast<char>('0' + (err->GetGeneric() & 7));
        OutputInfo(level, buf.Text());
        keep = err->CheckId(MsgServer::SpecNotCorrect);
    } else {
        HandleError(err);
        keep = !err->CheckId(MsgServer::ErrorInSpec);
    }

    // Only a file left by Edit is kept or removed. editFile is cleared afterwards, so this is done
    // once per edit.
    if (!editFile.Length()) return;
    if (keep) {
        Error kept;
        kept.Set(MsgClient::FileKept) << editFile;
        HandleError(&kept);
    } else {
        FileSys *f = File(FST_UNICODE);
        f->Set(editFile);
        f->Unlink();
        delete f;
    }
    editFile.Clear();
}

void ClientUser::OutputError(const char *errBuf)
{
    // Standard output is flushed first so anything already written there appears before the error
    // when both reach one terminal.
    fflush(stdout);
    fputs(errBuf, stderr);
    fflush(stderr);
}

void ClientUser::OutputInfo(char level, const char *data)
{
    // quiet silences info lines only; errors and text still print.
    if (quiet) return;
    if (level == '1')
        fputs("... ", stderr);
    else if (level == '2')
        fputs("... ... ", stderr);
    fputs(data, stderr);
    fputc('\n', stderr);
    fflush(stderr);
}

void ClientUser::OutputBinary(const char *data, int length)
{
    // Text and binary data go to standard error, not standard output.
    if (length > 0) fwrite(data, 1, static_cast<size_t>(length), stderr);
    fflush(stderr);
}

void ClientUser::OutputText(const char *data, int length) { OutputBinary(data, length); }

void ClientUser::OutputStat(StrDict *vars)
{
    StrRef var, val;
    // Each variable except func and specFormatted becomes "name value". Names starting with
    // "other" are indented two levels, the rest one, and a final empty level-0 line separates
    // records.
    for (int i = 0; vars->GetVar(i, var, val); ++i) {
        if (var == "func" || var == "specFormatted") continue;
        StrBuf line;
        line << var << " " << val;
        OutputInfo(strncmp(var.Text(), "other", 5) ? '1' : '2', line.Text());
    }
    OutputInfo('0', static_cast<const char *>(""));
}

void ClientUser::Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e)
{
    Prompt(msg, rsp, noEcho, 0, e);
}

// noEcho is ignored. The message is shown unless noOutput is set, and the response is always
// empty.
void ClientUser::Prompt(const StrPtr &msg, StrBuf &rsp, int, int noOutput, Error *e)
{
    // No one to ask on this process's standard input: answer "no answer"
    // at once so the caller fails instead of hanging.
    if (!noOutput) {
        fputs(msg.Text(), stderr);
        fputc('\n', stderr);
        fflush(stderr);
    }
    rsp.Clear();
    e->Set(MsgClient::Eof);
}

void ClientUser::ErrorPause(char *errBuf, Error *e)
{
    OutputError(errBuf);
    StrBuf rsp;
    // The pause always ends without an answer. Any edited file is then removed rather than kept.
    Prompt(StrRef("Hit return to continue..."), rsp, 0, e);
    if (editFile.Length()) {
        FileSys *f = File(FST_UNICODE);
        f->Set(editFile);
        f->Unlink();
        delete f;
        editFile.Clear();
    }
}

void ClientUser::Edit(FileSys *f1, Error *e)
{
    // Only after the editor runs without error is the file recorded for Message to keep or remove.
    // Clearing delete-on-close keeps it on disk after its object is deleted.
    Edit(f1, enviro, e);
    if (e->Test()) return;
    editFile.Set(f1->Name());
    f1->ClearDeleteOnClose();
}

void ClientUser::Edit(FileSys *f1, Enviro *env, Error *e)
{
    // Only textual files may be edited; others fail with CantEdit.
    if (!f1->IsTextual()) {
        e->Set(MsgClient::CantEdit) << f1->Name();
        return;
    }
    Settings set(env);
    // P4EDITOR, then EDITOR, then "vi".
    const char *editor = set.Get("P4EDITOR", "EDITOR");
    if (!editor) editor = "vi";
    RunCmd(editor, f1->Name(), nullptr, nullptr, nullptr, nullptr, nullptr, e);
}

void ClientUser::Diff(FileSys *f1, FileSys *f2, int doPage, char *df, Error *e)
{
    Diff(f1, f2, nullptr, doPage, df, e);
}

void ClientUser::Diff(FileSys *f1, FileSys *f2, FileSys *fout, int doPage, char *df, Error *e)
{
    Settings set(enviro);
    const char *diff = set.Get("P4DIFF", "DIFF");
    // P4DIFFUNICODE is consulted only for a unicode f1, and a pager only when paging was asked
    // for.
    const char *udiff = f1->IsUnicode() ? set.Get("P4DIFFUNICODE") : nullptr;
    const char *pager = doPage ? set.Get("P4PAGER", "PAGER") : nullptr;

    // The external program is used only when both files are textual and a diff program is set.
    // Otherwise the files are compared whole below.
    if (f1->IsTextual() && f2->IsTextual() && (diff || udiff)) {
        StrBuf flags;
        // A flag string such as "u" becomes "-u" and is placed before all other arguments.
        if (df && *df) flags << "-" << df;
        const char *a1 = flags.Length() ? flags.Text() : nullptr;
        if (udiff) {
            StrNum cs(f1->GetContentCharSetPriv());
            // The unicode diff is run as "udiff cs f1 f2", or "udiff -u cs f1 f2" with flags,
            // where cs is f1's content charset number.
            RunCmd(udiff, a1 ? a1 : cs.Text(), a1 ? cs.Text() : f1->Name(),
                a1 ? f1->Name() : f2->Name(), a1 ? f2->Name() : nullptr, nullptr, pager, e);
        } else {
            RunCmd(diff, a1 ? a1 : f1->Name(), a1 ? f1->Name() : f2->Name(),
                a1 ? f2->Name() : nullptr, nullptr, nullptr, pager, e);
        }
        return;
    }

    // Without an external program the files are compared whole; the
    // line-by-line engine joins here when the diff library is built.
    if (!f1->Compare(f2, e) || e->Test()) return;
    static const char differ[] = "(... files differ ...)\n";
    // With fout, the file is opened for writing, so its old contents are replaced by the one line;
    // without it, the line goes to standard error.
    if (fout) {
        fout->Open(FOM_WRITE, e);
        if (!e->Test()) fout->Write(differ, sizeof(differ) - 1, e);
        fout->Close(e);
    } else {
        OutputText(differ, static_cast<int>(sizeof(differ) - 1));
    }
}

void ClientUser::Merge(FileSys *base, FileSys *leg1, FileSys *leg2, FileSys *result, Error *e)
{
    Settings set(enviro);
    const char *umerge = set.Get("P4MERGEUNICODE");
    // The unicode merger is used only for a unicode result with a nonzero charset, which it
    // receives ahead of the four file names.
    if (umerge && result->IsUnicode() && result->GetContentCharSetPriv()) {
        StrNum cs(result->GetContentCharSetPriv());
        RunCmd(umerge, cs.Text(), base->Name(), leg1->Name(), leg2->Name(), result->Name(), nullptr,
            e);
        return;
    }
    // P4MERGE, then MERGE; with neither set, the call fails with NoMerger and no default merger is
    // run.
    const char *merge = set.Get("P4MERGE", "MERGE");
    if (!merge) {
        e->Set(MsgClient::NoMerger);
        return;
    }
    RunCmd(merge, base->Name(), leg1->Name(), leg2->Name(), result->Name(), nullptr, nullptr, e);
}

int ClientUser::Resolve(ClientMerge *m, Error *e) { return m->Resolve(e); }

int ClientUser::Resolve(ClientResolveA *r, int preview, Error *e) { return r->Resolve(preview, e); }

void ClientUser::Help(const char *const *help)
{
    // help is an array of lines ending in a null pointer.
    for (; *help; ++help) {
        fputs(*help, stderr);
        fputc('\n', stderr);
    }
    fflush(stderr);
}

FileSys *ClientUser::File(FileSysType type) { return FileSys::Create(type); }

ClientProgress *ClientUser::CreateProgress(int) { return nullptr; }

int ClientUser::ProgressIndicator() { return 0; }

void ClientUser::Finished() {}

void ClientUser::SetOutputCharset(int charset) { outputCharset = charset; }

void ClientUser::DisableTmpCleanup() { signaler.Disable(); }

void ClientUser::SetQuiet() { quiet = 1; }

int ClientUser::CanAutoLoginPrompt()
{
    // Nonzero only when enabled, not quiet, and all of standard input, output and error are
    // terminals.
    return autoLogin && !quiet && isatty(0) && isatty(1) && isatty(2);
}

namespace {

// Splits a command setting at blanks into words.
void SplitWords(const char *text, std::vector<StrBuf> &words)
{
    // Words split at spaces only, with no quoting: "vim -f" gives "vim" and "-f", and a tab stays
    // inside a word.
    const char *p = text;
    while (*p) {
        while (*p == ' ') ++p;
        const char *q = p;
        while (*q && *q != ' ') ++q;
        if (q > p) {
            words.emplace_back();
            words.back().Set(p, static_cast<p4size_t>(q - p));
        }
        p = q;
    }
}

// Forks a child running words; its standard input is `in`, its standard
// output `out`, its standard error this process's.  Returns the pid or -1.
pid_t Spawn(std::vector<StrBuf> &words, int in, int out)
{
    // Nothing is run for an empty command; the -1 makes WaitFor return at once.
    if (words.empty()) return -1;
    std::vector<char *> argv;
    for (StrBuf &w : words) argv.push_back(w.Text());
    argv.push_back(nullptr);

    pid_t pid = fork();
    // The parent returns the child's pid, or -1 when fork fails; only the child goes on.
    if (pid != 0) return pid;
    dup2(in, 0);
    dup2(out, 1);
    execvp(argv[0], argv.data());
    // An exec failure ends the child with status 127, and _exit skips flushing buffers the child
    // inherited from the parent.
    _exit(127);
}

void WaitFor(pid_t pid)
{
    if (pid <= 0) return;
    int status;
    // Waiting resumes after a signal interrupts it; the exit status is not used.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void ClientUser::RunCmd(const char *command, const char *arg1, const char *arg2, const char *arg3,
    const char *arg4, const char *arg5, const char *pager, Error *)
{
    // Both streams are flushed before forking, so output already written appears before the
    // children's.
    fflush(stdout);
    fflush(stderr);
    // Signal handling is blocked while children run and restored by Catch at the end.
    signaler.Block();

    std::vector<StrBuf> words;
    SplitWords(command, words);
    // Null arguments are skipped, so trailing nullptr slots add nothing: a diff with two names
    // runs as "diff f1 f2".
    for (const char *a : { arg1, arg2, arg3, arg4, arg5 }) {
        if (a) {
            words.emplace_back();
            words.back().Set(a);
        }
    }

    // Standard output belongs to the host protocol: children read nothing
    // from it and write their output where ours would go for a person.
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull >= 0) {
        if (pager) {
            std::vector<StrBuf> pwords;
            SplitWords(pager, pwords);
            int fds[2];
            // The command's output goes into the pipe and the pager reads it, writing to standard
            // error. The parent closes both ends, and the pipe's close-on-exec keeps the originals
            // out of both programs, so the pager sees end-of-file when the command exits.
            if (pipe2(fds, O_CLOEXEC) == 0) {
                pid_t child = Spawn(words, devnull, fds[1]);
                close(fds[1]);
                pid_t pg = Spawn(pwords, fds[0], 2);
                close(fds[0]);
                // The command is waited for first, then the pager.
                WaitFor(child);
                WaitFor(pg);
            }
        } else {
            WaitFor(Spawn(words, devnull, 2));
        }
        close(devnull);
    }

    signaler.Catch();
}

void ClientUserNULL::HandleError(Error *err)
{
    // With no return_error target the error is dropped; otherwise it is copied there and Snap is
    // called on the copy.
    if (!return_error) return;
    *return_error = *err;
    return_error->Snap();
}
