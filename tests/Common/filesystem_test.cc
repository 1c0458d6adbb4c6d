#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/FileSystem.h"
#include "testsupport/tempdir.h"

namespace {

TEST(FileSystem, ExistenceAndKind) {
    testsupport::TempDir dir;
    std::string file = dir.Write("f", "12345");
    EXPECT_TRUE(PathExists(file));
    EXPECT_TRUE(PathExists(dir.Path()));
    EXPECT_FALSE(PathExists(dir / "missing"));
    EXPECT_TRUE(IsDirectory(dir.Path()));
    EXPECT_FALSE(IsDirectory(file));
    EXPECT_FALSE(IsDirectory(dir / "missing"));
    EXPECT_EQ(GetFileLength(file), 5);
    EXPECT_THROW(GetFileLength(dir / "missing"), std::runtime_error);
}

TEST(FileSystem, IsReadOnlyLooksAtTheOwnerBit) {
    testsupport::TempDir dir;
    std::string file = dir.Write("f", "x");
    EXPECT_FALSE(IsReadOnly(file));
    // Owner write bit clear, group and others may write: read-only.
    ASSERT_EQ(chmod(file.c_str(), 0466), 0);
    EXPECT_TRUE(IsReadOnly(file));
    EXPECT_FALSE(IsReadOnly(dir / "missing"));
    EXPECT_FALSE(IsReadOnly(file + "/below"));  // a component is not a directory
    // Any other failure is an error, with the system's text and number.
    std::string loop = dir / "loop";
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    try {
        IsReadOnly(loop);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not stat " + loop + " error : Too many levels of symbolic links (40)\n");
    }
    try {
        IsReadOnly(std::string(5000, 'a'));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).size(), 1023u);
    }
}

// One stat gives what PathExists and then IsReadOnly give, links followed.
TEST(FileSystem, LocalStateAgreesWithExistsAndReadOnly) {
    testsupport::TempDir dir;
    std::string rw = dir.Write("rw", "x"), ro = dir.Write("ro", "x");
    ASSERT_EQ(chmod(ro.c_str(), 0466), 0);
    ASSERT_EQ(symlink(ro.c_str(), (dir / "to-ro").c_str()), 0);
    ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_EQ(symlink((dir / "loop").c_str(), (dir / "loop").c_str()), 0);
    struct Case {
        std::string path;
        bool exists, readOnly;
    } cases[] = {
        {rw, true, false},           {ro, true, true},
        {dir.Path(), true, false},   {dir / "missing", false, false},
        {rw + "/below", false, false}, {dir / "to-ro", true, true},
        {dir / "dangling", false, false}, {dir / "loop", false, false},
    };
    for (const Case& c : cases) {
        LocalState s = LocalStateOf(c.path);
        EXPECT_EQ(s.exists, c.exists) << c.path;
        EXPECT_EQ(s.readOnly, c.readOnly) << c.path;
        EXPECT_EQ(s.error, "") << c.path;
        EXPECT_EQ(s.exists, PathExists(c.path)) << c.path;
        if (s.exists) {
            EXPECT_EQ(s.readOnly, IsReadOnly(c.path)) << c.path;
        }
    }
}

TEST(FileSystem, DeleteRecursive) {
    testsupport::TempDir dir;
    std::string target = dir / "target";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    dir.Write("target/keep", "k");
    std::string tree = dir / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    dir.Write("tree/a", "a");
    dir.Write("tree/sub/b", "b");
    ASSERT_EQ(symlink(target.c_str(), (tree + "/link").c_str()), 0);

    EXPECT_TRUE(DeleteRecursive(tree));
    EXPECT_FALSE(PathExists(tree));
    // The link went, not what it pointed at.
    EXPECT_TRUE(PathExists(dir / "target/keep"));

    std::string file = dir.Write("single", "s");
    EXPECT_TRUE(DeleteRecursive(file));
    EXPECT_FALSE(PathExists(file));
    EXPECT_FALSE(DeleteRecursive(dir / "missing"));
}

TEST(FileSystem, MoveAndChangeDirectory) {
    testsupport::TempDir dir;
    std::string from = dir.Write("from", "data");
    EXPECT_TRUE(MoveAFile(from, dir / "to"));
    EXPECT_EQ(testsupport::TempDir::Read(dir / "to"), "data");
    EXPECT_FALSE(MoveAFile(from, dir / "again"));
    EXPECT_FALSE(MoveAFile(dir / "to", dir / "no/such/folder"));

    char* old = getcwd(nullptr, 0);
    EXPECT_TRUE(ChangeCWD(dir.Path()));
    EXPECT_TRUE(PathExists("to"));
    EXPECT_FALSE(ChangeCWD(dir / "missing"));
    EXPECT_TRUE(ChangeCWD(old));
    free(old);
}

}  // namespace
