// Ignore rules over a real tree: nested ignore files, '!' re-includes,
// directory rules, anchored and unanchored lines, the defaults, the
// reported line and the P4IGNORE list forms.

#include "p4/sys/ignore.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "testsupport/fifo.h"
#include "testsupport/tempdir.h"

#include <sys/stat.h>

namespace {

class IgnoreRules : public testing::Test {
  protected:
    int File(const std::string &rel, const char *names = ".p4ignore", const char *config = nullptr)
    {
        return ignore.Reject(StrRef((dir.Path() + "/" + rel).c_str()), StrRef(names), config);
    }
    int Dir(const std::string &rel, const char *names = ".p4ignore", const char *config = nullptr)
    {
        return ignore.RejectDir(StrRef((dir.Path() + "/" + rel).c_str()), StrRef(names), config);
    }
    // Writes a file, making its folders first.
    std::string Put(const std::string &rel, const std::string &data)
    {
        for (size_t s = rel.find('/'); s != std::string::npos; s = rel.find('/', s + 1))
            mkdir((dir.Path() + "/" + rel.substr(0, s)).c_str(), 0755);
        return dir.Write(rel, data);
    }
    testsupport::TempDir dir;
    Ignore ignore;
};

TEST_F(IgnoreRules, DefaultsOnly)
{
    EXPECT_EQ(File("x/.p4root", "unset", "p4config.txt"), 1);
    EXPECT_EQ(Dir("x/.p4root", "unset", "p4config.txt"), 1);
    EXPECT_EQ(File("x/.p4root/inside", "unset", "p4config.txt"), 1);
    EXPECT_EQ(File("a/p4config.txt", "unset", "p4config.txt"), 1);
    EXPECT_EQ(Dir("a/p4config.txt", "unset", "p4config.txt"), 0);
    EXPECT_EQ(File("a/b.c", "unset", "p4config.txt"), 0);
    EXPECT_EQ(File("a/p4config.txt", "unset", nullptr), 0);
}

TEST_F(IgnoreRules, LinesAndPrecedence)
{
    dir.Write(".p4ignore", "# comment\n\n*.o\n!keep.o\n/build\nout/\n!out/keep.txt\ntmp\n"
                           "a...b\nx*****y\n\\#hash\n  spaced.txt  \r\n");
    Put("sub/.p4ignore", "!*.o\n");
    struct Case { const char *path; bool dir; int rejected; } cases[] = {
        { "a.o", false, 1 },
        { "x/y/b.o", false, 1 },
        { "keep.o", false, 0 },
        { "x/keep.o", false, 0 },
        { "sub/c.o", false, 0 },       // the nearer file wins
        { "build", false, 1 },
        { "build/deep/f", false, 1 },
        { "x/build", false, 0 },
        { "out", true, 0 },            // holds a re-included file
        { "out/f", false, 1 },
        { "out/keep.txt", false, 0 },
        { "x/out", true, 1 },
        { "x/out", false, 0 },         // a file named like a directory rule
        { "tmp", false, 1 },
        { "q/r/tmp", true, 1 },
        { "q/r/tmp/z", false, 1 },
        { "aXb", false, 0 },           // senseless lines ignore nothing
        { "xy", false, 0 },
        { "#hash", false, 1 },
        { "spaced.txt", false, 1 },
        { "plain.c", false, 0 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.dir ? Dir(c.path) : File(c.path), c.rejected) << c.path;

    // The order of lines: a '!' line before the rule it would undo does
    // nothing.
    testsupport::TempDir other;
    other.Write(".p4ignore", "!keep.o\n*.o\n");
    Ignore fresh;
    EXPECT_EQ(fresh.Reject(StrRef((other.Path() + "/keep.o").c_str()), StrRef(".p4ignore")), 1);
    EXPECT_EQ(fresh.Reject(StrRef("/elsewhere/c.o"), StrRef(".p4ignore")), 0);
}

TEST_F(IgnoreRules, ReportsTheDecidingLine)
{
    std::string file = dir.Write(".p4ignore", "a\nb\n*.log\n");
    StrBuf line("untouched");
    EXPECT_EQ(ignore.Reject(StrRef((dir.Path() + "/x/y.log").c_str()), StrRef(".p4ignore"), nullptr, &line), 1);
    EXPECT_EQ(std::string(line.Text()), file + ":3:*.log");
    line.Set("untouched");
    EXPECT_EQ(ignore.Reject(StrRef((dir.Path() + "/x/y.c").c_str()), StrRef(".p4ignore"), nullptr, &line), 0);
    EXPECT_STREQ(line.Text(), "untouched");
    EXPECT_EQ(ignore.Reject(StrRef((dir.Path() + "/.p4root").c_str()), StrRef(".p4ignore"), nullptr, &line), 1);
    EXPECT_STREQ(line.Text(), "- defaults:1:**/.p4root");
}

TEST_F(IgnoreRules, GlobalFileAndNameLists)
{
    std::string global = dir.Write("global.ignore", "*.bak\n");
    Put("w/.p4ignore", "*.o\n");
    std::string names = ".p4ignore;" + global;
    EXPECT_EQ(File("w/x.bak", names.c_str()), 1);
    EXPECT_EQ(File("w/x.o", names.c_str()), 1);
    EXPECT_EQ(File("v/x.o", names.c_str()), 0);
    EXPECT_EQ(ignore.Reject(StrRef("/nowhere/y.bak"), StrRef(names.c_str())), 1);

    StrArray abs, rel;
    EXPECT_EQ(ignore.GetIgnoreFiles(StrRef("a;/b/c:d;;e\\f"), 1, 0, abs), 2);
    EXPECT_EQ(ignore.GetIgnoreFiles(StrRef("a;/b/c:d;;e\\f"), 0, 1, rel), 2);
    EXPECT_STREQ(abs.Get(1)->Text(), "e/f");
    EXPECT_STREQ(rel.Get(1)->Text(), "d");

    // Moving between directories and back keeps each directory's rules.
    EXPECT_EQ(File("w/deep/er/z.o", names.c_str()), 1);
    EXPECT_EQ(File("v/z.o", names.c_str()), 0);
    EXPECT_EQ(File("w/z.o", names.c_str()), 1);

    StrArray list;
    EXPECT_GT(ignore.List(StrRef((dir.Path() + "/w/a").c_str()), StrRef(names.c_str()), nullptr, &list), 4);
    EXPECT_STREQ(list.Get(0)->Text(), "#FILE - defaults");
}

// An ignore file that is not a regular file (a FIFO here, found in the
// walk or named) is skipped as if absent, never waited on, and named once
// on the error log; the other files still count.
TEST_F(IgnoreRules, WhatIsNotARegularFileIsSkipped)
{
    dir.Write(".p4ignore", "*.o\n");
    Put("sub/f", "");
    testsupport::FifoWatchdog walked(dir / "sub/.p4ignore");
    testsupport::FifoWatchdog named(dir / "named");
    ASSERT_TRUE(walked.Made() && named.Made());
    std::string names = ".p4ignore;" + dir / "named";
    testing::internal::CaptureStderr();
    EXPECT_EQ(File("sub/a.o"), 1);
    EXPECT_EQ(File("sub/a.c"), 0);
    EXPECT_EQ(File("sub/b.o", names.c_str()), 1);
    EXPECT_EQ(Ignore().Reject(StrRef((dir / "sub/c.o").c_str()), StrRef(names.c_str())), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(walked.Fired() || named.Fired()) << "a read waited on a FIFO";
    EXPECT_EQ(log, dir / "sub/.p4ignore is a FIFO, not a regular file; it is left unread.\n" +
                       dir / "named is a FIFO, not a regular file; it is left unread.\n");
}

// The server can put links into the workspace: there an ignore file is
// read only when it is a file of its own.  Outside (above the workspace
// root, or named by an absolute path elsewhere) a link is followed, but
// only while the roots are known; without them everything counts as
// inside.
TEST_F(IgnoreRules, LinksAreFollowedOnlyOutsideTheWorkspace)
{
    testsupport::TempDir outside;
    Put("ws/f", "");
    const std::string ws = dir / "ws";
    auto link = [&](const std::string& rules, const std::string& at) {
        std::string target = outside.Write(rules, "*." + rules + "\n");
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
    };
    link("in", ws + "/.p4ignore");                  // found inside
    link("up", dir / ".p4ignore");                  // found above the root
    link("nm", outside / "named");                  // named, outside
    link("ni", ws + "/named");                      // named, inside
    const std::string names = ".p4ignore;" + outside / "named;" + ws + "/named";

    struct Case {
        const char* roots;
        const char* file;
        int rejected;
    } cases[] = {
        { "ws", "a.in", 0 }, { "ws", "a.up", 1 }, { "ws", "a.nm", 1 }, { "ws", "a.ni", 0 },
        { "", "a.in", 0 },   { "", "a.up", 0 },   { "", "a.nm", 0 },   { "", "a.ni", 0 },
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        Ignore rules;
        std::string roots = *c.roots ? ws : "";
        rules.SetRoots([roots] { return StrBuf(roots.c_str()); });
        EXPECT_EQ(rules.Reject(StrRef((ws + "/" + c.file).c_str()), StrRef(names.c_str())),
                  c.rejected)
            << c.file << " roots '" << c.roots << "'";
    }
    std::string log = testing::internal::GetCapturedStderr();
    for (const std::string& skipped : { ws + "/.p4ignore", ws + "/named", dir / ".p4ignore",
                                        outside / "named" })
        EXPECT_NE(log.find(skipped + " is a symbolic link, not a regular file"),
                  std::string::npos)
            << skipped << "\n" << log;
}

// An ignore file is read up to a bound: one byte more and it is refused
// whole, with a warning on the error log naming it.
TEST_F(IgnoreRules, AnOversizedFileIsRefusedWithAWarning)
{
    std::string full = "*.o\n#";
    full.resize(Ignore::kMaxFileSize, '#');
    Put("at/.p4ignore", full);
    Put("over/.p4ignore", full + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(File("at/a.o"), 1);
    EXPECT_EQ(File("over/a.o"), 0);
    EXPECT_EQ(File("over/b.o"), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "The ignore file " + dir / "over/.p4ignore" + " is larger than " +
                       std::to_string(Ignore::kMaxFileSize) + " bytes; its rules are not used.\n");
}

}  // namespace
