#include "p4/sys/runcmd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "p4/support/error.h"
#include "testsupport/tempdir.h"

namespace {

std::string S(const StrPtr& b) { return std::string(b.Text(), b.Length()); }

std::string Msg(const Error& e) {
    StrBuf b;
    e.Fmt(b);
    return S(b);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs fn in a forked child, which may close its standard streams, and
// returns the child's answer (false when it gave none).
bool InChild(const std::function<bool()>& fn) {
    int p[2];
    if (pipe(p) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        char r = fn() ? 'y' : 'n';
        ssize_t w = write(p[1], &r, 1);
        _exit(w == 1 ? 0 : 1);
    }
    close(p[1]);
    char r = 0;
    ssize_t n = read(p[0], &r, 1);
    close(p[0]);
    int st;
    waitpid(pid, &st, 0);
    return n == 1 && r == 'y';
}

// Reads from fd until the end or `want` bytes, waiting at most 10 s.
std::string ReadFd(int fd, size_t want = SIZE_MAX) {
    std::string out;
    char buf[4096];
    while (out.size() < want) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, (size_t)n);
    }
    return out;
}

TEST(RunArgs, LinesAndQuoting) {
    RunArgs a;
    a.AddArg("a");
    a.AddArg(StrRef("b c"));
    EXPECT_EQ(S(a.Text()), "a 'b c'");

    RunArgv v;
    v.AddArg("a");
    v.AddArg(StrRef("b c"));
    StrBuf t;
    EXPECT_EQ(S(v.Text(t)), "a 'b c'");

    // Data arguments that mean something to the shell are quoted; the
    // user's program setting is kept as written.
    RunArgs q;
    q.AddCmd("vi -c 'set ft=c'  -R");
    q.AddArg("it's");
    q.AddArg("");
    q.AddArg("$(x);y");
    EXPECT_EQ(S(q.Text()), "vi -c 'set ft=c'  -R 'it'\\''s' '' '$(x);y'");

    const char* argv[] = {"x", "y z"};
    q.SetArgs(2, argv);
    EXPECT_EQ(S(q.Text()), "x 'y z'");
}

TEST(RunArgs, ArgcSplitsWithDoubleQuotes) {
    RunArgs a(StrRef("prog \"two words\" say\"\"s  last"));
    char* argv[8];
    ASSERT_EQ(a.Argc(argv, 8), 4);
    EXPECT_STREQ(argv[0], "prog");
    EXPECT_STREQ(argv[1], "two words");
    EXPECT_STREQ(argv[2], "say\"s");
    EXPECT_STREQ(argv[3], "last");
    EXPECT_EQ(a.Argc(argv, 2), 2);

    // Data arguments keep their exact bytes without a shell, while the
    // line for a shell carries them quoted.
    RunArgs m;
    m.AddCmd("printf \"<%s>\"");
    m.AddArg("it's $x");
    m.AddArg("a b");
    ASSERT_EQ(m.Argc(argv, 8), 4);
    EXPECT_STREQ(argv[1], "<%s>");
    EXPECT_STREQ(argv[2], "it's $x");
    EXPECT_STREQ(argv[3], "a b");
    EXPECT_EQ(m.Argc(argv, 3), 3);

    RunCommandIo io;
    StrBuf out;
    Error e;
    EXPECT_EQ(io.Run(m, StrRef(""), out, &e), 0);
    EXPECT_EQ(S(out), "<it's $x><a b>");
    RunCommand sh;
    m.AddCmd("> /dev/null");
    EXPECT_EQ(sh.Run(m, &e), 0);

    // A line edited directly is split as a whole.
    RunArgs edited;
    edited.AddArg("one");
    edited.Text().Append(" \"two three\"");
    ASSERT_EQ(edited.Argc(argv, 8), 2);
    EXPECT_STREQ(argv[1], "two three");
}

TEST(RunArgv, ArgcAndAddCmd) {
    RunArgv v;
    v.AddCmd("diff -u");
    v.AddArg("left file");
    char* argv[8];
    ASSERT_EQ(v.Argc(argv, 8), 3);
    EXPECT_STREQ(argv[1], "-u");
    EXPECT_STREQ(argv[2], "left file");
    EXPECT_EQ(argv[3], nullptr);
    ASSERT_EQ(v.Argc(argv, 2), 1);
    EXPECT_EQ(argv[1], nullptr);
}

// No file name can run a command through the shell: each hostile name
// reaches the program as exactly its own bytes.
TEST(RunCommand, ShellReceivesDataArgumentsVerbatim) {
    testsupport::TempDir dir;
    std::string pwned = dir / "pwned";
    const std::string names[] = {
        "plain.txt", "with space", "semi;touch " + pwned, "$(touch " + pwned + ")",
        "`touch " + pwned + "`", "quote'in\"side", "back\\slash", "glob*?[a]", "~user",
        "new\nline", "-dash", "&& touch " + pwned + " ||", "|touch " + pwned,
    };
    std::string out = dir / "out";
    for (bool argv : {false, true}) {
        int rc;
        if (!argv) {
            RunArgs a;
            a.AddCmd("printf '<%s>'");
            for (const auto& n : names) a.AddArg(StrRef(n.c_str()));
            a.AddCmd(("> '" + out + "'").c_str());
            RunCommand rc1;
            Error e;
            rc = rc1.Run(a, &e);
        } else {
            // AddCmd pieces are written raw ("<%s>" would redirect), so the
            // format goes in as data.
            RunArgv b;
            b.AddCmd("printf");
            b.AddArg("<%s>");
            for (const auto& n : names) b.AddArg(StrRef(n.c_str()));
            b.AddCmd(">");
            b.AddArg(StrRef(out.c_str()));
            RunCommand rc2;
            Error e;
            rc = rc2.Run(b, &e);
        }
        EXPECT_EQ(rc, 0);
        std::string want;
        for (const auto& n : names) want += "<" + n + ">";
        EXPECT_EQ(testsupport::TempDir::Read(out), want) << "argv " << argv;
        EXPECT_FALSE(Exists(pwned));
    }
}

// Data words in the command position: "PATH=<dir>" must not become an
// assignment that makes the next data word run <dir>/pwn, and a word the
// shell reserves is a plain word.
TEST(RunCommand, DataWordsInTheCommandPositionSetNothing) {
    testsupport::TempDir dir;
    std::string pwned = dir / "pwned";
    std::string pwn = dir.Write("pwn", "#!/bin/sh\n: > '" + pwned + "'\n");
    chmod(pwn.c_str(), 0755);
    std::string assign = "PATH=" + dir.Path();
    for (bool argv : {false, true}) {
        SCOPED_TRACE(argv ? "RunArgv" : "RunArgs");
        RunCommand rc;
        Error e;
        int st;
        if (argv) {
            RunArgv b;
            b.AddArg(StrRef(assign.c_str()));
            b.AddArg("pwn");
            b.AddCmd("2>/dev/null");
            st = rc.Run(b, &e);
        } else {
            RunArgs a;
            a.AddArg(StrRef(assign.c_str()));
            a.AddArg("pwn");
            a.AddCmd("2>/dev/null");
            st = rc.Run(a, &e);
        }
        EXPECT_FALSE(Exists(pwned));
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 127) << st;  // no such command
    }

    RunArgs words;
    for (const char* w : {"if", "done", "x=y", "a=", "=b", "plain"}) words.AddArg(w);
    EXPECT_EQ(S(words.Text()), "'if' 'done' 'x=y' 'a=' '=b' plain");
}

TEST(RunCommand, RunReturnsTheShellStatus) {
    RunCommand rc;
    Error e;
    RunArgs a(StrRef("exit 3"));
    int st = rc.Run(a, &e);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 3);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(rc.WaitChild(), 0);   // no child
}

TEST(RunCommand, PipesBothWays) {
    RunCommand rc;
    RunArgv a;
    a.AddArg("tr");
    a.AddArg("a-z");
    a.AddArg("A-Z");
    int fds[2];
    Error e;
    rc.RunChild(a, 8, fds, &e);
    ASSERT_FALSE(e.Test()) << Msg(e);
    ASSERT_EQ(write(fds[1], "hello\n", 6), 6);
    close(fds[1]);
    EXPECT_EQ(ReadFd(fds[0]), "HELLO\n");
    close(fds[0]);
    EXPECT_EQ(rc.WaitChild(), 0);
}

TEST(RunCommand, SocketPairCarriesBothDirections) {
    RunCommand rc;
    RunArgs a(StrRef("head -n 1"));
    int fds[2];
    Error e;
    rc.RunChild(a, RUNOPT_SOCKETPAIR | RUNOPT_KEEP_STDERR, fds, &e);
    ASSERT_FALSE(e.Test()) << Msg(e);
    int type = 0;
    socklen_t len = sizeof type;
    EXPECT_EQ(getsockopt(fds[0], SOL_SOCKET, SO_TYPE, &type, &len), 0);
    ASSERT_EQ(write(fds[1], "ping\nrest\n", 10), 10);
    EXPECT_EQ(ReadFd(fds[0]), "ping\n");
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(rc.WaitChild(), 0);
}

TEST(RunCommand, MissingProgramReportsExecFailure) {
    RunCommand rc;
    RunArgs a(StrRef("/nonexistent/varnel-no-such-program --flag"));
    int fds[2] = {7, 7};
    Error e;
    rc.RunChild(a, 0, fds, &e);
    EXPECT_EQ(fds[0], -1);
    EXPECT_EQ(fds[1], -1);
    EXPECT_EQ(Msg(e), "Execution Failed: /nonexistent/varnel-no-such-program --flag: " +
                          std::string(strerror(ENOENT)));
    EXPECT_EQ(rc.WaitChild(), 255);

    RunArgs empty;
    Error e2;
    rc.RunChild(empty, 0, fds, &e2);
    EXPECT_TRUE(e2.Test());

    // Started with standard input and error closed, the exec error pipe
    // takes those slots; the child's standard streams must not cover it.
    EXPECT_TRUE(InChild([&] {
        close(0);
        close(2);
        RunCommand child;
        Error ce;
        int cfds[2];
        child.RunChild(a, 0, cfds, &ce);
        return ce.Test() != 0;
    }));
}

TEST(RunCommand, NoOutputAndKeepStderr) {
    testsupport::TempDir dir;
    std::string file = dir / "got";
    {
        RunCommand rc;
        RunArgv a;
        a.AddArg("sh");
        a.AddArg("-c");
        a.AddArg(StrRef(("cat > '" + file + "'").c_str()));
        int fds[2];
        Error e;
        rc.RunChild(a, RUNOPT_NO_OUTPUT, fds, &e);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(fds[0], -1);
        ASSERT_EQ(write(fds[1], "fed", 3), 3);
        close(fds[1]);
        EXPECT_EQ(rc.WaitChild(), 0);
        EXPECT_EQ(testsupport::TempDir::Read(file), "fed");
    }
    {
        RunCommand rc;
        RunArgv a;
        a.AddArg("sh");
        a.AddArg("-c");
        a.AddArg("echo out; echo err >&2");
        int fds[2];
        Error e;
        // Our own standard error goes to a file for the child to inherit.
        int saved = dup(2);
        int errFile = open(file.c_str(), O_WRONLY | O_TRUNC);
        dup2(errFile, 2);
        close(errFile);
        rc.RunChild(a, RUNOPT_KEEP_STDERR, fds, &e);
        dup2(saved, 2);
        close(saved);
        ASSERT_FALSE(e.Test());
        close(fds[1]);
        EXPECT_EQ(ReadFd(fds[0]), "out\n");
        close(fds[0]);
        EXPECT_EQ(rc.WaitChild(), 0);
        EXPECT_EQ(testsupport::TempDir::Read(file), "err\n");
    }
    {
        // Without the option the child's standard error arrives too.
        RunCommand rc;
        RunArgs a(StrRef("sh -c \"echo out; echo err >&2\""));
        int fds[2];
        Error e;
        rc.RunChild(a, 0, fds, &e);
        ASSERT_FALSE(e.Test());
        close(fds[1]);
        EXPECT_EQ(ReadFd(fds[0]), "out\nerr\n");
        close(fds[0]);
    }
}

TEST(RunCommandIo, ExitCodesSignalsAndOutput) {
    struct Case {
        const char* cmd;
        int code;
        const char* out;
    } cases[] = {
        {"sh -c \"exit 3\"", 3, "no error message"},
        {"sh -c \"printf 'bad thing\\n'; exit 4\"", 4, "bad thing"},
        {"sh -c \"printf 'fine\\n\\n'\"", 0, "fine\n"},
        {"true", 0, ""},
        // Killed by a signal: never a success.
        {"sh -c \"kill -9 $$\"", 128 + 9, "no error message"},
        {"sh -c \"echo partial; kill -TERM $$\"", 128 + 15, "partial"},
    };
    for (const Case& c : cases) {
        RunCommandIo io;
        RunArgs a{StrRef(c.cmd)};
        StrBuf out;
        Error e;
        EXPECT_EQ(io.Run(a, StrRef(""), out, &e), c.code) << c.cmd;
        EXPECT_EQ(S(out), c.out) << c.cmd;
        EXPECT_FALSE(e.Test());
    }

    RunCommandIo io;
    RunArgs missing(StrRef("varnel-no-such-program"));
    StrBuf out;
    Error e;
    EXPECT_EQ(io.Run(missing, StrRef(""), out, &e), -1);
    EXPECT_TRUE(e.Test());
}

// A large input through a child that answers while it reads: the input
// is fed while the output is drained, so neither side stalls.
TEST(RunCommandIo, LargeInputBothWays) {
    std::string data;
    for (int i = 0; data.size() < (1 << 20); ++i) data += "line " + std::to_string(i) + "\n";
    data += "end";
    RunCommandIo io;
    RunArgv a;
    a.AddArg("timeout");
    a.AddArg("20");
    a.AddArg("cat");
    StrBuf out;
    Error e;
    EXPECT_EQ(io.Run(a, StrRef(data.c_str(), (p4size_t)data.size()), out, &e), 0);
    EXPECT_EQ(out.Length(), data.size());
    EXPECT_TRUE(S(out) == data);
}

TEST(RunCommandIo, WriteToAChildThatStoppedReadingIsReported) {
    RunCommandIo io;
    RunArgs a(StrRef("true"));
    StrBuf big;
    big.Alloc(1 << 20);
    memset(big.Text(), 'x', big.Length());
    StrBuf out;
    Error e;
    // The write fails (the child never reads); the text of that failure is
    // the output, and the process survives the broken pipe.
    int code = io.Run(a, big, out, &e);
    EXPECT_EQ(code, 0);
    EXPECT_NE(S(out).find("write: command: "), std::string::npos) << S(out);
}

TEST(RunCommandIo, WriteReadAndReadError) {
    {
        RunCommandIo io;
        RunArgs a(StrRef("sort"));
        Error e;
        io.Start(a, &e);
        ASSERT_FALSE(e.Test());
        io.Write(StrRef("b\na\n"), &e);
        char buf[64];
        std::string got;
        int n;
        while ((n = io.Read(buf, sizeof buf, &e)) > 0) got.append(buf, (size_t)n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(got, "a\nb\n");
        // Both sides are closed now.
        io.Write(StrRef("late"), &e);
        EXPECT_TRUE(e.Test());
        EXPECT_EQ(io.WaitChild(), 0);
    }
    {
        // ReadError keeps the output of a failing child, and Read hands
        // it out again piece by piece.
        RunCommandIo io;
        RunArgs a(StrRef("sh -c \"echo oops; exit 1\""));
        Error e;
        io.Start(a, &e);
        StrBuf* msg = io.ReadError(&e);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(S(*msg), "oops");
        char space[3];
        EXPECT_EQ(io.Read(StrRef(space, sizeof space), &e), 2);
        EXPECT_EQ(std::string(space, 2), "oo");
    }
    {
        RunCommandIo io;
        RunArgs a(StrRef("echo fine"));
        Error e;
        io.Start(a, &e);
        EXPECT_EQ(io.ReadError(&e), nullptr);   // exit code 0
    }
}

TEST(Descriptors, LockFile) {
    testsupport::TempDir dir;
    std::string path = dir.Write("lock", "");
    int a = open(path.c_str(), O_RDWR), b = open(path.c_str(), O_RDWR);
    EXPECT_EQ(lockFile(a, 5), -1);
    EXPECT_EQ(lockFile(a, -1), -1);
    EXPECT_EQ(lockFile(a, 2), 0);
    EXPECT_EQ(lockFile(b, 4), -1);   // exclusive held elsewhere
    EXPECT_EQ(lockFile(b, 3), -1);
    EXPECT_EQ(lockFile(a, 0), 0);
    EXPECT_EQ(lockFile(b, 3), 0);
    EXPECT_EQ(lockFile(a, 3), 0);    // shared with shared
    close(a);
    close(b);
}

TEST(Descriptors, CheckFdMovesOutOfStandardSlots) {
    EXPECT_EQ(checkFd(17), 17);
    EXPECT_EQ(checkFd(-1), -1);
    EXPECT_TRUE(InChild([] {
        close(0);
        int fd = open("/etc/hostname", O_RDONLY);   // lands on 0
        int moved = checkFd(fd);
        struct stat st, null;
        fstat(0, &st);
        stat("/dev/null", &null);
        bool ok = fd == 0 && moved > 2 && st.st_rdev == null.st_rdev;
        close(1);
        checkStdio(1);
        struct stat one;
        return ok && fstat(1, &one) == 0 && one.st_rdev == null.st_rdev;
    }));
}

TEST(Pid, Ids) {
    Pid pid;
    EXPECT_EQ(pid.GetID(), (int)getpid());
    EXPECT_TRUE(pid.CheckID(pid.GetID()));
    EXPECT_FALSE(pid.CheckID(0));
    EXPECT_FALSE(pid.CheckID(-1));
    pid_t child = fork();
    if (child == 0) _exit(0);
    int st;
    waitpid(child, &st, 0);
    EXPECT_FALSE(pid.CheckID(child));
}

}  // namespace
