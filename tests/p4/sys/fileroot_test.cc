// The walk beneath a root on real folders and links: what it reaches and
// refuses, the folders it makes, the descriptors it keeps (and how many),
// and what forgetting a folder does.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "p4/support/strbuf.h"
#include "p4/sys/fileroot.h"
#include "testsupport/tempdir.h"

using testsupport::Shell;
using testsupport::TempDir;

namespace {

// Whether `name` exists in the folder open on fd.
bool Has(const FileDirRef& d, const char* name) {
    struct stat st;
    return fstatat(d->Fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int OpenDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

class FileRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Shell("mkdir -p '" + ws + "/a/b' '" + ws + "/in' && touch '" + ws + "/a/b/mark' '" + ws +
              "/file' '" + outside.Path() + "/secret'");
        symlink(outside.Path().c_str(), (ws + "/out").c_str());
        symlink((ws + "/a").c_str(), (ws + "/inlink").c_str());  // stays inside: still a link
        symlink("a", (ws + "/rel").c_str());
    }
    FileRoot::Walk Walk(const char* dir, bool make = false) {
        out.reset();
        return root.Folder(StrRef(dir), make, &out);
    }

    TempDir dir, outside;
    std::string ws = dir / "ws";
    FileRoot root{StrRef(ws.c_str())};
    FileDirRef out;
};

TEST_F(FileRootTest, ReachesFoldersAndRefusesEveryLinkAndDotDot) {
    struct Case {
        const char* dir;
        FileRoot::Walk walk;
        int err;  // errno of a refusal or failure
    } cases[] = {
        {"", FileRoot::WALK_OK, 0},
        {"a/b", FileRoot::WALK_OK, 0},
        {"./a//b/", FileRoot::WALK_OK, 0},
        {"out", FileRoot::WALK_ESCAPES, ELOOP},
        {"out/x", FileRoot::WALK_ESCAPES, ELOOP},
        {"inlink/b", FileRoot::WALK_ESCAPES, ELOOP},
        {"rel", FileRoot::WALK_ESCAPES, ELOOP},
        {"a/../a", FileRoot::WALK_ESCAPES, ELOOP},
        {"..", FileRoot::WALK_ESCAPES, ELOOP},
        {"file/x", FileRoot::WALK_FAILED, ENOTDIR},
        {"missing/x", FileRoot::WALK_FAILED, ENOENT},
    };
    for (const Case& k : cases) {
        errno = 0;
        EXPECT_EQ(Walk(k.dir), k.walk) << k.dir;
        if (k.walk == FileRoot::WALK_OK) {
            ASSERT_TRUE(out) << k.dir;
            EXPECT_EQ(Has(out, "mark"), std::string(k.dir) != "") << k.dir;
        } else {
            EXPECT_EQ(errno, k.err) << k.dir;
            EXPECT_FALSE(out) << k.dir;
        }
    }
}

// A folder swapped for a link after it was walked: the kept descriptor
// still names the folder that was walked, and a walk of a new name
// beneath the link is refused.
TEST_F(FileRootTest, AFolderSwappedForALinkAfterTheWalkIsHarmless) {
    ASSERT_EQ(Walk("a/b"), FileRoot::WALK_OK);
    FileDirRef first = out;
    ASSERT_EQ(rename((ws + "/a").c_str(), (ws + "/moved").c_str()), 0);
    ASSERT_EQ(symlink(outside.Path().c_str(), (ws + "/a").c_str()), 0);
    ASSERT_EQ(Walk("a/b"), FileRoot::WALK_OK);
    EXPECT_EQ(out, first);
    EXPECT_TRUE(Has(out, "mark"));
    EXPECT_FALSE(Has(out, "secret"));
    // "a" was kept too: a new folder beneath it is made in the moved one.
    EXPECT_EQ(Walk("a/c"), FileRoot::WALK_FAILED);
    EXPECT_EQ(Walk("a/c", true), FileRoot::WALK_OK);
    struct stat st;
    EXPECT_EQ(stat((ws + "/moved/c").c_str(), &st), 0);
    EXPECT_NE(stat((outside.Path() + "/c").c_str(), &st), 0);

    // Forgotten, the name is walked again: now a link.
    root.Forget("a", 1);
    EXPECT_EQ(Walk("a/b"), FileRoot::WALK_ESCAPES);
    EXPECT_EQ(Walk("a/new", true), FileRoot::WALK_ESCAPES);
    EXPECT_EQ(Shell("ls -A '" + outside.Path() + "'"), "secret\n");
}

TEST_F(FileRootTest, MakesMissingFoldersButNeverThroughALink) {
    EXPECT_EQ(Walk("n/e/w", true), FileRoot::WALK_OK);
    struct stat st;
    ASSERT_EQ(stat((ws + "/n/e/w").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(Walk("out/new", true), FileRoot::WALK_ESCAPES);
    EXPECT_EQ(Walk("file/new", true), FileRoot::WALK_FAILED);
    EXPECT_EQ(Shell("ls -A '" + outside.Path() + "'"), "secret\n");

    // A root that is not there yet is made as it is spelled.
    FileRoot fresh{StrRef((dir / "new/root").c_str())};
    FileDirRef d;
    EXPECT_EQ(fresh.Folder(StrRef("x"), false, &d), FileRoot::WALK_FAILED);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(fresh.Folder(StrRef("x"), true, &d), FileRoot::WALK_OK);
    EXPECT_EQ(stat((dir / "new/root/x").c_str(), &st), 0);
}

// Folders removed behind the walk's back: a walk that makes folders
// makes them again (from the deepest one still there); forgetting a
// folder changes the generation and drops what was beneath it.
TEST_F(FileRootTest, RemovedFoldersAreMadeAgain) {
    ASSERT_EQ(Walk("p/q/r", true), FileRoot::WALK_OK);
    unsigned gen = root.Generation();
    Shell("rm -rf '" + ws + "/p/q'");
    ASSERT_EQ(Walk("p/q/r"), FileRoot::WALK_OK);  // still kept: the descriptor of the removed folder
    struct stat st;
    ASSERT_EQ(fstat(out->Fd(), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(Walk("p/q/s", true), FileRoot::WALK_OK);  // q was kept removed: made again
    EXPECT_NE(root.Generation(), gen);
    EXPECT_EQ(stat((ws + "/p/q/s").c_str(), &st), 0);

    gen = root.Generation();
    root.Forget("p", 1);
    EXPECT_NE(root.Generation(), gen);
    Shell("rm -rf '" + ws + "/p'");
    EXPECT_EQ(Walk("p/q/s"), FileRoot::WALK_FAILED);
    EXPECT_EQ(errno, ENOENT);

    // The root itself removed and made again.
    Shell("rm -rf '" + ws + "'");
    EXPECT_EQ(Walk("z", true), FileRoot::WALK_OK);
    EXPECT_EQ(stat((ws + "/z").c_str(), &st), 0);
}

// Many folders: at most kKept descriptors stay open, and a holder's
// folder stays usable after it left the cache.
TEST_F(FileRootTest, KeepsABoundedNumberOfDescriptors) {
    ASSERT_EQ(Walk("a/b"), FileRoot::WALK_OK);
    FileDirRef held = out;
    int before = OpenDescriptors();
    const int n = FileRoot::kKept + 100;
    for (int i = 0; i < n; ++i) {
        std::string name = "many/d" + std::to_string(i);
        ASSERT_EQ(Walk(name.c_str(), true), FileRoot::WALK_OK) << name;
    }
    out.reset();
    EXPECT_LE(OpenDescriptors() - before, (int)FileRoot::kKept + 1);
    EXPECT_TRUE(Has(held, "mark"));
    // Walked again when it was dropped: the same folder.
    ASSERT_EQ(Walk("a/b"), FileRoot::WALK_OK);
    EXPECT_TRUE(Has(out, "mark"));
}

}  // namespace
