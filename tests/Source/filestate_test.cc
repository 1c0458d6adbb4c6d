// States from "fstat" records whatever the order of their tags, a file that
// cannot be examined, and the sync messages that name workspace files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Source/P4GetLatestCommand.h"
#include "Source/P4StatusCommand.h"
#include "p4/support/strdict.h"
#include "testsupport/tempdir.h"

namespace {

typedef std::vector<std::pair<const char*, const char*>> Tags;

int StateOf(const Tags& tags, bool* kept = nullptr) {
    StrBufDict dict;
    for (const auto& t : tags) dict.SetVar(t.first, t.second);
    VersionedAsset asset;
    bool k = P4StatusBaseCommand::RecordToAsset(&dict, asset);
    if (kept) *kept = k;
    return asset.GetState();
}

// Every order of the record's tags gives the same state.
int SameInEveryOrder(Tags tags) {
    std::sort(tags.begin(), tags.end());
    int first = StateOf(tags);
    do {
        EXPECT_EQ(first, StateOf(tags)) << "order starting " << tags[0].first;
    } while (std::next_permutation(tags.begin(), tags.end()));
    return first;
}

TEST(StatusRecord, LockBitsWhateverTheTagOrder) {
    const int synced = kSynced;
    // An exclusive type opened here for edit is locked by us.
    EXPECT_EQ(kCheckedOutLocal | synced | kLockedLocal,
              SameInEveryOrder({{"headType", "binary+l"}, {"action", "edit"},
                                {"headRev", "1"}, {"haveRev", "1"}}));
    // Opened elsewhere: checked out remotely, and locked when exclusive.
    EXPECT_EQ(kCheckedOutRemote | kLockedRemote | synced,
              SameInEveryOrder({{"headType", "text+l"}, {"otherOpen", "1"},
                                {"headRev", "2"}, {"haveRev", "2"}}));
    EXPECT_EQ(kCheckedOutRemote | synced,
              SameInEveryOrder({{"headType", "text"}, {"otherOpen", "1"},
                                {"headRev", "2"}, {"haveRev", "2"}}));
    EXPECT_EQ(kLockedLocal | kLockedRemote | kConflicted,
              SameInEveryOrder({{"ourLock", ""}, {"otherLock", "x"}, {"unresolved", ""}}));
}

TEST(StatusRecord, DescDropsTheRecordAndPathsUseSlashes) {
    bool kept = true;
    StateOf({{"clientFile", "/w/a.txt"}, {"desc", "a change"}}, &kept);
    EXPECT_FALSE(kept);

    StrBufDict dict;
    dict.SetVar("clientFile", "C:\\w\\x.png.meta");
    dict.SetVar("movedFile", "\\w\\old.png.meta");
    VersionedAsset asset;
    ASSERT_TRUE(P4StatusBaseCommand::RecordToAsset(&dict, asset));
    EXPECT_EQ("C:/w/x.png.meta", asset.GetPath());
    EXPECT_EQ("/w/old.png.meta", asset.GetMovedPath());
    EXPECT_EQ(kMetaFile, asset.GetState());
}

TEST(StatusRecord, LocalStates) {
    testsupport::TempDir dir;
    std::string ro = dir.Write("ro.txt", "x");
    chmod(ro.c_str(), 0444);
    std::string rw = dir.Write("rw.txt", "x");
    VCSStatus status;
    VersionedAsset a(ro), b(rw), c(dir / "missing.txt");
    P4StatusBaseCommand::AddLocalStates(a, status);
    P4StatusBaseCommand::AddLocalStates(b, status);
    P4StatusBaseCommand::AddLocalStates(c, status);
    EXPECT_EQ(kLocal | kReadOnly, a.GetState());
    EXPECT_EQ(kLocal, b.GetState());
    EXPECT_EQ(kNone, c.GetState());
    EXPECT_TRUE(status.empty());
}

// A file that exists but cannot be examined gives an error item for that
// file alone; nothing is thrown.  The check runs in a child whose effective
// user may not search the folder while its real user may (so the existence
// test passes and the permission test fails), which needs root.
TEST(StatusRecord, UnexaminableFileIsAnErrorItem) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to split the real and effective user";
    testsupport::TempDir dir;
    std::string sub = dir / "closed";
    mkdir(sub.c_str(), 0700);
    std::string path = sub + "/a.txt";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    chmod(dir.Path().c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
        if (seteuid(65534) != 0) _exit(3);
        VCSStatus status;
        VersionedAsset asset(path);
        P4StatusBaseCommand::AddLocalStates(asset, status);
        bool ok = asset.GetState() == kLocal && status.size() == 1 &&
                  status.begin()->severity == VCSSEV_Error &&
                  status.begin()->message.find("Could not stat " + path) == 0;
        _exit(ok ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(0, WEXITSTATUS(st));
}

TEST(SyncMessage, OnlyMessagesNamingAFileAndRevision) {
    struct Case {
        const char* message;
        bool ok;
        const char* rev;
        const char* path;
    } cases[] = {
        {"//depot/p/a.txt#3 - updating /w/p/a.txt", true, "3", "/w/p/a.txt"},
        {"//depot/p/b.txt#4 - added as /w/p/b.txt", true, "4", "/w/p/b.txt"},
        {"//depot/p/c.txt#5 - deleted as /w/p/c.txt", true, "5", "/w/p/c.txt"},
        {"//depot/a#1b.txt#2 - refreshing /w/a#1b.txt", true, "2", "/w/a#1b.txt"},
        {"//depot/p/a.txt#3 - is opened for edit - not changed", false, "", ""},
        {"... //depot/p/a.txt - must resolve #3 before submitting", false, "", ""},
        {"//depot/p/a.txt", false, "", ""},
        {"//depot/p/a.txt#", false, "", ""},
        {"//depot/p/a.txt#x - updating /w/a", false, "", ""},
        {"//depot/p/a.txt#3 - ", false, "", ""},
        {"//depot/p/a.txt#3 - updating", false, "", ""},
        {"//depot/p/a.txt#3 - added as ", false, "", ""},
        {"#", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string rev, path;
        bool ok = P4GetLatestCommand::ParseSyncMessage(c.message, rev, path);
        EXPECT_EQ(c.ok, ok) << c.message;
        if (c.ok) {
            EXPECT_EQ(c.rev, rev) << c.message;
            EXPECT_EQ(c.path, path) << c.message;
        }
    }
}

}  // namespace
