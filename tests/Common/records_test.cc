/*
 * Checks the plain record types: VersionedAsset state bits, meta-file detection, paths and
 * ordering; the VCSStatus set with its ordering and substring lookup; severity names; and
 * Changelist fields with its special revision strings.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Common/Changes.h"
#include "Common/Status.h"
#include "Common/VersionedAsset.h"

namespace {

TEST(VersionedAsset, MetaFileRule) {
    // kMetaFile is expected only for a name ending in lower-case ".meta" with something before it,
    // and not when a slash follows.
    const std::pair<std::string, bool> cases[] = {
        {".meta", false}, {"a.meta", true}, {"a.META", false},
        {"dir/x.meta", true}, {"x.meta/", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionedAsset(c.first).HasState(kMetaFile), c.second) << c.first;

    // Once set, a later path does not take the bit away.
    VersionedAsset asset("a.meta", kLocal, "#1");
    EXPECT_EQ(asset.GetState(), kLocal | kMetaFile);
    EXPECT_EQ(asset.GetRevision(), "#1");
    asset.SetPath("b.txt");
    EXPECT_TRUE(asset.HasState(kMetaFile));
    // SetState replaces the whole mask, so unlike SetPath it does drop kMetaFile.
    asset.SetState(kSynced);
    EXPECT_EQ(asset.GetState(), kSynced);
}

TEST(VersionedAsset, StateBitsAndPaths) {
    // A trailing slash marks a folder; an empty path or a plain name does not.
    VersionedAsset asset("from/");
    EXPECT_TRUE(asset.IsFolder());
    EXPECT_FALSE(VersionedAsset().IsFolder());
    EXPECT_FALSE(VersionedAsset("a").IsFolder());

    asset.AddState(kCheckedOutLocal);
    asset.AddState(kLockedLocal);
    asset.RemoveState(kCheckedOutLocal);
    // Removing a bit that is not set leaves the state unchanged.
    asset.RemoveState(kAddedLocal);
    EXPECT_EQ(asset.GetState(), kLockedLocal);
    EXPECT_TRUE(asset.HasState(kLockedLocal));
    EXPECT_FALSE(asset.HasState(kCheckedOutLocal));

    asset.SetMovedPath("to/");
    // Path and moved path trade places, and the state is untouched.
    asset.SwapMovedPaths();
    EXPECT_EQ(asset.GetPath(), "to/");
    EXPECT_EQ(asset.GetMovedPath(), "from/");
    EXPECT_EQ(asset.GetState(), kLockedLocal);

    asset.SetChangeListID("7");
    EXPECT_EQ(asset.GetChangeListID(), "7");
    asset.Reset();
    EXPECT_EQ(asset.GetState(), kNone);
    EXPECT_EQ(asset.GetPath(), "");
    EXPECT_EQ(asset.GetMovedPath(), "");
    EXPECT_EQ(asset.GetRevision(), "");

    VersionedAssetList list{VersionedAsset("b/"), VersionedAsset("a"), VersionedAsset("B"),
                            VersionedAsset("ab")};
    std::sort(list.begin(), list.end());
    // Sorting is by path, byte by byte: "B" before lower case, "a" before "ab", and "b/" last.
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"B", "a", "ab", "b"}));
    EXPECT_EQ(kUnversioned, 262144);
}

TEST(Status, SetOrderAndLookups) {
    VCSStatus status;
    status.insert(VCSStatusItem(VCSSEV_Warn, "dup"));
    status.insert(VCSStatusItem(VCSSEV_Warn, "dup"));
    status.insert(VCSStatusItem(VCSSEV_Error, "dup"));
    status.insert(VCSStatusItem(VCSSEV_Error, "du"));
    // Four inserts leave three entries: an identical severity and message pair is kept once, while
    // the same message under another severity stays separate.
    ASSERT_EQ(status.size(), 3u);
    // Error sorts before Warn, and within Error "du" comes before "dup".
    auto it = status.begin();
    EXPECT_EQ(it->severity, VCSSEV_Error);
    EXPECT_EQ(it->message, "du");
    ++it;
    EXPECT_EQ(it->message, "dup");
    EXPECT_EQ((++it)->severity, VCSSEV_Warn);

    // Matches a substring of any message. An empty needle matches a set with at least one entry,
    // but not an empty set.
    EXPECT_TRUE(StatusContains(status, "up"));
    EXPECT_TRUE(StatusContains(status, ""));
    EXPECT_FALSE(StatusContains(status, "dupe"));
    EXPECT_FALSE(StatusContains(VCSStatus(), ""));

    EXPECT_STREQ(VCSSeverityToString(VCSSEV_OK), "OK");
    EXPECT_STREQ(VCSSeverityToString(VCSSEV_Command), "Command");
    // A severity with no name gives a placeholder instead of failing.
    EXPECT_STREQ(VCSSeverityToString(static_cast<VCSSeverity>(5)), "<UNKNOWN SEVERITY>");
}

TEST(Changelist, FieldsAndSpecialRevisions) {
    Changelist change;
    EXPECT_EQ(change.GetRevision(), "");
    change.SetRevision(kDefaultListRevision);
    change.SetDescription("d");
    change.SetTimestamp("t");
    change.SetCommitter("c");
    EXPECT_EQ(change.GetRevision(), "-1");
    EXPECT_EQ(kNewListRevision, "-2");
    EXPECT_EQ(change.GetDescription() + change.GetTimestamp() + change.GetCommitter(), "dtc");
}

}  // namespace
