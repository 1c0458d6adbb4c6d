// The settings store against real files in a temporary home: precedence
// of the sources, the config walk, "$home"/"$configdir", the tunables, and
// rewriting the enviro file.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "env_util.h"
#include "file_util.h"
#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/strarray.h"
#include "p4/support/tunable.h"
#include "p4/sys/enviro.h"
#include "testsupport/fifo.h"
#include "testsupport/tempdir.h"

using envtest::ExplicitEnv;
using filetest::Fmt;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

std::string Str(const char* s)
{
    return s ? s : "(null)";
}

// Whether any message of the error is `id`.
bool Has(const Error& e, const ErrorId& id)
{
    for (int i = 0; i < e.GetErrorCount(); ++i)
        if (e.GetId(i)->UniqueCode() == id.UniqueCode())
            return true;
    return false;
}

// A home with an enviro file, and a config name no other file can have.
struct Home {
    TempDir dir;
    std::string home = dir / "home";
    std::string enviroFile = home + "/.p4enviro";
    std::string config = ".cfg-" + std::to_string(getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();

    Home() { mkdir(home.c_str(), 0755); }
    void Enviro(const std::string& text) { WriteFile(enviroFile, text); }
    static void WriteFile(const std::string& path, const std::string& text)
    {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::string Mkdirs(const std::string& rel)
    {
        Shell("mkdir -p '" + dir / rel + "'");
        return dir / rel;
    }
};

}  // namespace

// Which source wins, for one setting present in some of them.
TEST(Enviro, PrecedenceOfUpdateConfigEnvironmentAndEnviroFile)
{
    struct Case {
        const char* what;
        bool update, config, env, enviroFile;
        const char* envValue;
        const char* want;
        Enviro::ItemType type;
    } cases[] = {
        { "nothing", false, false, false, false, "", "(null)", Enviro::UNSET },
        { "enviro file", false, false, false, true, "", "fromenviro:1", Enviro::ENVIRO },
        { "environment over enviro file", false, false, true, true, "fromenv:1", "fromenv:1",
          Enviro::ENV },
        { "empty environment hides the file", false, false, true, true, "", "(null)", Enviro::ENV },
        { "config over environment", false, true, true, true, "fromenv:1", "fromconfig:1",
          Enviro::CONFIG },
        { "update over everything", true, true, true, true, "fromenv:1", "updated:1",
          Enviro::UPDATE },
    };
    for (auto& c : cases) {
        Home h;
        std::string proj = h.Mkdirs("proj");
        if (c.enviroFile)
            h.Enviro("P4PORT=fromenviro:1\n");
        if (c.config)
            Home::WriteFile(proj + "/" + h.config, "P4PORT=fromconfig:1\n");
        std::vector<std::pair<std::string, std::string>> vars = { { "HOME", h.home },
                                                                  { "P4CONFIG", h.config } };
        if (c.env)
            vars.push_back({ "P4PORT", c.envValue });
        ExplicitEnv env(vars);

        Enviro e;
        e.Config(StrRef(proj.c_str()));
        if (c.update)
            e.Update("P4PORT", "updated:1");
        EXPECT_EQ(c.want, Str(e.Get("P4PORT"))) << c.what;
        EXPECT_EQ(c.type, e.GetType("P4PORT")) << c.what;
    }
}

TEST(Enviro, ConfigWalkFindsFilesAtSeveralLevels)
{
    Home h;
    std::string top = h.Mkdirs("w");
    std::string mid = h.Mkdirs("w/proj");
    std::string low = h.Mkdirs("w/proj/sub");
    Home::WriteFile(top + "/" + h.config, "P4CLIENT=top\nP4USER=topuser\n");
    Home::WriteFile(low + "/" + h.config, "P4CLIENT=low\r\nP4HOST=$configdir-host  \n");
    ExplicitEnv env({ { "HOME", h.home }, { "P4CONFIG", h.config } });

    Enviro e;
    e.Config(StrRef(low.c_str()));
    EXPECT_EQ("low", Str(e.Get("P4CLIENT")));       // the nearer file wins
    EXPECT_EQ("topuser", Str(e.Get("P4USER")));     // the farther one still counts
    EXPECT_EQ(low + "-host", Str(e.Get("P4HOST")));  // its own directory, blanks cut
    EXPECT_EQ(top + "/" + h.config, e.GetConfig().Text());
    ASSERT_EQ(2, e.GetConfigs()->Count());
    EXPECT_EQ(low + "/" + h.config, e.GetConfigs()->Get(0)->Text());

    StrBuf f;
    e.Format("P4CLIENT", &f);
    EXPECT_EQ("P4CLIENT=low (config '" + low + "/" + h.config + "')", f.Text());

    // From the middle only the top file is seen; a walk starts afresh.
    e.Config(StrRef(mid.c_str()));
    EXPECT_EQ("top", Str(e.Get("P4CLIENT")));
    EXPECT_EQ(1, e.GetConfigs()->Count());
    EXPECT_EQ("(null)", Str(e.Get("P4HOST")));
}

TEST(Enviro, AbsoluteConfigNameIsReadAtEveryLevel)
{
    Home h;
    std::string low = h.Mkdirs("a/b");
    std::string cfg = h.dir / "abs.cfg";
    Home::WriteFile(cfg, "P4CLIENT=abs\n");
    ExplicitEnv env({ { "HOME", h.home }, { "P4CONFIG", cfg } });

    Enviro e;
    e.Config(StrRef(low.c_str()));
    EXPECT_EQ("abs", Str(e.Get("P4CLIENT")));
    int levels = 1;  // the root
    for (char c : low)
        levels += c == '/';
    EXPECT_EQ(levels, e.GetConfigs()->Count());
}

TEST(Enviro, HomeAndConfigDirExpansion)
{
    Home h;
    ExplicitEnv env({ { "HOME", h.home + "/" } });
    h.Enviro("P4TICKETS=$home/t\nP4JOURNAL=$configdir/j\n");

    Enviro e;
    EXPECT_EQ(h.home + "/t", Str(e.Get("P4TICKETS")));
    // Read before any walk: no config file, nothing to expand with.
    EXPECT_EQ("$configdir/j", Str(e.Get("P4JOURNAL")));

    // GetConfig's "noconfig" has no directory: a value read afterwards
    // must not become "/j" at the root.
    EXPECT_STREQ("noconfig", e.GetConfig().Text());
    e.Reload();
    EXPECT_EQ("$configdir/j", Str(e.Get("P4JOURNAL")));
    e.SetEnviroFile(h.enviroFile.c_str());
    EXPECT_EQ("$configdir/j", Str(e.Get("P4JOURNAL")));
}

TEST(Enviro, FileLinesSetTunablesToo)
{
    Home h;
    ExplicitEnv env({ { "HOME", h.home } });
    h.Enviro("net.maxwait=30\nno equals sign here\n#P4PORT=comment:1\n");
    Enviro e;
    EXPECT_EQ("(null)", Str(e.Get("P4PORT")));
    EXPECT_EQ(30, p4tunable.Get(P4TUNE_NET_MAXWAIT));
    EXPECT_EQ("30", Str(e.Get("net.maxwait")));
    EXPECT_EQ("comment:1", Str(e.Get("#P4PORT")));  // stored, never looked up
    p4tunable.Unset("net.maxwait");
}

TEST(Enviro, EnviroFileSwitchAndNone)
{
    Home h;
    h.Enviro("P4PORT=one:1\n");
    std::string other = h.dir / "other";
    Home::WriteFile(other, "P4PORT=two:2\n");
    {
        ExplicitEnv env({ { "HOME", h.home } });
        Enviro e;
        EXPECT_EQ("one:1", Str(e.Get("P4PORT")));
        e.SetEnviroFile(other.c_str());
        EXPECT_EQ("two:2", Str(e.Get("P4PORT")));
        EXPECT_EQ(other, e.GetEnviroFile()->Text());
        e.SetEnviroFile(nullptr);
        EXPECT_EQ("one:1", Str(e.Get("P4PORT")));
        EXPECT_EQ(h.enviroFile, e.GetEnviroFile()->Text());
    }
    {
        ExplicitEnv env({ { "HOME", h.home }, { "P4ENVIRO", other } });
        Enviro e;
        EXPECT_EQ("two:2", Str(e.Get("P4PORT")));
    }
    {
        ExplicitEnv env;  // neither P4ENVIRO nor HOME
        Enviro e;
        EXPECT_EQ(nullptr, e.GetEnviroFile());
        Error err;
        e.Set("P4PORT", "x:1", &err);
        EXPECT_TRUE(Has(err, MsgSupp::NoUnixReg));
    }
}

TEST(Enviro, SetRewritesTheFirstMatchingLineOnly)
{
    Home h;
    ExplicitEnv env({ { "HOME", h.home } });
    h.Enviro("# mine\r\nP4CLIENT=ws1   \nP4PORT=p:1\nP4CLIENT=other\n");

    Enviro e;
    EXPECT_EQ("ws1", Str(e.Get("P4CLIENT")));
    Error err;
    e.Set("P4CLIENT", "ws2", &err);
    EXPECT_FALSE(err.GetSeverity()) << Fmt(err);
    EXPECT_EQ("# mine\nP4CLIENT=ws2\nP4PORT=p:1\nP4CLIENT=other\n", TempDir::Read(h.enviroFile));
    EXPECT_EQ("ws2", Str(e.Get("P4CLIENT")));

    e.Set("P4CLIENT", "", &err);
    EXPECT_EQ("# mine\nP4PORT=p:1\nP4CLIENT=other\n", TempDir::Read(h.enviroFile));

    e.Set("P4USER", "bob", &err);
    EXPECT_EQ("# mine\nP4PORT=p:1\nP4CLIENT=other\nP4USER=bob\n", TempDir::Read(h.enviroFile));

    // Removing what the file does not hold changes nothing and says so.
    e.Set("P4LANGUAGE", nullptr, &err);
    EXPECT_TRUE(Has(err, MsgSupp::NoUnixReg));
    EXPECT_EQ("# mine\nP4PORT=p:1\nP4CLIENT=other\nP4USER=bob\n", TempDir::Read(h.enviroFile));

    // No temporary file is left behind.
    EXPECT_EQ(".p4enviro\n", Shell("ls -A '" + h.home + "'"));
}

// On a fresh object, Set only writes the file: working out where the file
// is (through HOME or P4ENVIRO alike) builds no table, so the next lookup
// reads the file as it now stands.
TEST(Enviro, SetOnAFreshObjectLeavesTheLookupToTheFile)
{
    Home h;
    for (bool viaHome : { true, false }) {
        h.Enviro("P4CLIENT=first\nP4CLIENT=second\n");
        std::vector<std::pair<std::string, std::string>> vars = { { "HOME", h.home } };
        if (!viaHome)
            vars.push_back({ "P4ENVIRO", h.enviroFile });
        ExplicitEnv env(vars);
        Enviro e;
        Error err;
        e.Set("P4CLIENT", "", &err);
        EXPECT_FALSE(err.GetSeverity()) << Fmt(err);
        EXPECT_EQ("P4CLIENT=second\n", TempDir::Read(h.enviroFile));
        EXPECT_EQ("second", Str(e.Get("P4CLIENT"))) << (viaHome ? "HOME" : "P4ENVIRO");
        EXPECT_EQ(Enviro::ENVIRO, e.GetType("P4CLIENT"));
    }
}

TEST(Enviro, SetCreatesTheFileOnlyWhenItIsMissing)
{
    Home h;
    ExplicitEnv env({ { "HOME", h.home } });
    Enviro e;
    Error err;
    e.Set("P4PORT", "ssl:host:1666", &err);
    EXPECT_FALSE(err.GetSeverity()) << Fmt(err);
    EXPECT_EQ("P4PORT=ssl:host:1666\n", TempDir::Read(h.enviroFile));

    // A path that cannot be opened for another reason than its absence is
    // an error, and nothing is created or replaced.
    struct {
        const char* what;
        std::string path;
    } bad[] = {
        { "not a directory", h.enviroFile + "/enviro" },
        { "a link loop", h.dir / "loop" },
    };
    symlink((h.dir / "loop").c_str(), (h.dir / "loop").c_str());
    for (auto& b : bad) {
        Enviro e2;
        e2.SetEnviroFile(b.path.c_str());
        Error err2;
        e2.Set("P4CLIENT", "ws", &err2);
        EXPECT_TRUE(err2.IsError()) << b.what << ": " << Fmt(err2);
        EXPECT_TRUE(Has(err2, MsgSupp::NoUnixReg)) << b.what;
    }
    EXPECT_EQ("P4PORT=ssl:host:1666\n", TempDir::Read(h.enviroFile));
    EXPECT_EQ(h.dir / "loop\n", Shell("readlink '" + h.dir / "loop" + "'"));
}

// A file its owner may write but not read: creating it anew would wipe
// every other setting in it.  Run as another user, since root reads all.
TEST(Enviro, UnreadableFileIsAnErrorNotAFreshFile)
{
    Home h;
    chmod(h.dir.Path().c_str(), 0755);
    h.Enviro("P4PORT=p:1\nP4USER=bob\n");
    if (chown(h.enviroFile.c_str(), 65534, 65534) != 0 || chmod(h.enviroFile.c_str(), 0200) != 0)
        GTEST_SKIP() << "cannot hand the file to another user";

    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        ExplicitEnv env({ { "HOME", h.home } });
        Enviro e;
        Error err;
        e.Set("P4CLIENT", "ws", &err);
        _exit(err.IsError() && Has(err, MsgSupp::NoUnixReg) ? 0 : 1);
    }
    int status = -1;
    ASSERT_TRUE(testsupport::WaitChild(pid, testsupport::kFailureWaitMs, &status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot run as another user";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ("P4PORT=p:1\nP4USER=bob\n", TempDir::Read(h.enviroFile));
}

TEST(Enviro, SetNeverWritesThePasswordOrAForgedLine)
{
    Home h;
    ExplicitEnv env({ { "HOME", h.home } });
    h.Enviro("P4PORT=p:1\n");
    Enviro e;
    for (const char* name : { "P4PASSWD", "p4passwd", "P4Passwd" }) {
        Error err;
        e.Set(name, "secret", &err);
        EXPECT_EQ(E_EMPTY, err.GetSeverity()) << name;
    }

    struct {
        const char* name;
        const char* value;
    } forged[] = {
        { "P4CLIENT", "ws\nP4PORT=evil:1" },
        { "P4CLIENT", "ws\r" },
        { "P4PORT=evil:1\nP4CLIENT", "ws" },
        { "P4CL=IENT", "ws" },
    };
    for (auto& f : forged) {
        Error err;
        e.Set(f.name, f.value, &err);
        EXPECT_TRUE(Has(err, MsgSupp::CantStoreInLine)) << f.name;
        EXPECT_TRUE(Has(err, MsgSupp::NoUnixReg)) << f.name;
    }
    EXPECT_EQ("P4PORT=p:1\n", TempDir::Read(h.enviroFile));
}

TEST(Enviro, HidingVariableWarnsButTheWriteStands)
{
    Home h;
    ExplicitEnv env({ { "HOME", h.home }, { "P4CLIENT", "fromenv" } });
    Enviro e;
    Error err;
    e.Set("P4CLIENT", "ws", &err);
    EXPECT_TRUE(Has(err, MsgSupp::HidesVar));
    EXPECT_FALSE(Has(err, MsgSupp::NoUnixReg)) << Fmt(err);
    EXPECT_EQ("P4CLIENT=ws\n", TempDir::Read(h.enviroFile));
    EXPECT_EQ("fromenv", Str(e.Get("P4CLIENT")));
}

TEST(Enviro, FormatNamesTheSource)
{
    Home h;
    ExplicitEnv env({ { "HOME", h.home }, { "P4USER", "bob" } });
    h.Enviro("P4PORT=p:1\n");
    Enviro e;
    StrBuf out;
    e.Format("P4PORT", &out);
    EXPECT_STREQ("P4PORT=p:1 (enviro)", out.Text());
    e.Format("P4USER", &out);
    EXPECT_STREQ("P4USER=bob", out.Text());
    e.Format("P4CLIENT", &out);
    EXPECT_STREQ("", out.Text());

    // Print and List write to standard error: standard output is the host
    // protocol's.
    std::string outFile = h.dir / "stdout";
    fflush(stdout);
    int saved = dup(1);
    int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    e.Print("P4PORT");
    e.List();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ("", TempDir::Read(outFile));

    EXPECT_TRUE(e.IsKnown("P4ZEROSYNC"));
    EXPECT_TRUE(e.IsKnown("P4_host:1666_CHARSET"));
    EXPECT_FALSE(e.IsKnown("P4NOTHING"));
}

// An enviro or config file that is not a regular file (a FIFO here) is
// never waited on: it holds no settings, the config walk goes on to the
// folders above, and the enviro file is not rewritten through it.  The
// error log names each once.
TEST(Enviro, SettingsFilesThatAreNotFilesHoldNothing)
{
    Home h;
    testsupport::FifoWatchdog enviroFifo(h.enviroFile);
    std::string low = h.Mkdirs("w/sub");
    testsupport::FifoWatchdog configFifo(low + "/" + h.config);
    ASSERT_TRUE(enviroFifo.Made() && configFifo.Made());
    Home::WriteFile(h.dir / "w/" + h.config, "P4CLIENT=top\n");
    ExplicitEnv env({ { "HOME", h.home }, { "P4CONFIG", h.config } });

    testing::internal::CaptureStderr();
    Enviro e;
    e.Config(StrRef(low.c_str()));
    EXPECT_EQ("top", Str(e.Get("P4CLIENT")));
    EXPECT_EQ(h.dir / "w/" + h.config, e.GetConfig().Text());
    EXPECT_EQ(1, e.GetConfigs()->Count());
    Error err;
    e.Set("P4USER", "bob", &err);
    EXPECT_TRUE(Has(err, MsgSupp::NoUnixReg));
    EXPECT_NE(Fmt(err).find("open for read: " + h.enviroFile + ": not a regular file"),
              std::string::npos)
        << Fmt(err);
    e.Config(StrRef(low.c_str()));
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(enviroFifo.Fired() || configFifo.Fired()) << "a read waited on a FIFO";
    EXPECT_EQ(h.enviroFile + " is a FIFO, not a regular file; it is left unread.\n" + low + "/" +
                  h.config + " is a FIFO, not a regular file; it is left unread.\n",
              log);
    EXPECT_EQ("fifo\n", Shell("stat -c %F '" + h.enviroFile + "'"));
    EXPECT_EQ(".p4enviro\n", Shell("ls -A '" + h.home + "'"));
}

// An enviro file kept as a link (a chain of them here) is rewritten where
// the links lead, beside that file, and the links stay links; a link to
// where nothing stands yet gets its file made there.
TEST(Enviro, SetThroughLinksRewritesTheFileTheyLeadTo)
{
    struct {
        const char* what;
        bool exists;
        const char* want;
    } cases[] = {
        { "existing file", true, "P4PORT=p:1\nP4CLIENT=ws\n" },
        { "nothing there yet", false, "P4CLIENT=ws\n" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Home h;
        std::string dots = h.Mkdirs("dots");
        ASSERT_EQ(0, symlink("e1", h.enviroFile.c_str()));
        ASSERT_EQ(0, symlink("../dots/enviro", (h.home + "/e1").c_str()));
        if (c.exists)
            Home::WriteFile(dots + "/enviro", "P4PORT=p:1\n");
        ExplicitEnv env({ { "HOME", h.home } });

        Enviro e;
        Error err;
        e.Set("P4CLIENT", "ws", &err);
        EXPECT_FALSE(err.GetSeverity()) << Fmt(err);
        EXPECT_EQ(c.want, TempDir::Read(dots + "/enviro"));
        EXPECT_EQ("e1\n", Shell("readlink '" + h.enviroFile + "'"));
        EXPECT_EQ("../dots/enviro\n", Shell("readlink '" + h.home + "/e1'"));
        EXPECT_EQ(".p4enviro\ne1\n", Shell("ls -A '" + h.home + "'"));
        EXPECT_EQ("enviro\n", Shell("ls -A '" + dots + "'"));
        EXPECT_EQ("ws", Str(e.Get("P4CLIENT")));
    }
}
