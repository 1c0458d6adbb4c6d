/*
 * Turns asset paths and file records into the pieces of Vorn command lines. Relative paths are
 * made absolute against a base set by SetPathBase, or else the working directory. Each path is
 * then checked by the NUL, folder-skip and "..." filters in that order before it is escaped, given
 * a folder suffix and joined. State helpers turn record fields into state bits, and Partition
 * splits lists by those bits.
 */
#include "Source/P4Utility.h"

#include <algorithm>
#include <unistd.h>

#include "Common/Utility.h"

int ActionToState(const std::string& action, const std::string& headAction,
                  const std::string& haveRev, const std::string& headRev) {
    int state = kNone;
    if (action == "add")
        state = kAddedLocal;
    else if (action == "move/add")
        state = kAddedLocal | kMovedLocal;
    else if (action == "edit")
        state = kCheckedOutLocal;
    else if (action == "delete")
        state = kDeletedLocal;
    else if (action == "move/delete")
        state = kDeletedLocal | kMovedLocal;

    // With no head revision, the state is synced only when a have revision exists.
    if (headRev.empty()) {
        if (!haveRev.empty()) state |= kSynced;
        return state;
    }
    // Revisions are compared as text. For example, action "edit", have "3", head "5" and head
    // action "edit" fall through to give kCheckedOutLocal | kOutOfSync.
    if (headRev == haveRev) return state | kSynced;

    state |= kOutOfSync;
    if (headAction == "add") {
        state |= kAddedRemote;
    } else if (headAction == "move/add") {
        state |= kAddedRemote | kMovedRemote;
    } else if (headAction == "delete" || headAction == "move/delete") {
        // A file deleted at the head that this workspace never had is
        // simply not there: nothing is out of date.
        if (haveRev.empty())
            state &= ~kOutOfSync;
        else
            state |= kDeletedRemote | (headAction == "move/delete" ? kMovedRemote : 0);
    }
    return state;
}

std::string WildcardsAdd(const std::string& pathIn) {
    // "%" must be escaped first. Done later, it would re-escape the "%" that the other escapes
    // add, so "#" would end up as "%2523".
    std::string p = Replace(pathIn, "%", "%25");
    p = Replace(p, "#", "%23");
    p = Replace(p, "@", "%40");
    return Replace(p, "*", "%2A");
}

std::string WildcardsRemove(const std::string& pathIn) {
    std::string p = Replace(pathIn, "%23", "#");
    p = Replace(p, "%40", "@");
    p = Replace(p, "%2A", "*");
    // "%25" must be undone last. Then "%2523", the escape of a literal "%23", becomes "%23" and
    // not "#".
    return Replace(p, "%25", "%");
}

namespace {
std::string s_PathBase;

// An absolute path is returned unchanged. If getcwd fails and no base is set, the base falls back
// to "/".
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string base = s_PathBase;
    if (base.empty()) {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) base = buf;
    }
    if (base.empty() || base.back() != '/') base += '/';
    return base + path;
}

// Checked before anything else, so that even a folder the flags leave out
// is refused: the host learns that the path is invalid wherever it gave it.
bool RefusedInvalid(const VersionedAsset& asset, VCSStatus* refused) {
    if (!HoldsNul(asset.GetPath())) return false;
    if (refused) refused->insert(VCSStatusItem(VCSSEV_Error, InvalidPathMessage(asset.GetPath())));
    return true;
}

bool Skipped(const VersionedAsset& asset, int flags) {
    // Folders are skipped only when kPathSkipFolders is set without kPathRecursive. With both
    // flags set, a folder stays and gets "...".
    return (flags & (kPathSkipFolders | kPathRecursive)) == kPathSkipFolders && asset.IsFolder();
}

bool Refused(const VersionedAsset& asset, VCSStatus* refused) {
    if (!IsUnsendablePath(asset.GetPath())) return false;
    if (refused)
        refused->insert(VCSStatusItem(
            VCSSEV_Error, "Cannot send '" + asset.GetPath() +
                              "' to the server: a name holding \"...\" cannot be expressed in "
                              "its path syntax."));
    return true;
}
}  // namespace

void SetPathBase(const std::string& base) { s_PathBase = base; }
const std::string& GetPathBase() { return s_PathBase; }

bool IsUnsendablePath(const std::string& path) { return path.find("...") != std::string::npos; }

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

std::string InvalidPathMessage(const std::string& path) {
    return "Invalid path '" + Replace(path, std::string(1, '\0'), "\\0") +
           "': a path cannot hold a NUL byte.";
}

std::string ResolvedPath(const VersionedAsset& asset, int flags) {
    std::string path = Absolute(asset.GetPath());
    // A path in depot syntax is one the server wrote, already escaped.
    if ((flags & kPathWild) && path.compare(0, 2, "//") != 0) path = WildcardsAdd(path);
    if (asset.IsFolder()) path += (flags & kPathRecursive) ? "..." : "*";
    return path;
}

std::string ResolvePaths(VersionedAssetList::const_iterator b, VersionedAssetList::const_iterator e,
                         int flags, const std::string& delim, const std::string& postfix,
                         VCSStatus* refused) {
    std::string paths;
    for (; b != e; ++b) {
        if (!paths.empty()) paths += delim;
        if (RefusedInvalid(*b, refused) || Skipped(*b, flags) || Refused(*b, refused)) continue;
        paths += Quote(ResolvedPath(*b, flags) + postfix);
        paths += ' ';
    }
    return paths;
}

std::string ResolvePaths(const VersionedAssetList& list, int flags, const std::string& delim,
                         const std::string& postfix, VCSStatus* refused) {
    return ResolvePaths(list.begin(), list.end(), flags, delim, postfix, refused);
}

void ResolvePaths(std::vector<std::string>& result, VersionedAssetList::const_iterator b,
                  VersionedAssetList::const_iterator e, int flags, VCSStatus* refused) {
    for (; b != e; ++b)
        if (!RefusedInvalid(*b, refused) && !Skipped(*b, flags) && !Refused(*b, refused))
            result.push_back(ResolvedPath(*b, flags));
}

void ResolvePaths(std::vector<std::string>& result, const VersionedAssetList& list, int flags,
                  VCSStatus* refused) {
    ResolvePaths(result, list.begin(), list.end(), flags, refused);
}

std::string WorkspacePathToDepotPath(const std::string& root, const std::string& wp) {
    // The result keeps the separator after the root. For example, root "/ws" and wp "/ws/a/b" give
    // "//a/b". A wp no longer than the root gives "/".
    return "/" + (root.size() < wp.size() ? wp.substr(root.size()) : std::string());
}

void PathToMovedPath(VersionedAssetList& l) {
    for (VersionedAsset& asset : l) asset.SwapMovedPaths();
}

bool ChangelistArgument(const ChangelistRevision& revision, std::string& argument) {
    if (revision == kDefaultListRevision) {
        argument = "default";
        return true;
    }
    // Only 1 to 10 decimal digits pass. The argument therefore cannot start with "-" or hold a
    // blank.
    if (revision.empty() || revision.size() > 10 ||
        revision.find_first_not_of("0123456789") != std::string::npos)
        return false;
    argument = revision;
    return true;
}

void Partition(const StateFilter& filter, VersionedAssetList& l1_InOut,
               VersionedAssetList& l2_Out) {
    // stable_partition moves the accepted assets to the front and returns where the rejected ones
    // begin. That tail is copied to l2_Out and then erased from l1_InOut.
    auto mid = std::stable_partition(l1_InOut.begin(), l1_InOut.end(), filter);
    l2_Out.clear();
    l2_Out.reserve(static_cast<size_t>(l1_InOut.end() - mid));
    l2_Out.insert(l2_Out.end(), mid, l1_InOut.end());
    l1_InOut.erase(mid, l1_InOut.end());
}
