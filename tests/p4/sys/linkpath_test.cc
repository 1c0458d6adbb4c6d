// Following a path's links, against real links in a temporary folder and
// against the system's own walk of the same paths.

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_util.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/linkpath.h"
#include "testsupport/tempdir.h"

using filetest::Fmt;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

// "$D" in `s` replaced by `d`.
std::string Expand(std::string s, const std::string& d)
{
    for (size_t at; (at = s.find("$D")) != std::string::npos;)
        s.replace(at, 2, d);
    return s;
}

}  // namespace

// Where each path leads, and that the system agrees: what it opens through
// the path is what the answer names, and the answer's last name is no
// link.  Relative paths are walked from the folder as working directory.
TEST(FollowLinks, LeadsWhereTheSystemGoes)
{
    TempDir t;
    char buf[PATH_MAX];
    ASSERT_TRUE(realpath(t.Path().c_str(), buf));
    const std::string d = buf;
    Shell("mkdir -p '" + d + "/home' '" + d + "/ws/d' '" + d + "/ws/e'");
    t.Write("ws/d/.tix", "x");
    struct {
        const char* name;
        const char* target;
    } links[] = {
        { "home/tl", "../ws/d/.tix" },
        { "home/abs", "$D/ws/d/.tix" },
        { "home/wl", "../ws/e" },
        { "ws/e/tl", "../d/.tix" },
        { "home/dl", "$D/ws/d" },
        { "home/dangling", "../ws/d/new" },
        { "home/c1", "c2" },
        { "home/c2", "../home/wl/tl" },
    };
    for (auto& l : links)
        ASSERT_EQ(0, symlink(Expand(l.target, d).c_str(), (d + "/" + l.name).c_str())) << l.name;

    struct {
        const char* path;  // "$D" for the folder; relative to it otherwise
        const char* want;
    } cases[] = {
        // No link on the way: handed back exactly as given.
        { "$D/ws/./d/../d/.tix", "$D/ws/./d/../d/.tix" },
        { "ws/d/.tix", "ws/d/.tix" },
        { "ws/none/x", "ws/none/x" },
        // A link at the end, relative or absolute.
        { "$D/home/tl", "$D/ws/d/.tix" },
        { "$D/home/abs", "$D/ws/d/.tix" },
        { "home/tl", "ws/d/.tix" },  // stays relative
        { "home/abs", "$D/ws/d/.tix" },
        // A linked folder: ".." after it and a relative target beyond it
        // go from where it leads.
        { "$D/home/wl/tl", "$D/ws/d/.tix" },
        { "$D/home/wl/../d/.tix", "$D/ws/d/.tix" },
        { "$D/home/c1", "$D/ws/d/.tix" },
        // Nothing there (yet): the name the link leads to; past a missing
        // folder the rest as written.
        { "$D/home/dangling", "$D/ws/d/new" },
        { "$D/home/dl/missing/../x", "$D/ws/d/missing/../x" },
    };
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(0, chdir(d.c_str()));
    for (auto& c : cases) {
        std::string path = Expand(c.path, d);
        SCOPED_TRACE(path);
        StrBuf real;
        Error e;
        EXPECT_TRUE(FollowLinks(StrRef(path.c_str()), real, &e)) << Fmt(e);
        EXPECT_EQ(Expand(c.want, d), real.Text());
        struct stat viaPath, viaReal;
        if (stat(path.c_str(), &viaPath) == 0) {
            ASSERT_EQ(0, lstat(real.Text(), &viaReal));
            EXPECT_FALSE(S_ISLNK(viaReal.st_mode));
            EXPECT_EQ(viaPath.st_ino, viaReal.st_ino);
        }
    }
    ASSERT_EQ(0, chdir(cwd));
}

// Forty links on the whole walk, the folders' links counted too, and no
// more: where the system refuses a path (ELOOP), so does FollowLinks.
TEST(FollowLinks, FortyLinksAtMostCountingFolders)
{
    TempDir t;
    Shell("mkdir -p '" + t / "ws/d" + "'");
    t.Write("ws/d/f", "x");
    ASSERT_EQ(0, symlink("ws", (t / "w1").c_str()));
    ASSERT_EQ(0, symlink("w1", (t / "w2").c_str()));  // two links to the folder
    // l0 -> l1 -> ... -> l39 -> w2/d/f: 40 links; 41 from m, which leads to l0.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(0, symlink((i < 39 ? "l" + std::to_string(i + 1) : "w2/d/f").c_str(),
                             (t / "l" + std::to_string(i)).c_str()));
    ASSERT_EQ(0, symlink("l0", (t / "m").c_str()));
    ASSERT_EQ(0, symlink("loop", (t / "loop").c_str()));

    // "w2/../" again and again: each "w2" on the way is two links.
    auto back = [&](int times, const char* last) {
        std::string p = t.Path() + "/";
        for (int i = 0; i < times; ++i)
            p += "w2/../";
        return p + last;
    };
    struct {
        std::string path;
        bool ok;
    } cases[] = {
        { t / "l2", true },                 // 38 in the chain, 2 for the folder
        { t / "l1", false },                // 39 in the chain, 2 for the folder
        { t / "m", false },                 // 41 in the chain, 2 for the folder
        { back(19, "w2/d/f"), true },       // 40 for the folders
        { back(20, "w1/d/f"), false },      // 41 for the folders
        { back(1, "l4"), true },            // 2 + 36 + 2: ".." undoes no count
        { back(1, "l3"), false },           // 2 + 37 + 2
        { t / "loop", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat sb;
        errno = 0;
        bool systemOk = stat(c.path.c_str(), &sb) == 0;
        ASSERT_EQ(c.ok, systemOk) << "the system disagrees: " << strerror(errno);
        if (!c.ok) {
            ASSERT_EQ(ELOOP, errno);
        }

        StrBuf real;
        Error e;
        EXPECT_EQ(c.ok, FollowLinks(StrRef(c.path.c_str()), real, &e)) << Fmt(e);
        if (c.ok) {
            EXPECT_EQ(t / "ws/d/f", real.Text());
        } else {
            EXPECT_EQ("follow links: " + c.path + ": Too many levels of symbolic links", Fmt(e));
        }
    }
}
