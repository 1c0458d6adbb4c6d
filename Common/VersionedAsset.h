// One file or folder of the host project with its state bits, and its line
// forms on the host connection.
#pragma once

#include <string>
#include <vector>

#include "Common/Connection.h"

enum State {
    kNone = 0,
    kLocal = 1 << 0,
    kSynced = 1 << 1,
    kOutOfSync = 1 << 2,
    kMissing = 1 << 3,
    kCheckedOutLocal = 1 << 4,
    kCheckedOutRemote = 1 << 5,
    kDeletedLocal = 1 << 6,
    kDeletedRemote = 1 << 7,
    kAddedLocal = 1 << 8,
    kAddedRemote = 1 << 9,
    kConflicted = 1 << 10,
    kLockedLocal = 1 << 11,
    kLockedRemote = 1 << 12,
    kUpdating = 1 << 13,
    kReadOnly = 1 << 14,
    kMetaFile = 1 << 15,
    kMovedLocal = 1 << 16,
    kMovedRemote = 1 << 17,
    kUnversioned = 1 << 18
};

class VersionedAsset {
  public:
    VersionedAsset();
    explicit VersionedAsset(const std::string& path);
    VersionedAsset(const std::string& path, int state, const std::string& revision);

    int GetState() const { return m_State; }
    void SetState(int state) { m_State = state; }
    void AddState(State state) { m_State |= state; }
    void RemoveState(State state) { m_State &= ~state; }
    bool HasState(int state) const { return (m_State & state) != 0; }

    const std::string& GetPath() const { return m_Path; }
    // A path longer than ".meta" that ends in ".meta" adds kMetaFile; the bit
    // is never cleared here.
    void SetPath(const std::string& path);

    const std::string& GetMovedPath() const { return m_MovedPath; }
    void SetMovedPath(const std::string& path) { m_MovedPath = path; }
    // Exchanges path and moved path; the state stays as it is.
    void SwapMovedPaths() { m_Path.swap(m_MovedPath); }

    const std::string& GetRevision() const { return m_Revision; }
    void SetRevision(const std::string& revision) { m_Revision = revision; }
    const std::string& GetChangeListID() const { return m_ChangeListID; }
    void SetChangeListID(const std::string& id) { m_ChangeListID = id; }

    bool IsFolder() const { return !m_Path.empty() && m_Path.back() == '/'; }
    void Reset();

    // By path alone, byte by byte.
    bool operator<(const VersionedAsset& other) const { return m_Path < other.m_Path; }

  private:
    int m_State;
    std::string m_Path;
    std::string m_MovedPath;
    std::string m_Revision;
    std::string m_ChangeListID;
};

typedef std::vector<VersionedAsset> VersionedAssetList;

// The paths of the assets in order, each without a trailing "/".
std::vector<std::string> Paths(const VersionedAssetList& assets);

// Two data lines in area 1: the path, then the state in decimal.
Connection& operator<<(Connection& conn, const VersionedAsset& asset);
// Two lines: the path (through SetPath), then the state, which replaces all
// state bits.  The other fields are not touched.
Connection& operator>>(Connection& conn, VersionedAsset& asset);
// A counted list: the number of assets as a data line, then each asset.
Connection& operator<<(Connection& conn, const VersionedAssetList& assets);
// A counted or open list of assets, appended to `assets`; reading stops
// early when the host's input ends.
Connection& operator>>(Connection& conn, VersionedAssetList& assets);
