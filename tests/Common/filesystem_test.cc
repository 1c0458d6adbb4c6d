/*
 * Exercises the path helpers from Common/FileSystem.h against real files, each test in a fresh
 * TempDir. It covers existence, kind and length checks, the read-only test on the owner write bit,
 * LocalStateOf compared case by case with PathExists and IsReadOnly, recursive deletion, moves and
 * changing the working directory. Error paths are reached through real conditions, such as a
 * symlink pointing at itself (ELOOP) or a 5000-byte name. The move test runs once per move
 * strategy by toggling ForceMoveWithoutNoReplace, a setting shared across tests, and resets it at
 * the end. Describe snapshots a path without following links, so a refused move can be shown to
 * leave both sides as they were.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <set>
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
    // A missing file is reported by throwing std::runtime_error, not by returning a length such as
    // -1 or 0.
    EXPECT_THROW(GetFileLength(dir / "missing"), std::runtime_error);
}

TEST(FileSystem, IsReadOnlyLooksAtTheOwnerBit) {
    testsupport::TempDir dir;
    std::string file = dir.Write("f", "x");
    EXPECT_FALSE(IsReadOnly(file));
    // Owner write bit clear, group and others may write: read-only.
    ASSERT_EQ(chmod(file.c_str(), 0466), 0);
    EXPECT_TRUE(IsReadOnly(file));
    // A missing path, or one that runs through a regular file (ENOTDIR), counts as not read-only
    // instead of throwing; only other stat failures reach the error branch.
    EXPECT_FALSE(IsReadOnly(dir / "missing"));
    EXPECT_FALSE(IsReadOnly(file + "/below"));  // a component is not a directory
    // Any other failure is an error, with the system's text and number.
    std::string loop = dir / "loop";
    // A link whose target is itself makes stat fail with ELOOP. The expected message carries the
    // path, the system's text, the number 40 in parentheses, and a trailing newline.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    try {
        IsReadOnly(loop);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not stat " + loop + " error : Too many levels of symbolic links (40)\n");
    }
    try {
        // A single 5000-byte name component fails stat. The message would repeat the whole name,
        // but it is expected to come back cut to 1023 bytes.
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
    // Unlike IsReadOnly, LocalStateOf is expected to report the self-link as simply absent with an
    // empty error, as it does the dangling link.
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
        // IsReadOnly is only compared for existing paths, because for the loop case it throws.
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
    // The link inside the tree points at a sibling folder that has content, so a deletion that
    // descended through links would remove target/keep.
    ASSERT_EQ(symlink(target.c_str(), (tree + "/link").c_str()), 0);

    EXPECT_TRUE(DeleteRecursive(tree));
    EXPECT_FALSE(PathExists(tree));
    // The link went, not what it pointed at.
    EXPECT_TRUE(PathExists(dir / "target/keep"));

    std::string file = dir.Write("single", "s");
    EXPECT_TRUE(DeleteRecursive(file));
    EXPECT_FALSE(PathExists(file));
    // Deleting a path that is not there reports failure.
    EXPECT_FALSE(DeleteRecursive(dir / "missing"));
}

TEST(FileSystem, MoveAndChangeDirectory) {
    testsupport::TempDir dir;
    std::string from = dir.Write("from", "data");
    EXPECT_TRUE(MoveAFile(from, dir / "to"));
    EXPECT_EQ(testsupport::TempDir::Read(dir / "to"), "data");
    // The source is already gone after the first move, so this one fails.
    EXPECT_FALSE(MoveAFile(from, dir / "again"));
    // The destination's parent folders do not exist.
    EXPECT_FALSE(MoveAFile(dir / "to", dir / "no/such/folder"));

    // getcwd with a null buffer and size 0 allocates the string (freed below), so the original
    // directory can be restored for later tests.
    char* old = getcwd(nullptr, 0);
    EXPECT_TRUE(ChangeCWD(dir.Path()));
    // A relative name now resolves against the temporary folder.
    EXPECT_TRUE(PathExists("to"));
    EXPECT_FALSE(ChangeCWD(dir / "missing"));
    EXPECT_TRUE(ChangeCWD(old));
    free(old);
}

// What stands at a path, without following a link: "none", "file:" and
// the bytes, "link:" and the target, "dir:" and the names inside.
std::string Describe(const std::string& path) {
    struct stat st;
    // lstat, not stat, so a link is described as a link even when its target is missing or loops.
    if (lstat(path.c_str(), &st) != 0) return "none";
    if (S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        // readlink does not add a terminating NUL, so only n bytes are used; a failure (-1)
        // becomes an empty target.
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        return "link:" + std::string(buf, n > 0 ? n : 0);
    }
    if (S_ISDIR(st.st_mode)) {
        // The names go into a set so the text does not depend on readdir's order. If opendir
        // fails, the loop does not run and the result is just "dir:".
        std::set<std::string> names;
        DIR* d = opendir(path.c_str());
        while (dirent* e = d ? readdir(d) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        if (d) closedir(d);
        std::string text = "dir:";
        for (const std::string& n : names) text += n + ",";
        return text;
    }
    return "file:" + testsupport::TempDir::Read(path);
}

// Both ways of moving, the no-replace rename and the one for a file system
// that refuses it, move files, links and folders, and never replace
// anything that stands at the destination (as when it appeared after the
// caller looked): the move fails and both keep what they held.
TEST(FileSystem, MoveNeverReplacesTheDestination) {
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "without the no-replace rename" : "no-replace rename");
        // The move strategy is process-wide state, and it stays in force for the rest of this
        // pass.
        ForceMoveWithoutNoReplace(fallback);
        testsupport::TempDir dir;
        auto makeSource = [&](const std::string& kind) {
            const std::string path = dir / "src";
            if (kind == "file") {
                dir.Write("src", "the source");
                // A non-default mode lets the st_mode check below notice a move that recreated the
                // file instead of renaming it.
                chmod(path.c_str(), 0640);
            } else if (kind == "link") {
                symlink("elsewhere", path.c_str());
            } else {
                mkdir(path.c_str(), 0755);
                dir.Write("src/inner", "i");
            }
            return path;
        };
        auto makeDest = [&](const std::string& kind) {
            const std::string path = dir / "dest";
            if (kind == "file") {
                dir.Write("dest", "the user's file");
            } else if (kind == "link") {
                // The relative target "src" resolves beside the link, so the destination leads to
                // the source itself.
                symlink("src", path.c_str());  // even a link to the source
            } else if (kind == "dangling link") {
                symlink("gone", path.c_str());
            } else if (kind == "empty folder") {
                mkdir(path.c_str(), 0755);
            }
            return path;
        };
        for (const char* srcKind : {"file", "link", "folder"}) {
            for (const char* destKind : {"file", "link", "dangling link", "empty folder"}) {
                SCOPED_TRACE(std::string(srcKind) + " onto " + destKind);
                // Three source kinds times four destination kinds gives twelve refused moves per
                // pass, each starting from freshly made paths.
                const std::string from = makeSource(srcKind), to = makeDest(destKind);
                const std::string before = Describe(from), there = Describe(to);
                EXPECT_FALSE(MoveAFile(from, to));
                EXPECT_EQ(Describe(from), before);
                EXPECT_EQ(Describe(to), there);
                // Both names are cleared so the next combination starts from nothing. On a link
                // this removes only the link, as the DeleteRecursive test shows.
                DeleteRecursive(from);
                DeleteRecursive(to);
            }
            SCOPED_TRACE(std::string(srcKind) + " onto nothing");
            const std::string from = makeSource(srcKind), to = dir / "dest";
            const std::string before = Describe(from);
            struct stat old, moved;
            lstat(from.c_str(), &old);
            EXPECT_TRUE(MoveAFile(from, to));
            EXPECT_EQ(Describe(from), "none");
            EXPECT_EQ(Describe(to), before);
            ASSERT_EQ(lstat(to.c_str(), &moved), 0);
            // The same inode and mode show the entry itself was renamed into place, not copied and
            // then removed.
            EXPECT_EQ(moved.st_ino, old.st_ino);
            EXPECT_EQ(moved.st_mode, old.st_mode);
            DeleteRecursive(to);
        }
        // Nothing to move, or nowhere to put it.
        EXPECT_FALSE(MoveAFile(dir / "missing", dir / "dest"));
        // Write returns the new file's path, and the failed move must leave that file with its
        // content.
        EXPECT_FALSE(MoveAFile(dir.Write("f", "x"), dir / "no/such/folder"));
        EXPECT_EQ(Describe(dir / "f"), "file:x");
    }
    // Restores the no-replace rename for any test that runs afterwards.
    ForceMoveWithoutNoReplace(false);
}

}  // namespace
