/*
 * Builds assets and moves them over the host connection. SetPath is the one place that adds
 * kMetaFile, and every path-taking constructor and the reader go through it. Writer and reader
 * mirror each other: a path line, then a state line.
 */
#include "Common/VersionedAsset.h"

#include "Common/Utility.h"

namespace {
const char kMetaSuffix[] = ".meta";
// sizeof counts the terminating NUL, so this is 5, the length of ".meta".
const std::string::size_type kMetaSuffixLength = sizeof kMetaSuffix - 1;
}  // namespace

VersionedAsset::VersionedAsset() : m_State(kNone) {}

VersionedAsset::VersionedAsset(const std::string& path) : m_State(kNone) { SetPath(path); }

// The given state is stored before SetPath runs, so a kMetaFile bit joins those bits instead of
// being overwritten.
VersionedAsset::VersionedAsset(const std::string& path, int state, const std::string& revision)
    : m_State(state), m_Revision(revision) {
    SetPath(path);
}

void VersionedAsset::SetPath(const std::string& path) {
    m_Path = path;
    // The length test keeps a bare ".meta" from counting as a meta file, while "a.meta" (6 > 5)
    // counts.
    if (m_Path.size() > kMetaSuffixLength && EndsWith(m_Path, kMetaSuffix)) AddState(kMetaFile);
}

// m_ChangeListID is left as it is.
void VersionedAsset::Reset() {
    m_State = kNone;
    m_Path.clear();
    m_MovedPath.clear();
    m_Revision.clear();
}

std::vector<std::string> Paths(const VersionedAssetList& assets) {
    std::vector<std::string> result;
    result.reserve(assets.size());
    // "Assets/Dir/" comes out as "Assets/Dir", and a path made only of slashes becomes empty.
    for (const VersionedAsset& asset : assets) result.push_back(TrimEnd(asset.GetPath(), '/'));
    return result;
}

Connection& operator<<(Connection& conn, const VersionedAsset& asset) {
    // The host reads the two lines as one record: they go out together.
    Connection::Gather record(conn);
    conn.DataLine(asset.GetPath(), MAGeneral);
    conn.DataLine(asset.GetState(), MAGeneral);
    return conn;
}

Connection& operator>>(Connection& conn, VersionedAsset& asset) {
    std::string line;
    conn.ReadLine(line);
    asset.SetPath(line);
    conn.ReadLine(line);
    // This replaces the whole state, including any kMetaFile bit that SetPath just added.
    asset.SetState(ParseDecimal(line));
    return conn;
}

Connection& operator<<(Connection& conn, const VersionedAssetList& assets) {
    // The count goes first so the host knows how many two-line records follow.
    conn.DataLine(static_cast<long long>(assets.size()), MAGeneral);
    for (const VersionedAsset& asset : assets) conn << asset;
    return conn;
}

Connection& operator>>(Connection& conn, VersionedAssetList& assets) {
    // Each asset is appended first and then filled in place. Existing entries stay, because the
    // list is not cleared.
    ReadListItems(conn, [&assets](Connection& c) {
        assets.emplace_back();
        c >> assets.back();
    });
    return conn;
}
