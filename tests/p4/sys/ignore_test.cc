// Ignore rules over a real tree: nested ignore files, '!' re-includes,
// directory rules, anchored and unanchored lines, the defaults, the
// reported line and the P4IGNORE list forms.

#include "p4/sys/ignore.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
