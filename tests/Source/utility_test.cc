// Path arguments, wildcard escaping, state bits and list partitioning.
#include <gtest/gtest.h>

#include "Common/CommandLine.h"
#include "Source/P4Utility.h"

namespace {

// Splits a command-line text the way the connection context does.
std::vector<std::string> Split(const std::string& line) {
    // CommandLineToArgv allocates the word array, so the words are copied into the vector before
    // CommandLineFreeArgs releases it.
    int argc = 0;
    char** argv = CommandLineToArgv(line.c_str(), &argc);
    std::vector<std::string> words(argv, argv + argc);
    CommandLineFreeArgs(argv);
    return words;
}

// Each row pairs action, head action, have revision and head revision with expected state bits.
// The "05"/"5" row expects the same bits as the "5"/"7" row, not those of an equal pair. So a have
// revision with a leading zero counts as differing from the head revision.
TEST(P4Utility, ActionToStateTable) {
    struct Row {
        const char *action, *headAction, *haveRev, *headRev;
        int state;
    } rows[] = {
        {"edit", "edit", "5", "5", 18},     {"", "edit", "5", "7", 4},
        {"", "add", "", "1", 516},          {"", "delete", "", "3", 0},
        {"", "delete", "2", "3", 132},      {"", "move/delete", "2", "3", 131204},
        {"move/add", "", "", "", 65792},    {"", "", "4", "", 2},
        {"", "edit", "05", "5", 4},         {"move/delete", "", "", "", 65600},
        {"add", "move/add", "", "2", 256 | 4 | 512 | 131072},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.state, ActionToState(r.action, r.headAction, r.haveRev, r.headRev))
            << r.action << "/" << r.headAction << "/" << r.haveRev << "/" << r.headRev;
}

// The "%23" → "%2523" case shows that only the '%' is escaped, so encoded text is not taken as
// already escaped. WildcardsRemove decodes only the uppercase forms, leaving "%2a" alone. The loop
// checks that removing undoes adding for odd inputs, including the empty string.
TEST(P4Utility, WildcardsRoundTrip) {
    EXPECT_EQ("a%25b%23c%40d%2Ae", WildcardsAdd("a%b#c@d*e"));
    EXPECT_EQ("a%b#c@d*e", WildcardsRemove("a%25b%23c%40d%2Ae"));
    EXPECT_EQ("%2523", WildcardsAdd("%23"));
    EXPECT_EQ("%23", WildcardsRemove("%2523"));
    EXPECT_EQ("%2a", WildcardsRemove("%2a"));
    for (const char* p : {"%", "%%23", "#@*%", "x%2Ay", ""})
        EXPECT_EQ(p, WildcardsRemove(WildcardsAdd(p)));
}

// Every emitted path is quoted and followed by a space. For a directory, flags 2, 3 and 7 append
// "...", flag 1 alone appends "*", and flag 5 emits nothing. Flag 5 escapes wildcard characters in
// a file name where flag 2 does not.
TEST(P4Utility, ResolvePathsExamples) {
    struct Row {
        const char* path;
        int flags;
        const char* text;
    } rows[] = {
        {"/w/Assets/Art/", 3, "\"/w/Assets/Art/...\" "},
        {"/w/Assets/Art/", 2, "\"/w/Assets/Art/...\" "},
        {"/w/Assets/Art/", 1, "\"/w/Assets/Art/*\" "},
        {"/w/Assets/Art/", 5, ""},
        {"/w/Assets/Art/", 7, "\"/w/Assets/Art/...\" "},
        {"/w/Assets/a@b#1.png", 5, "\"/w/Assets/a%40b%231.png\" "},
        {"/w/Assets/a@b#1.png", 2, "\"/w/Assets/a@b#1.png\" "},
        {"/w/Assets/x.png.meta", 5, "\"/w/Assets/x.png.meta\" "},
        {"/w/#tmp/", 3, "\"/w/%23tmp/...\" "},
        // Depot paths come from the server already escaped: never twice.
        {"//depot/a%40b%25c.png", 5, "\"//depot/a%40b%25c.png\" "},
        {"//depot/a%40b/", 3, "\"//depot/a%40b/...\" "},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.text, ResolvePaths(VersionedAssetList{VersionedAsset(r.path)}, r.flags))
            << r.path << " " << r.flags;
    // An empty list gives an empty string. With the two-path list, the fourth argument is added
    // inside each path's quotes.
    EXPECT_EQ("", ResolvePaths(VersionedAssetList(), 3));
    VersionedAssetList two = {VersionedAsset("/a b/c"), VersionedAsset("/d")};
    EXPECT_EQ("\"/a b/cX\" \"/dX\" ", ResolvePaths(two, 0, "", "X"));
    std::vector<std::string> list{"kept"};
    // The vector form appends unquoted paths after whatever the list already holds.
    ResolvePaths(list, two, 0);
    EXPECT_EQ((std::vector<std::string>{"kept", "/a b/c", "/d"}), list);
}

// Whatever a host path holds, it reaches the server as exactly one argument
// that is not a flag.
TEST(P4Utility, HostPathsBecomeOneArgumentEach) {
    // SetPathBase is global state. Relative paths are put under "/proj", so "-f" becomes
    // "/proj/-f" and cannot read as a flag, while absolute paths stay unchanged. The base is reset
    // at the end so that later tests see no base.
    SetPathBase("/proj");
    VersionedAssetList assets = {VersionedAsset("-f"), VersionedAsset("a\" -c \"b"),
                                 VersionedAsset("/x\\\"y\\"), VersionedAsset("sub/ -n")};
    std::vector<std::string> words = Split("edit " + ResolvePaths(assets, 0));
    EXPECT_EQ((std::vector<std::string>{"edit", "/proj/-f", "/proj/a\" -c \"b", "/x\\\"y\\",
                                        "/proj/sub/ -n"}),
              words);
    SetPathBase("");
}

// With kPathWild, names containing "..." are left out of the output. Each one is reported as an
// error item in refused, which is why there are two items here. The vector form drops them as
// well.
TEST(P4Utility, NameWithRecursiveWildcardIsRefused) {
    VersionedAssetList assets = {VersionedAsset("/w/a...b"), VersionedAsset("/w/ok"),
                                 VersionedAsset("/w/x.../")};
    VCSStatus refused;
    EXPECT_EQ("\"/w/ok\" ", ResolvePaths(assets, kPathWild, "", "", &refused));
    ASSERT_EQ(2u, refused.size());
    EXPECT_NE(std::string::npos, refused.begin()->message.find("/w/a...b"));
    EXPECT_EQ(VCSSEV_Error, refused.begin()->severity);
    std::vector<std::string> list;
    ResolvePaths(list, assets, kPathWild | kPathRecursive);
    EXPECT_EQ((std::vector<std::string>{"/w/ok"}), list);
}

// "-1" maps to "default" and a plain digit string passes through unchanged. The literal word
// "default", signs, spaces, quotes, a flag and eleven digits are all refused.
TEST(P4Utility, ChangelistArgumentAcceptsNumbersAndDefaultOnly) {
    std::string arg;
    EXPECT_TRUE(ChangelistArgument("-1", arg));
    EXPECT_EQ("default", arg);
    EXPECT_TRUE(ChangelistArgument("42", arg));
    EXPECT_EQ("42", arg);
    for (const char* bad : {"", "-2", "-c", "4 2", "12345678901", "default", "1\"", "+3"})
        EXPECT_FALSE(ChangelistArgument(bad, arg)) << bad;
}

// The workspace root is removed and "/" is put before the rest. So "/home/u/ws/Assets/a.png" gives
// "//Assets/a.png", and the root itself gives "/".
TEST(P4Utility, WorkspacePathToDepotPath) {
    EXPECT_EQ("//Assets/a.png", WorkspacePathToDepotPath("/home/u/ws", "/home/u/ws/Assets/a.png"));
    EXPECT_EQ("/", WorkspacePathToDepotPath("/home/u/ws", "/home/u/ws"));
}

// Per the expected lists, l1 keeps items that have kDeletedLocal and lack kMovedLocal. "/b" has
// both and "/c" lacks kDeletedLocal, so both move to l2 in their original order. The earlier
// "/old" in l2 is discarded.
TEST(P4Utility, PartitionKeepsOrderAndEmptiesSecondList) {
    VersionedAssetList l1 = {VersionedAsset("/a", kDeletedLocal, ""),
                             VersionedAsset("/b", kDeletedLocal | kMovedLocal, ""),
                             VersionedAsset("/c", kSynced, ""),
                             VersionedAsset("/d", kDeletedLocal, "")};
    VersionedAssetList l2 = {VersionedAsset("/old")};
    Partition(StateFilter(kDeletedLocal, kMovedLocal), l1, l2);
    ASSERT_EQ(2u, l1.size());
    EXPECT_EQ("/a", l1[0].GetPath());
    EXPECT_EQ("/d", l1[1].GetPath());
    ASSERT_EQ(2u, l2.size());
    EXPECT_EQ("/b", l2[0].GetPath());
    EXPECT_EQ("/c", l2[1].GetPath());
    VersionedAssetList empty, out = {VersionedAsset("/x")};
    // Even with nothing to move, the second list is cleared.
    Partition(StateFilter(0, 0), empty, out);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(out.empty());
}

// PathToMovedPath swaps path and moved path, so a second call restores the first.
TEST(P4Utility, PathToMovedPathTwiceRestores) {
    VersionedAsset a("/new");
    a.SetMovedPath("/old");
    VersionedAssetList l = {a};
    PathToMovedPath(l);
    EXPECT_EQ("/old", l[0].GetPath());
    PathToMovedPath(l);
    EXPECT_EQ("/new", l[0].GetPath());
}

}  // namespace
