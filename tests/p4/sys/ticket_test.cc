// The tickets and trust files as real files in a temporary folder.

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/sys/ticket.h"
#include "p4/support/tunable.h"
#include "testsupport/fifo.h"
#include "testsupport/tempdir.h"

using testsupport::Shell;
using testsupport::TempDir;

namespace {

std::string Str(const char* s)
{
    return s ? s : "(null)";
}

std::string Lookup(const std::string& path, const char* port, const char* user)
{
    StrBuf p(path.c_str());
    Ticket t(&p);
    StrRef po(port), us(user);
    return Str(t.GetTicket(po, us));
}

void Update(const std::string& path, const char* port, const char* user, const char* value,
            int remove, Error* e)
{
    StrBuf p(path.c_str());
    Ticket t(&p);
    StrRef us(user), va(value);
    t.UpdateTicket(StrRef(port), us, va, remove, e);
}

std::string ErrText(const Error& e)
{
    StrBuf b;
    e.Fmt(b);
    return b.Text();
}

std::string Mode(const std::string& path)
{
    std::string m = Shell("stat -c %a '" + path + "'");
    if (!m.empty() && m.back() == '\n')
        m.pop_back();
    return m;
}

}  // namespace

TEST(Ticket, LineSplitWithMarkersColonsAndCrLf)
{
    struct {
        const char* line;
        bool ok;
        const char* port;
        const char* user;
        const char* value;
    } cases[] = {
        { "host:1666=bob:ABCDEF", true, "host:1666", "bob", "ABCDEF" },
        // Two ':' after '=': the user keeps the first.
        { "host:1666=dom:bob:ABCDEF", true, "host:1666", "dom:bob", "ABCDEF" },
        // A marker splits at the first ':', keeping the fingerprint whole.
        { "1.2.3.4:1666=**++**:AA:BB:CC", true, "1.2.3.4:1666", "**++**", "AA:BB:CC" },
        { "1.2.3.4:1666=++++++:DD:EE", true, "1.2.3.4:1666", "++++++", "DD:EE" },
        { "srv=******:T1:T2", true, "srv", "******", "T1:T2" },
        { "p=u=v:x", true, "p", "u=v", "x" },
        { "p=bob:", true, "p", "bob", "" },
        { "no equals sign", false, "", "", "" },
        { "p=no colon", false, "", "", "" },
    };
    for (auto& c : cases) {
        StrRef p, u, v;
        ASSERT_EQ(c.ok, TicketTable::ParseLine(StrRef(c.line), p, u, v)) << c.line;
        if (!c.ok)
            continue;
        EXPECT_EQ(c.port, std::string(p.Text(), p.Length())) << c.line;
        EXPECT_EQ(c.user, std::string(u.Text(), u.Length())) << c.line;
        EXPECT_EQ(c.value, std::string(v.Text(), v.Length())) << c.line;
    }
}

TEST(Ticket, LookupsWithLoopbackKeyCaseAndAnyUser)
{
    TempDir d;
    std::string f = d.Write("tickets",
                            "localhost:1666=bob:T1\r\n"
                            "Vorn.Example.COM:1666=alice:T2\r\n"
                            "srv:1=******:ANY\n"
                            "srv:2=carol:C1\n"
                            "srv:2=dave:D1\n"
                            "garbage line\n"
                            "trust:1=**++**:AA:BB\n");
    struct {
        const char* port;
        const char* user;
        const char* want;
    } cases[] = {
        { "1666", "bob", "T1" },  // a bare number is the loopback host
        { "localhost:1666", "bob", "T1" },
        { "vorn.example.com:1666", "alice", "T2" },  // port case ignored
        { "vorn.example.com:1666", "Alice", "(null)" },
        { "srv:1", "anyone", "ANY" },
        { "srv:2", "******", "C1" },  // the first entry of the port
        { "srv:2", "dave", "D1" },
        { "srv:3", "dave", "(null)" },
        { "trust:1", "**++**", "AA:BB" },
    };
    for (auto& c : cases)
        EXPECT_EQ(c.want, Lookup(f, c.port, c.user)) << c.port << " " << c.user;

    StrBuf p(f.c_str()), out;
    Ticket t(&p);
    t.ListUser(StrRef("**++**"), out);
    EXPECT_STREQ("trust:1 AA:BB\n", out.Text());
    // A Ticket serves one operation.
    StrRef port("1666"), user("bob");
    EXPECT_EQ(nullptr, t.GetTicket(port, user));
}

TEST(Ticket, UpdatesKeepOrderAndEndOwnerReadOnly)
{
    TempDir d;
    std::string f = d.Write("tickets",
                            "a:1=bob:OLD\r\n"
                            "b:1=bob:B1\r\n"
                            "broken line without colon=\r\n"
                            "a:1=bob:DUP\r\n");
    Error e;
    Update(f, "a:1", "bob", "NEW", 0, &e);  // replaced in place
    ASSERT_FALSE(e.Test()) << ErrText(e);
    Update(f, "1666", "carol", "C", 0, &e);  // appended
    Update(f, "A:1", "bob", "", 1, &e);      // the first match only
    ASSERT_FALSE(e.Test()) << ErrText(e);
    EXPECT_EQ("b:1=bob:B1\na:1=bob:DUP\nlocalhost:1666=carol:C\n", TempDir::Read(f));
    EXPECT_EQ("400", Mode(f));
    EXPECT_EQ("tickets\n", Shell("ls -A '" + d.Path() + "'"));  // no temp or lock file left

    // A missing file is created by the first update, owner read-only even
    // under a permissive umask.
    mode_t old = umask(0);
    std::string fresh = d / "fresh";
    Update(fresh, "srv:1", "bob", "T", 0, &e);
    umask(old);
    ASSERT_FALSE(e.Test()) << ErrText(e);
    EXPECT_EQ("srv:1=bob:T\n", TempDir::Read(fresh));
    EXPECT_EQ("400", Mode(fresh));
}

// Watches the folder while updates run under a permissive umask: every
// file that appears in it (the temporary file included) is owner-only
// whenever it can be seen.
TEST(Ticket, NoFileIsEverOpenToOthers)
{
    TempDir d;
    std::string f = d / "tickets";
    int in = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, d.Path().c_str(), IN_CREATE | IN_MODIFY | IN_ATTRIB |
                                                          IN_CLOSE_WRITE | IN_MOVED_TO),
              0);

    std::atomic<bool> done{ false };
    std::set<std::string> bad;
    int seen = 0;
    std::thread watcher([&] {
        char buf[4096];
        while (!done) {
            ssize_t n = read(in, buf, sizeof(buf));
            if (n <= 0) {
                usleep(100);
                continue;
            }
            for (char* p = buf; p < buf + n;) {
                auto* ev = (struct inotify_event*)p;
                if (ev->len && !strstr(ev->name, ".lck")) {
                    struct stat st;
                    if (stat((d / ev->name).c_str(), &st) == 0) {
                        ++seen;
                        if (st.st_mode & 077)
                            bad.insert(ev->name);
                    }
                }
                p += sizeof(struct inotify_event) + ev->len;
            }
        }
    });

    mode_t old = umask(0);
    for (int i = 0; i < 20; ++i) {
        Error e;
        std::string port = "srv:" + std::to_string(i);
        Update(f, port.c_str(), "bob", "SECRET", 0, &e);
        ASSERT_FALSE(e.Test()) << ErrText(e);
    }
    umask(old);
    usleep(20000);
    done = true;
    watcher.join();
    close(in);
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(bad.empty()) << *bad.begin();
    EXPECT_EQ("400", Mode(f));
}

TEST(Ticket, NothingToDoForEmptyPathOrDirectory)
{
    TempDir d;
    for (std::string path : { std::string(), d.Path() }) {
        Error e;
        Update(path, "srv:1", "bob", "T", 0, &e);
        EXPECT_FALSE(e.GetSeverity()) << path;
        EXPECT_EQ("(null)", Lookup(path, "srv:1", "bob"));
    }
    EXPECT_EQ("", Shell("ls -A '" + d.Path() + "'"));
}

// A write that fails (here: past the file-size limit, as on a full disk)
// is an error; the file keeps its contents and no temporary file stays.
TEST(Ticket, WriteFailureIsReportedAndTheFileKept)
{
    TempDir d;
    std::string f = d.Write("tickets", "srv:1=bob:T\n");
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = { 64, 64 };
        setrlimit(RLIMIT_FSIZE, &rl);
        Error e;
        std::string big(200, 'X');
        Update(f, "srv:2", "bob", big.c_str(), 0, &e);
        _exit(e.IsError() ? 0 : 1);
    }
    int status = -1;
    ASSERT_TRUE(testsupport::WaitChild(pid, testsupport::kFailureWaitMs, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ("srv:1=bob:T\n", TempDir::Read(f));
    EXPECT_EQ("tickets\n", Shell("ls -A '" + d.Path() + "'"));

    // A directory that does not exist: an error, nothing created.
    Error e;
    Update(d / "missing-dir/tickets", "srv:1", "bob", "T", 0, &e);
    EXPECT_TRUE(e.IsError());
}

// A value that would add a line, or read back differently, is refused
// before the file is touched: a server's ticket, a host's user name.
TEST(Ticket, NoLineForging)
{
    TempDir d;
    std::string f = d.Write("tickets", "srv:1=bob:T\n");
    chmod(f.c_str(), 0400);
    struct {
        const char* port;
        const char* user;
        const char* value;
        const char* field;
    } cases[] = {
        { "srv:1", "bob", "T\nevil:1=bob:X", "ticket" },
        { "srv:1", "bob", "T\r", "ticket" },
        { "srv:1", "bob\nevil:1=x", "T", "user" },
        { "srv:1=x", "bob", "T", "port" },
        { "srv\r:1", "bob", "T", "port" },
        { "srv:1", "bob", "A:B", "ticket" },  // would read back as user "bob:A"
        { "srv:1", "**++**:x", "T", "user" },
    };
    for (auto& c : cases) {
        Error e;
        Update(f, c.port, c.user, c.value, 0, &e);
        EXPECT_TRUE(e.CheckId(MsgSupp::CantStoreInLine)) << c.port << " " << c.user;
        EXPECT_NE(std::string::npos, ErrText(e).find(std::string("this ") + c.field)) << ErrText(e);
        // The secret itself never appears in the message.
        EXPECT_EQ(std::string::npos, ErrText(e).find("evil")) << ErrText(e);
    }
    EXPECT_EQ("srv:1=bob:T\n", TempDir::Read(f));

    // A fingerprint full of ':' is fine behind a marker.
    Error e;
    Update(f, "srv:1", "**++**", "AA:BB:CC", 0, &e);
    EXPECT_FALSE(e.Test()) << ErrText(e);
    EXPECT_EQ("AA:BB:CC", Lookup(f, "srv:1", "**++**"));
}

// Two processes rewrite one file under its lock, each adding entries of
// its own: none is lost.
TEST(Ticket, ConcurrentUpdatesLoseNothing)
{
    TempDir d;
    std::string f = d / "tickets";
    const int kEach = 40;
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        if (kids[k] == 0) {
            int bad = 0;
            for (int i = 0; i < kEach; ++i) {
                Error e;
                std::string port = "p" + std::to_string(k) + ":" + std::to_string(i);
                Update(f, port.c_str(), "bob", "T", 0, &e);
                bad += e.Test();
            }
            _exit(bad ? 1 : 0);
        }
    }
    for (pid_t pid : kids) {
        int status = -1;
        ASSERT_TRUE(testsupport::WaitChild(pid, 60000, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = TempDir::Read(f);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < kEach; ++i) {
            std::string line = "p" + std::to_string(k) + ":" + std::to_string(i) + "=bob:T\n";
            EXPECT_NE(std::string::npos, text.find(line)) << line;
        }
    EXPECT_EQ(2 * kEach, (int)std::count(text.begin(), text.end(), '\n'));
}

// A folder that cannot take the lock file fails at once, naming the lock
// file and the system's reason, not after a hundred tries as if another
// process held the lock; nothing is created.
TEST(Ticket, UnwritableFolderNamesItsCause)
{
    TempDir d;
    d.Write("plain-file", "x");
    struct {
        std::string file;
        const char* cause;
    } cases[] = {{d / "missing-dir/tickets", "No such file or directory"},
                 {d / "plain-file/tickets", "Not a directory"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        Error e;
        Update(c.file, "srv:1", "bob", "T", 0, &e);
        EXPECT_FALSE(e.CheckId(MsgSupp::TooManyLockTrys)) << ErrText(e);
        EXPECT_EQ("open for write: " + c.file + ".lck: " + c.cause, ErrText(e));
    }
    EXPECT_EQ("plain-file\n", Shell("ls -A '" + d.Path() + "'"));
    EXPECT_EQ("x", TempDir::Read(d / "plain-file"));
}

TEST(Ticket, HeldLockStopsTheUpdate)
{
    TempDir d;
    std::string f = d.Write("tickets", "srv:1=bob:T\n");
    d.Write("tickets.lck", "");
    int fd = open((d / "tickets.lck").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX));  // a live holder
    p4tunable.Set("filesys.locktry=2");
    Error e;
    Update(f, "srv:1", "bob", "NEW", 0, &e);
    p4tunable.Unset("filesys.locktry");
    close(fd);
    EXPECT_TRUE(e.CheckId(MsgSupp::TooManyLockTrys)) << ErrText(e);
    EXPECT_EQ("srv:1=bob:T\n", TempDir::Read(f));
}

// A tickets or trust file that is not a regular file (a FIFO, a link to a
// device) is never waited on: it reads as holding nothing, an update fails
// naming it and leaves it as it is, and the error log names it once.
TEST(Ticket, FileThatIsNotAFileReadsEmptyAndRefusesUpdates)
{
    TempDir d;
    testsupport::FifoWatchdog fifo(d / "tickets");
    ASSERT_TRUE(fifo.Made());
    symlink("/dev/null", (d / "trust").c_str());
    testing::internal::CaptureStderr();
    for (const std::string& f : { d / "tickets", d / "trust" }) {
        SCOPED_TRACE(f);
        EXPECT_EQ("(null)", Lookup(f, "srv:1", "bob"));
        Error e;
        Update(f, "srv:1", "bob", "T", 0, &e);
        EXPECT_EQ("open for read: " + f + ": not a regular file", ErrText(e));
        EXPECT_EQ("(null)", Lookup(f, "srv:1", "bob"));
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d / "tickets" + " is a FIFO, not a regular file; it is left unread.\n" + d / "trust" +
                  " is a character device, not a regular file; it is left unread.\n",
              log);
    EXPECT_FALSE(fifo.Fired()) << "a read waited on the FIFO";
    EXPECT_EQ("tickets\ntrust\n", Shell("ls -A '" + d.Path() + "'"));
    EXPECT_EQ("fifo\n", Shell("stat -c %F '" + d / "tickets" + "'"));
    EXPECT_EQ("/dev/null\n", Shell("readlink '" + d / "trust" + "'"));
}

namespace {

// A setting that leads through symbolic links to the real file, in a
// temporary folder with the folders home/, ws/d/ and ws/e/.  Links are
// made as "name -> target" (folder-relative names; "$D" in a target
// stands for the folder's absolute path).
struct LinkedSetting {
    TempDir d;

    LinkedSetting()
    {
        Shell("mkdir -p '" + d / "home" + "' '" + d / "ws/d" + "' '" + d / "ws/e" + "'");
    }

    void Link(const std::string& name, std::string target)
    {
        for (size_t at; (at = target.find("$D")) != std::string::npos;)
            target.replace(at, 2, d.Path());
        ASSERT_EQ(0, symlink(target.c_str(), (d / name).c_str())) << name;
    }

    // Every link below the folder with its target, and every other entry
    // that is not a folder: what an update leaves behind.
    std::string Links() const { return Find("-type l -printf '%p -> %l\\n'"); }
    std::string Files() const { return Find("! -type d ! -type l"); }

  private:
    std::string Find(const std::string& what) const
    {
        return Shell("cd '" + d.Path() + "' && find . " + what + " | sort");
    }
};

}  // namespace

// An update through a setting that is a link, a chain of links or a path
// through a linked folder rewrites the file the links lead to, beside that
// file: every link stays as it was, the other server's entry stays, and
// the file ends owner read-only.  A link to where nothing stands yet gets
// its file made there.  Tickets and trust entries alike.
TEST(Ticket, UpdatesThroughLinksRewriteTheFileTheyLeadTo)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;
        std::string setting;  // below the folder
        bool relative;        // handed relative to the working directory
        std::string target;   // where the links lead
        bool exists;          // the target holds an entry before
    };
    std::vector<std::pair<std::string, std::string>> forty;
    for (int i = 0; i < 40; ++i)
        forty.push_back({ "home/l" + std::to_string(i),
                          i < 39 ? "l" + std::to_string(i + 1) : "../ws/d/.tix" });
    const Case cases[] = {
        { "one link", { { "home/tl", "../ws/d/.tix" } }, "home/tl", false, "ws/d/.tix", true },
        { "a chain, relative and absolute",
          { { "home/tl", "c1" }, { "home/c1", "$D/ws/e/c2" }, { "ws/e/c2", "../d/.tix" } },
          "home/tl", false, "ws/d/.tix", true },
        // The last link's target is relative to the folder it really is
        // in (ws/e), not to the linked folder's name (home/wl).
        { "a linked folder on the way",
          { { "home/wl", "../ws/e" }, { "ws/e/tl", "../d/.tix" } }, "home/wl/tl", false,
          "ws/d/.tix", true },
        { "a relative setting", { { "home/tl", "../ws/d/.tix" } }, "home/tl", true, "ws/d/.tix",
          true },
        { "forty links, as many as the system follows", forty, "home/l0", false, "ws/d/.tix",
          true },
        { "a link to where nothing stands yet", { { "home/tl", "$D/ws/d/new" } }, "home/tl",
          false, "ws/d/new", false },
    };
    struct {
        const char* user;
        const char* value;
    } kinds[] = { { "bob", "T1" }, { "**++**", "AA:BB:CC" } };

    for (const Case& c : cases)
        for (auto& k : kinds) {
            SCOPED_TRACE(std::string(c.what) + ", user " + k.user);
            LinkedSetting s;
            for (auto& l : c.links)
                s.Link(l.first, l.second);
            std::string target = s.d / c.target;
            if (c.exists) {
                s.d.Write(c.target, "other:1666=carol:KEEP\n");
                chmod(target.c_str(), 0400);
            }
            std::string links = s.Links();

            std::string setting = s.d / c.setting;
            char cwd[4096];
            ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
            if (c.relative) {
                ASSERT_EQ(0, chdir(s.d.Path().c_str()));
                setting = c.setting;
            }
            Error e;
            Update(setting, "srv:1", k.user, k.value, 0, &e);
            ASSERT_EQ(0, chdir(cwd));

            EXPECT_FALSE(e.Test()) << ErrText(e);
            EXPECT_EQ(links, s.Links());
            std::string line = std::string("srv:1=") + k.user + ":" + k.value + "\n";
            EXPECT_EQ((c.exists ? "other:1666=carol:KEEP\n" : "") + line, TempDir::Read(target));
            EXPECT_EQ("400", Mode(target));
            // No temporary or lock file is left, and no file beside the links.
            EXPECT_EQ("./" + c.target + "\n", s.Files());
            EXPECT_EQ(k.value, Lookup(s.d / c.setting, "srv:1", k.user));
        }
}

// Past forty links the setting leads nowhere, as it does for the system:
// the update fails saying so, and every link and the file stay as they
// were.
TEST(Ticket, UpdateThroughMoreThanFortyLinksFailsAndReplacesNothing)
{
    LinkedSetting s;
    for (int i = 0; i < 41; ++i)
        s.Link("home/l" + std::to_string(i), i < 40 ? "l" + std::to_string(i + 1) : "../ws/d/.tix");
    s.d.Write("ws/d/.tix", "other:1666=carol:KEEP\n");
    std::string links = s.Links();

    for (const char* user : { "bob", "**++**" }) {
        SCOPED_TRACE(user);
        Error e;
        Update(s.d / "home/l0", "srv:1", user, "T1", 0, &e);
        EXPECT_TRUE(e.IsError());
        EXPECT_NE(std::string::npos, ErrText(e).find("Too many levels of symbolic links"))
            << ErrText(e);
        EXPECT_EQ(links, s.Links());
        EXPECT_EQ("./ws/d/.tix\n", s.Files());
        EXPECT_EQ("other:1666=carol:KEEP\n", TempDir::Read(s.d / "ws/d/.tix"));
    }
}
