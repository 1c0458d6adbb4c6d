// Host facts checked against the system's own tools: hostname, id -un and
// /bin/pwd -P.

#include <limits.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "env_util.h"
#include "p4/sys/enviro.h"
#include "p4/sys/hostenv.h"
#include "testsupport/tempdir.h"

using envtest::ExplicitEnv;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

// Shell output ends with a newline, and possibly a CR; stripping them lets it be compared with
// what HostEnv returns.
std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Runs the body in a directory and returns to where it was.
class InDir {
  public:
    // The old directory is recorded before the chdir; if getcwd fails, old stays empty and the
    // destructor does not try to go back.
    explicit InDir(const std::string& dir)
    {
        char buf[PATH_MAX];
        if (getcwd(buf, sizeof(buf)))
            old = buf;
        ok = chdir(dir.c_str()) == 0;
    }
    ~InDir()
    {
        // A destructor cannot use ASSERT, so failing to return is recorded with ADD_FAILURE and
        // the test goes on.
        if (!old.empty() && chdir(old.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << old;
    }
    // True only if the chdir succeeded; each caller asserts it before relying on the directory.
    bool ok;

  private:
    std::string old;
};

}  // namespace

// GetHost must match hostname; GetUser must match id -un while USER is unset and return USER once
// it is set; GetUid must match id -u.
TEST(HostEnv, HostAndUserAgreeWithTheSystem)
{
    HostEnv h;
    StrBuf host;
    ASSERT_EQ(1, h.GetHost(host));
    EXPECT_EQ(Trim(Shell("hostname")), host.Text());

    ExplicitEnv env;  // USER unset
    StrBuf user;
    ASSERT_EQ(1, h.GetUser(user));
    EXPECT_EQ(Trim(Shell("id -un")), user.Text());

    setenv("USER", "someone", 1);
    user.Clear();
    h.GetUser(user);
    EXPECT_STREQ("someone", user.Text());

    int uid = -1;
    EXPECT_EQ(1, h.GetUid(uid));
    EXPECT_EQ(std::to_string(uid), Trim(Shell("id -u")));
}

// A host name that fills the 64 bytes of the old buffer still comes back
// whole and terminated.  Needs a host name of our own (a UTS namespace).
TEST(HostEnv, LongHostNameIsTerminated)
{
    // The child does the namespace work so the test process keeps its host name; exit code 3 means
    // no UTS namespace (the test is skipped), 0 a pass and 1 a failure, and _exit skips the
    // child's atexit handlers.
    pid_t pid = fork();
    if (pid == 0) {
        std::string name(64, 'h');
        if (unshare(CLONE_NEWUTS) != 0 || sethostname(name.data(), name.size()) != 0)
            _exit(3);
        StrBuf host;
        // A 64-byte answer must have a terminator at index 64 and match the hostname tool.
        int ok = HostEnv().GetHost(host) && host.Length() == 64 && host.Text()[64] == 0 &&
                 std::string(host.Text()) == name &&
                 Trim(Shell("hostname")) == name;
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    // WaitChild gives up after the timeout, so a hung child fails the test rather than blocking
    // it.
    ASSERT_TRUE(testsupport::WaitChild(pid, testsupport::kFailureWaitMs, &status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no UTS namespace here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// GetCwd is expected to return PWD only when it names the directory the process is really in, even
// through a link; a stale, missing or relative PWD gives way to the physical path.
TEST(HostEnv, WorkingDirectoryFollowsTheProcess)
{
    TempDir d;
    // pwd -P resolves any link in the temporary directory's path, so the expected values compare
    // equal to the physical path the process reports.
    std::string real = Trim(Shell("cd '" + d.Path() + "' && /bin/pwd -P"));
    mkdir((real + "/a").c_str(), 0755);
    mkdir((real + "/b").c_str(), 0755);
    symlink((real + "/a").c_str(), (real + "/link").c_str());
    HostEnv h;

    struct {
        const char* what;
        std::string dir;  // where the process is
        std::string pwd;  // what PWD says ("" unset)
        std::string want;
    } cases[] = {
        { "PWD names it through a link", real + "/a", real + "/link", real + "/link" },
        { "stale PWD after a chdir", real + "/b", real + "/a", real + "/b" },
        { "PWD gone", real + "/b", real + "/nonesuch", real + "/b" },
        { "no PWD", real + "/a", "", real + "/a" },
        { "relative PWD", real + "/a", "a", real + "/a" },
    };
    for (auto& c : cases) {
        // Each case enters its own directory, and the InDir destructor returns at the end of the
        // iteration.
        InDir in(c.dir);
        ASSERT_TRUE(in.ok);
        ExplicitEnv env;
        if (!c.pwd.empty())
            setenv("PWD", c.pwd.c_str(), 1);
        StrBuf cwd;
        EXPECT_EQ(1, h.GetCwd(cwd)) << c.what;
        EXPECT_EQ(c.want, cwd.Text()) << c.what;
        // This checks that the process really stood in c.dir, so a wrong answer cannot come from a
        // failed chdir.
        EXPECT_EQ(Trim(Shell("/bin/pwd -P")), std::string(c.dir)) << c.what;
    }
}

TEST(HostEnv, DeepWorkingDirectoryIsAnsweredInFull)
{
    TempDir d;
    std::string dir = Trim(Shell("cd '" + d.Path() + "' && /bin/pwd -P"));
    // Each step adds 101 characters, so the path grows past 1500 characters over about fifteen
    // nested directories.
    while (dir.size() < 1500) {
        dir += "/" + std::string(100, 'd');
        ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    }
    InDir in(dir);
    ASSERT_TRUE(in.ok);
    ExplicitEnv env;
    StrBuf cwd;
    ASSERT_EQ(1, HostEnv().GetCwd(cwd));
    EXPECT_EQ(Trim(Shell("/bin/pwd -P")), cwd.Text());
    EXPECT_EQ(dir, cwd.Text());
}

TEST(HostEnv, RemovedWorkingDirectoryIsAFailure)
{
    TempDir d;
    std::string gone = d / "gone";
    mkdir(gone.c_str(), 0755);
    InDir in(gone);
    ASSERT_TRUE(in.ok);
    // The directory is removed while the process is inside it and PWD still names it; GetCwd must
    // then return 0 and leave the buffer empty.
    rmdir(gone.c_str());
    ExplicitEnv env({ { "PWD", gone } });
    StrBuf cwd;
    EXPECT_EQ(0, HostEnv().GetCwd(cwd));
    EXPECT_EQ(0u, cwd.Length());
}

// A ticket or trust file comes from its own variable, otherwise from HOME plus a dot-file name,
// with no doubled slash when HOME ends in '/'; without either the answer is empty and the return
// value is 0.
TEST(HostEnv, FilePathsFromSettingsOrHome)
{
    struct {
        std::vector<std::pair<std::string, std::string>> vars;
        const char* tickets;
        const char* trust;
    } cases[] = {
        { { { "HOME", "/home/u/" } }, "/home/u/.p4tickets", "/home/u/.p4trust" },
        { { { "HOME", "/home/u" }, { "P4TICKETS", "/tmp/t" } }, "/tmp/t", "/home/u/.p4trust" },
        { { { "P4TRUST", "/x/trust" } }, "", "/x/trust" },
        { {}, "", "" },
    };
    for (auto& c : cases) {
        ExplicitEnv env(c.vars);
        HostEnv h;
        StrBuf tickets, trust;
        int a = h.GetTicketFile(tickets);
        int b = h.GetTrustFile(trust);
        EXPECT_EQ(c.tickets, std::string(tickets.Text()));
        EXPECT_EQ(c.trust, std::string(trust.Text()));
        // A non-empty expected path means the call must return 1.
        EXPECT_EQ(*c.tickets != 0, a);
        EXPECT_EQ(*c.trust != 0, b);
    }

    // The caller's store is used when given: a value from its enviro file.
    TempDir d;
    // With the caller's Enviro, the value is read from the file named by P4ENVIRO rather than from
    // the process environment.
    std::string envFile = d.Write("enviro", "P4TICKETS=/from/enviro\n");
    ExplicitEnv env({ { "P4ENVIRO", envFile } });
    Enviro e;
    StrBuf tickets;
    EXPECT_EQ(1, HostEnv().GetTicketFile(tickets, &e));
    EXPECT_STREQ("/from/enviro", tickets.Text());
}
