// The walk beneath a root on real folders and links: what it reaches and
// refuses, the folders it makes, the descriptors it keeps (and how many),
// what forgetting a folder does, and the check of a kept folder in a new
// call (what it refuses, under a race and a mount, and what it costs at
// depth; where openat2 works, where the kernel has none and where a
// sandbox refuses it); and file objects set beneath a root, which act in
// the folder walked to whatever is swapped in on the way.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/fileroot.h"
#include "p4/sys/filesys.h"
#include "testsupport/refuse.h"
#include "testsupport/syscalls.h"
#include "testsupport/tempdir.h"

#include "file_util.h"

using filetest::Fmt;
using filetest::ModeOf;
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

// Runs the rest of a test with kept folders checked level by level from
// the root, as on kernels without openat2, when `levels`; else in one
// call, which where openat2 is refused (FileRootRefused below) the first
// check finds out.
class CheckMode {
  public:
    explicit CheckMode(bool levels) { FileRoot::checkInOneCall = !levels; }
    ~CheckMode() { FileRoot::checkInOneCall = true; }
};

const char* ModeName(bool levels) {
    if (levels)
        return "level by level";
    return testsupport::Openat2Refused() ? "in one call, openat2 refused" : "in one call";
}

// A new call: a kept folder serves it only where it still stands.  One
// that stands is served as kept; one replaced (renamed, moved out, swapped
// for a link, a folder above it renamed, moved out or swapped for a link
// to where it went, or its root moved aside and made again, or the link
// that spells the root pointed elsewhere) is walked afresh, and the check
// itself never follows the link.  With the folders checked in one call
// and level by level, and the root spelled directly and through a link.
TEST_F(FileRootTest, AKeptFolderServesANewCallOnlyWhereItStillStands) {
    const std::string linked = dir / "wslink";
    ASSERT_EQ(symlink("ws", linked.c_str()), 0);
    struct Case {
        const char* name;
        std::string change;  // a shell command, in the workspace
        FileRoot::Walk walk;
    } cases[] = {
        {"renamed", "mv a/b/c a/b/c.old && mkdir a/b/c", FileRoot::WALK_OK},
        {"parent renamed", "mv a/b a/b.old && mkdir -p a/b/c", FileRoot::WALK_OK},
        {"top renamed", "mv a a.old && mkdir -p a/b/c", FileRoot::WALK_OK},
        {"moved out", "mv a/b/c '" + outside.Path() + "/c' && mkdir a/b/c", FileRoot::WALK_OK},
        {"a link", "mv a/b/c a/b/c.old && ln -s '" + outside.Path() + "' a/b/c", FileRoot::WALK_ESCAPES},
        {"parent a link to it", "mv a/b a/b.old && ln -s b.old a/b", FileRoot::WALK_ESCAPES},
        {"top moved out, a link to it", "mv a '" + outside.Path() + "/a' && ln -s '" + outside.Path() + "/a' a",
         FileRoot::WALK_ESCAPES},
        {"root moved", "cd .. && mv ws ws.old && mkdir -p ws/a/b/c", FileRoot::WALK_OK},
        {"root's link pointed elsewhere", "cd .. && cp -a ws ws.old && rm -rf ws.old/a/b/c/mark && "
                                          "ln -sfn ws.old wslink",
         FileRoot::WALK_OK},
    };
    for (bool levels : {false, true}) {
        CheckMode mode(levels);
        for (const std::string& spelled : {ws, linked}) {
            FileRoot r{StrRef(spelled.c_str())};
            for (const Case& k : cases) {
                if (spelled == ws && std::string(k.name) == "root's link pointed elsewhere")
                    continue;
                SCOPED_TRACE(std::string(k.name) + ", " + ModeName(levels) + ", root " + spelled);
                Shell("cd '" + dir.Path() + "' && ln -sfn ws wslink && rm -rf ws ws.old '" + outside.Path() +
                      "/c' '" + outside.Path() + "/a' && mkdir -p ws/a/b/c && touch ws/a/b/c/mark");
                r.NewCall();
                ASSERT_EQ(r.Folder(StrRef("a/b/c"), false, &out), FileRoot::WALK_OK);
                ASSERT_TRUE(Has(out, "mark"));
                FileDirRef first = out;
                r.NewCall();
                ASSERT_EQ(r.Folder(StrRef("a/b/c"), false, &out), FileRoot::WALK_OK);
                EXPECT_EQ(out, first);  // still there: the same descriptor

                Shell("cd '" + ws + "' && " + k.change);
                // Within the call the folder walked still serves.
                ASSERT_EQ(r.Folder(StrRef("a/b/c"), false, &out), FileRoot::WALK_OK);
                EXPECT_EQ(out, first);
                unsigned gen = r.Generation();
                r.NewCall();
                EXPECT_NE(r.Generation(), gen);
                out.reset();
                EXPECT_EQ(r.Folder(StrRef("a/b/c"), false, &out), k.walk);
                if (k.walk == FileRoot::WALK_OK) {
                    EXPECT_FALSE(Has(out, "mark"));
                    EXPECT_EQ(r.Folder(StrRef("a/b/c/new"), true, &out), FileRoot::WALK_OK);
                    EXPECT_EQ(Shell("cd '" + spelled + "' && ls a/b/c"), "new\n");
                } else {
                    EXPECT_FALSE(out);
                    EXPECT_EQ(r.Folder(StrRef("a/b/c/new"), true, &out), FileRoot::WALK_ESCAPES);
                }
            }
        }
    }
    EXPECT_EQ(Shell("ls -A '" + outside.Path() + "'"), "secret\n");
}

using testsupport::SystemCalls;

// The check of a kept folder in a new call costs as many system calls
// at depth 20 as at depth 2, and at depth 1 no more; the folders above
// are not checked.  Where a sandbox refuses openat2 with EPERM (a seccomp
// filter in the child), the first check pays for the refused openat2 and
// one more tried where it must succeed (and for the root's stat when its
// path holds a link), and from then on a check costs what the walk level
// by level costs: openat2 is not tried again.  The root spelled directly
// and through a link.
TEST_F(FileRootTest, TheCheckOfAKeptFolderCostsTheSameAtAnyDepth) {
    if (testsupport::Openat2Refused())
        GTEST_SKIP() << "counts each mode itself";
    std::string deep;
    for (int level = 1; level <= 20; ++level)
        deep += (level > 1 ? "/l" : "l") + std::to_string(level);
    Shell("mkdir -p '" + ws + "/" + deep + "' && ln -s ws '" + dir.Path() + "/wslink'");
    const std::string keys[] = {"l1", "l1/l2", deep};
    for (const std::string& spelled : {ws, dir / "wslink"}) {
        SCOPED_TRACE(spelled);
        FileRoot r{StrRef(spelled.c_str())};
        for (int round = 0; round < 2; ++round) {  // the second with every buffer grown
            r.NewCall();
            for (const std::string& key : keys)
                ASSERT_EQ(r.Folder(StrRef(key.c_str()), false, &out), FileRoot::WALK_OK) << key;
        }
        if (!FileRoot::checkInOneCall)
            GTEST_SKIP() << "no openat2 here";
        r.NewCall();
        auto check = [&](int i) {
            FileDirRef d;
            if (r.Folder(StrRef(keys[i].c_str()), false, &d) != FileRoot::WALK_OK)
                _exit(3);
        };
        // With openat2 refused: the first check, and one after it, in a
        // new call.
        auto refused = [&](int i, bool first) {
            return [&, i, first] {
                if (!testsupport::RefuseSystemCall(SYS_openat2, EPERM))
                    return false;
                if (!first) {
                    check(i);
                    r.NewCall();
                }
                return true;
            };
        };
        long inOne[3], levels[3], refusedFirst[3], refusedLater[3];
        for (int i = 0; i < 3; ++i) {
            inOne[i] = SystemCalls([&] { check(i); });
            {
                CheckMode mode(true);
                levels[i] = SystemCalls([&] { check(i); });
            }
            refusedFirst[i] = SystemCalls([&] { check(i); }, refused(i, true));
            refusedLater[i] = SystemCalls([&] { check(i); }, refused(i, false));
            if (inOne[i] < 0 || levels[i] < 0 || refusedFirst[i] < 0 || refusedLater[i] < 0)
                GTEST_SKIP() << "cannot trace or filter a child here";
        }
        EXPECT_EQ(inOne[2], inOne[1]) << "depth 20 against depth 2";
        EXPECT_EQ(inOne[0], inOne[1]) << "depth 1 against depth 2";
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(keys[i]);
            EXPECT_EQ(refusedFirst[i] - levels[i], spelled == ws ? 2 : 3);
            EXPECT_EQ(refusedLater[i], levels[i]);
        }
    }
}

// What openat2 answers about the path (a link below the root, a folder
// missing or a file in its place) is the kept folder not standing: it is
// not served, and the process goes on checking in one call.
TEST_F(FileRootTest, AnOpenat2RefusalOfThePathKeepsTheCheckInOneCall) {
    if (testsupport::Openat2Refused())
        GTEST_SKIP() << "about an openat2 that works";
    struct Case {
        const char* name;
        const char* key;     // the kept folder checked
        const char* change;  // a shell command, in the workspace
        FileRoot::Walk walk;
        int err;
    } cases[] = {
        {"a link on the way", "a/b/c", "mv a/b a/b.old && ln -s b.old a/b", FileRoot::WALK_ESCAPES, ELOOP},
        {"the folder a link", "a/b", "mv a/b a/b.old && ln -s b.old/c a/b", FileRoot::WALK_ESCAPES, ELOOP},
        {"missing", "a/b/c", "rm -rf a/b", FileRoot::WALK_FAILED, ENOENT},
        {"a file in its place", "a/b/c", "rm -rf a/b && touch a/b", FileRoot::WALK_FAILED, ENOTDIR},
    };
    CheckMode mode(false);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Shell("cd '" + ws + "' && rm -rf a && mkdir -p a/b/c");
        root.NewCall();
        ASSERT_EQ(Walk("a/b/c"), FileRoot::WALK_OK);
        Shell("cd '" + ws + "' && " + k.change);
        root.NewCall();
        errno = 0;
        EXPECT_EQ(Walk(k.key), k.walk);
        EXPECT_EQ(errno, k.err);
        EXPECT_FALSE(out);
        EXPECT_TRUE(FileRoot::checkInOneCall);
    }
}

// openat2 itself refused by a seccomp filter in a child, with the errno
// of a sandbox (EPERM), of a kernel without it (ENOSYS) or of an older
// one that does not know a flag (EINVAL, E2BIG, EOPNOTSUPP): the first
// check finds that out and the walk checks level by level from then on; a
// kept folder that stands is served as kept, one replaced is walked
// afresh.
TEST_F(FileRootTest, AnOpenat2RefusedItselfTurnsTheCheckToTheWalk) {
    for (int err : {EPERM, ENOSYS, EINVAL, E2BIG, EOPNOTSUPP}) {
        SCOPED_TRACE(strerror(err));
        CheckMode mode(false);
        Shell("cd '" + ws + "' && rm -rf a a.old && mkdir -p a/b && touch a/b/mark");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FileDirRef first, d;
            if (root.Folder(StrRef("a/b"), false, &first) != FileRoot::WALK_OK)
                _exit(3);
            if (!testsupport::RefuseSystemCall(SYS_openat2, err))
                _exit(testsupport::kRefuseUnavailable);
            root.NewCall();
            if (root.Folder(StrRef("a/b"), false, &d) != FileRoot::WALK_OK || d != first)
                _exit(4);  // walked afresh, though it stands
            if (FileRoot::checkInOneCall)
                _exit(5);
            if (rename((ws + "/a").c_str(), (ws + "/a.old").c_str()) != 0 || mkdir((ws + "/a").c_str(), 0777) != 0 ||
                mkdir((ws + "/a/b").c_str(), 0777) != 0)
                _exit(6);
            root.NewCall();
            if (root.Folder(StrRef("a/b"), false, &d) != FileRoot::WALK_OK || Has(d, "mark"))
                _exit(7);  // the moved folder served
            _exit(0);
        }
        int code = filetest::WaitExit(child, 60);
        if (code == testsupport::kRefuseUnavailable)
            GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(code, 0);
    }
}

// Folders that a mount covers between calls, the kept one or one above
// it, in a mount namespace of a child process (skipped where one cannot
// be made): the kept folder no longer stands at its path.
TEST_F(FileRootTest, AKeptFolderCoveredByAMountIsNotServed) {
    for (bool levels : {false, true}) {
        for (const char* covered : {"a/b", "a"}) {
            SCOPED_TRACE(std::string(covered) + ", " + ModeName(levels));
            CheckMode mode(levels);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                    _exit(77);
                FileDirRef d;
                if (root.Folder(StrRef("a/b"), false, &d) != FileRoot::WALK_OK || !Has(d, "mark"))
                    _exit(3);
                if (mount("none", (ws + "/" + covered).c_str(), "tmpfs", 0, nullptr) != 0)
                    _exit(77);
                Shell("mkdir -p '" + ws + "/a/b'");
                root.NewCall();
                if (root.Folder(StrRef("a/b"), false, &d) != FileRoot::WALK_OK)
                    _exit(4);
                _exit(Has(d, "mark") ? 5 : 0);  // the covered folder served
            }
            int code = filetest::WaitExit(child, 90);
            if (code == 77)
                GTEST_SKIP() << "no mount namespace here";
            EXPECT_EQ(code, 0);
        }
    }
}

// A folder exchanged with a link to the outside (which has the same names
// beneath it) again and again while calls come: a call is served by the
// folder inside or refused, never by the outside.
TEST_F(FileRootTest, AFolderExchangedWithALinkMeanwhileNeverServesTheOutside) {
    Shell("mkdir -p '" + ws + "/a/b/c' '" + outside.Path() + "/c' && touch '" + ws + "/a/b/c/mark' '" +
          outside.Path() + "/c/secret'");
    const std::string b = ws + "/a/b", link = ws + "/a/L";
    ASSERT_EQ(symlink(outside.Path().c_str(), link.c_str()), 0);
    if (renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "no RENAME_EXCHANGE here: " << strerror(errno);
    renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    for (bool levels : {false, true}) {
        SCOPED_TRACE(ModeName(levels));
        CheckMode mode(levels);
        pid_t swapper = fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;)
                renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        }
        int served = 0, outsideServed = 0;
        for (int i = 0; i < 3000; ++i) {
            root.NewCall();
            for (const char* key : {"a/b/c", "a/b"}) {
                out.reset();
                if (root.Folder(StrRef(key), false, &out) != FileRoot::WALK_OK)
                    continue;
                ++served;
                outsideServed += Has(out, "secret") || Has(out, "c/secret");
            }
        }
        kill(swapper, SIGKILL);
        filetest::WaitExit(swapper, 60);
        struct stat st;
        if (lstat(b.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        EXPECT_GT(served, 0);
        EXPECT_EQ(outsideServed, 0);
    }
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

    // A process that may open few files keeps a quarter of them at most,
    // and can still open others after walking many folders.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close_range(3, ~0U, 0);  // the parent's walks are not the child's
        struct rlimit rl = {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
            _exit(2);
        FileRoot small{StrRef(ws.c_str())};
        FileDirRef d;
        for (int i = 0; i < 100; ++i) {
            std::string name = "many/d" + std::to_string(i);
            if (small.Folder(StrRef(name.c_str()), false, &d) != FileRoot::WALK_OK)
                _exit(3);
        }
        d.reset();
        int fds[40];
        for (int& fd : fds)
            if ((fd = open(ws.c_str(), O_RDONLY)) < 0)
                _exit(4);
        _exit(0);
    }
    EXPECT_EQ(filetest::WaitExit(child, 90), 0);
}

// Mode, time, size and content of every file of a folder.
std::string Fingerprints(const std::string& dir) {
    return Shell("cd '" + dir + "' && for f in $(ls -A); do stat -c '%n %a %Y %s' \"$f\"; cat \"$f\"; done");
}

class FileBeneathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Shell("mkdir -p '" + ws + "/d'");
        for (const char* n : {"f", "c", "k", "w", "%mac", "mac", "ln", "tmp.1.1"})
            outside.Write(n, std::string("outside ") + n + "\n");
        chmod((outside / "c").c_str(), 0400);
        Shell("touch -d @1000000000 '" + outside.Path() + "'/*");
        before = Fingerprints(outside.Path());
        dir.Write("ws/d/f", "inside f\n");
        dir.Write("ws/d/c", "inside c\n");
        dir.Write("ws/d/k", "inside k\n");
    }
    // A file object of `type` for ws/<rel>, beneath the root.
    std::unique_ptr<FileSys> At(const std::string& rel, int type = FST_BINARY) {
        std::unique_ptr<FileSys> f(FileSys::Create((FileSysType)type));
        f->Set((ws + "/" + rel).c_str());
        f->Beneath(root, StrRef(rel.c_str()));
        return f;
    }
    // The workspace folder d moves away and a link to the outside folder
    // takes its name.
    void Swap() {
        ASSERT_EQ(rename((ws + "/d").c_str(), (ws + "/moved").c_str()), 0);
        ASSERT_EQ(symlink(outside.Path().c_str(), (ws + "/d").c_str()), 0);
    }

    TempDir dir, outside;
    std::string ws = dir / "ws";
    std::shared_ptr<FileRoot> root = std::make_shared<FileRoot>(StrRef(ws.c_str()));
    std::string before;
};

// Every operation after the folder was walked to acts in that folder,
// now "moved", though a link to the outside has taken its name.
TEST_F(FileBeneathTest, OperationsActInTheFolderWalkedToAfterASwap) {
    auto f = At("d/f"), c = At("d/c"), k = At("d/k"), w = At("d/w");
    auto mac = At("d/mac", FST_APPLEFILE), ln = At("d/ln", FST_SYMLINK);
    ASSERT_TRUE(f->Stat() & FSS_EXISTS);  // walks to d: kept by the root
    Swap();
    Error e;
    StrBuf got;
    f->NoFollow();
    f->ReadFile(&got, &e);
    EXPECT_EQ(std::string(got.Text(), got.Length()), "inside f\n");
    c->Chmod(FPM_RW, &e);
    c->ModTime((time_t)1200000000);
    c->ChmodTime(&e);
    k->Unlink(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_FALSE(k->Stat() & FSS_EXISTS);

    // A file written the workspace's way: a temporary claimed beside the
    // target, written and renamed onto it.
    std::unique_ptr<FileSys> t(FileSys::Create(FST_BINARY));
    t->MakeTempBeside(w.get());
    ASSERT_TRUE(t->IsClaimed());
    t->SetDeleteOnClose();
    t->Open(FOM_WRITE, &e);
    t->Write("new w\n", 6, &e);
    t->Close(&e);
    t->Rename(w.get(), &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);

    // An Apple file (data and "%" header) and a link.
    // AppleSingle: magic, version, filler, one entry (the data fork: id
    // 1, offset 38, length 5), the data.
    std::string single("\0\5\026\0\0\2\0\0", 8);
    single += std::string(16, '\0') + std::string("\0\1\0\0\0\1\0\0\0\046\0\0\0\5", 14) + "data\n";
    mac->Open(FOM_WRITE, &e);
    mac->Write(single.data(), (int)single.size(), &e);
    mac->Close(&e);
    ln->Open(FOM_WRITE, &e);
    ln->Write("target", 6, &e);
    ln->Close(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);

    const std::string moved = ws + "/moved";
    EXPECT_EQ(TempDir::Read(moved + "/w"), "new w\n");
    EXPECT_EQ(ModeOf(moved + "/c") & 0200, 0200);
    struct stat st;
    ASSERT_EQ(stat((moved + "/c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1200000000);
    EXPECT_EQ(Shell("readlink '" + moved + "/ln'"), "target\n");
    EXPECT_EQ(TempDir::Read(moved + "/mac"), "data\n");
    EXPECT_EQ(Shell("ls -A '" + moved + "'"), "%mac\nc\nf\nln\nmac\nw\n");
    EXPECT_EQ(Fingerprints(outside.Path()), before);
}

// A temporary claimed beside its target stays with the folder it was
// claimed in across calls.  When that folder moved, the rename onto the
// target (now in a new folder) fails and says why, and the temporary is
// removed from the moved folder; a target in the folder it was claimed in
// is replaced as usual.
TEST_F(FileBeneathTest, AClaimedTemporaryGoesOnlyIntoTheFolderItWasClaimedIn) {
    for (bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "moved" : "in place");
        Shell("rm -rf '" + ws + "/moved'; mkdir -p '" + ws + "/d'");
        auto w = At("d/w");
        std::unique_ptr<FileSys> t(FileSys::Create(FST_BINARY));
        t->MakeTempBeside(w.get());
        ASSERT_TRUE(t->IsClaimed());
        t->SetDeleteOnClose();
        Error e;
        t->Open(FOM_WRITE, &e);
        t->Write("new w\n", 6, &e);
        t->Close(&e);
        root->NewCall();
        if (moved)
            Shell("mv '" + ws + "/d' '" + ws + "/moved' && mkdir '" + ws + "/d'");
        ASSERT_TRUE(t->NamesClaim());
        t->Rename(w.get(), &e);
        if (!moved) {
            ASSERT_FALSE(e.Test()) << Fmt(e);
            EXPECT_EQ(TempDir::Read(ws + "/d/w"), "new w\n");
            continue;
        }
        EXPECT_EQ(Fmt(e), "rename: " + ws + "/d/w: the folder this file was written in no longer stands at "
                          "that path; nothing replaced");
        t.reset();
        EXPECT_EQ(Shell("ls -A '" + ws + "/d' '" + ws + "/moved'"), ws + "/d:\n\n" + ws + "/moved:\nc\nf\nk\n");
    }
}

// A link on the way (the folder was swapped before the first walk):
// every operation fails, and nothing outside is read, made or changed.
TEST_F(FileBeneathTest, ALinkOnTheWayFailsEveryOperation) {
    Swap();
    auto f = At("d/f"), c = At("d/c"), k = At("d/k"), w = At("d/new/w");
    EXPECT_EQ(f->Stat(), 0);
    EXPECT_EQ(f->StatModTime(), 0);
    struct Op {
        const char* name;
        std::function<void(Error*)> run;
    } ops[] = {
        {"read", [&](Error* e) { f->NoFollow(); f->Open(FOM_READ, e); }},
        {"chmod", [&](Error* e) { c->Chmod(FPM_RW, e); }},
        {"unlink", [&](Error* e) { k->Unlink(e); }},
        {"mkdir", [&](Error* e) { w->MkDir(e); }},
        {"rename", [&](Error* e) { f->Rename(k.get(), e); }},
    };
    for (const Op& op : ops) {
        Error e;
        op.run(&e);
        EXPECT_TRUE(e.Test()) << op.name;
        EXPECT_NE(Fmt(e).find("Too many levels of symbolic links"), std::string::npos) << op.name << Fmt(e);
    }
    std::unique_ptr<FileSys> t(FileSys::Create(FST_BINARY));
    t->MakeTempBeside(w.get());
    EXPECT_FALSE(t->IsClaimed());
    EXPECT_TRUE(f->NeedMkDir());
    EXPECT_EQ(Fingerprints(outside.Path()), before);
}

// Emptied folders above a file go up to the root or a kept folder, never
// further; the root's descriptor forgets the removed ones, and a folder
// needed again is made again.
TEST_F(FileBeneathTest, EmptiedFoldersGoUpToTheRootOrAKeptFolder) {
    Shell("mkdir -p '" + ws + "/a/b/c' '" + ws + "/x/y'");
    auto abc = At("a/b/c/f"), xy = At("x//y/./f");
    EXPECT_FALSE(abc->NeedMkDir());
    abc->KeepDirs(StrRef((ws + "/a").c_str()));
    Error e;
    abc->RmDir(&e);
    xy->RmDir(&e);
    EXPECT_EQ(Shell("cd '" + ws + "' && find . | sort"), ".\n./a\n./d\n./d/c\n./d/f\n./d/k\n");
    EXPECT_TRUE(abc->NeedMkDir());
    abc->MkDir(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    EXPECT_FALSE(abc->NeedMkDir());
    EXPECT_EQ(Shell("cd '" + ws + "/a' && find . | sort"), ".\n./b\n./b/c\n");
}

// Every case of the walk and of file objects beneath a root, in this
// program started again where a seccomp filter refuses openat2 with
// EPERM, as many container sandboxes answer a call they do not know: the
// first check in one call finds that out, and the walk checks level by
// level from then on.
TEST(FileRootRefused, EveryCaseHoldsWhereASandboxRefusesOpenat2) {
    if (testsupport::Openat2Refused())
        GTEST_SKIP() << "already refused here";
    std::string said;
    int code = testsupport::RunRefusingOpenat2("FileRootTest.*:FileBeneathTest.*", EPERM, &said);
    if (code == testsupport::kRefuseUnavailable)
        GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(code, 0) << said;
}

}  // namespace
