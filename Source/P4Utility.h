// Path and state helpers shared by the command objects: the path arguments
// of Vorn command lines, wildcard escaping, state bits from file records,
// and splitting asset lists by state.  Nothing here talks to the server or
// the host.
#pragma once

#include <string>
#include <vector>

#include "Common/Changes.h"
#include "Common/Status.h"
#include "Common/VersionedAsset.h"

// Flags of the path functions, combined with OR.
enum {
    kPathWild = 1,         // escape each path with WildcardsAdd
    kPathRecursive = 2,    // a folder gets "..." (without it: "*")
    kPathSkipFolders = 4   // leave folders out, unless kPathRecursive is set too
};

// State bits from the fields of one file record: the action of the file
// opened here, the action of the head revision, the have and head revisions
// (compared as text).  Empty strings stand for missing fields.
int ActionToState(const std::string& action, const std::string& headAction,
                  const std::string& haveRev, const std::string& headRev);

// "%" -> "%25", "#" -> "%23", "@" -> "%40", "*" -> "%2A", and back.
std::string WildcardsAdd(const std::string& pathIn);
std::string WildcardsRemove(const std::string& pathIn);

// Relative asset paths are taken under this folder (the project root) before
// they go out, so no path argument can begin with "-".  The project path
// setting keeps it current; empty means the working directory.
void SetPathBase(const std::string& base);
const std::string& GetPathBase();

// True when the path cannot be named to the server: its own text holds
// "...", the server's recursive wildcard, which no escape can express.
bool IsUnsendablePath(const std::string& path);

// True when a path from the host holds a NUL byte.  No system call can name
// such a path (it would stop at the NUL and name another file), so it is
// refused wherever it comes in, and nothing is done with it.
bool HoldsNul(const std::string& path);
// The refusal of such a path, the path shown with each NUL byte as "\0":
// "Invalid path '<path>': a path cannot hold a NUL byte."
std::string InvalidPathMessage(const std::string& path);

// The asset's path as it goes into a command line, without quotes: made
// absolute, escaped under kPathWild (a depot path, "//...", is taken as the
// server wrote it), a folder suffix appended.
std::string ResolvedPath(const VersionedAsset& asset, int flags);

// All paths of the range as one text: each quoted as exactly one argument
// (with `postfix` inside the quotes) and followed by a blank; `delim` between
// elements.  An asset whose path cannot be sent is left out and, when
// `refused` is given, named there as an error item.
std::string ResolvePaths(VersionedAssetList::const_iterator b, VersionedAssetList::const_iterator e,
                         int flags, const std::string& delim = "",
                         const std::string& postfix = "", VCSStatus* refused = nullptr);
std::string ResolvePaths(const VersionedAssetList& list, int flags, const std::string& delim = "",
                         const std::string& postfix = "", VCSStatus* refused = nullptr);
// The same paths unquoted, one string per asset, appended to `result`.
void ResolvePaths(std::vector<std::string>& result, VersionedAssetList::const_iterator b,
                  VersionedAssetList::const_iterator e, int flags, VCSStatus* refused = nullptr);
void ResolvePaths(std::vector<std::string>& result, const VersionedAssetList& list, int flags,
                  VCSStatus* refused = nullptr);

// "/" followed by `wp` without the first root.size() characters; `wp` must
// begin with `root`.
std::string WorkspacePathToDepotPath(const std::string& root, const std::string& wp);

// Each asset exchanges its path and its moved-from path.
void PathToMovedPath(VersionedAssetList& l);

// The changelist argument of a Vorn command line for a revision from the
// host: the default changelist ("-1") gives "default", a changelist number
// gives itself.  Anything else gives false: it must never become a flag or
// a second argument.
bool ChangelistArgument(const ChangelistRevision& revision, std::string& argument);

// True for an asset with at least one bit of the include mask and none of
// the exclude mask.
struct StateFilter {
    StateFilter(int statesToInclude, int statesToExclude)
        : m_StatesToInclude(statesToInclude), m_StatesToExclude(statesToExclude) {}
    bool operator()(const VersionedAsset& asset) const {
        return (asset.GetState() & m_StatesToInclude) != 0 &&
               (asset.GetState() & m_StatesToExclude) == 0;
    }
    int m_StatesToInclude;
    int m_StatesToExclude;
};

// Leaves in `l1_InOut` the assets the filter accepts and puts the others in
// `l2_Out` (emptied first); both keep their relative order.
void Partition(const StateFilter& filter, VersionedAssetList& l1_InOut,
               VersionedAssetList& l2_Out);
