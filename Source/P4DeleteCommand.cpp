// "delete": undoes the open actions on the host's files (keeping their
// workspace files), opens for delete on the server whatever the server
// still knows under those names (for a moved file, the name it was moved
// from), and removes from disk the files whose delete the server accepted.
// A file the server refused, or never heard of, stays where it is; a
// folder is removed only when nothing is left in it.
#include <algorithm>
#include <map>

#include "Common/FileSystem.h"
#include "Source/P4Command.h"
#include "Source/P4FolderCleanup.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"

namespace {
const StateFilter filterOpened(kCheckedOutLocal | kAddedLocal | kMovedLocal, 0);
const StateFilter filterOpenedNotAdded(kAddedLocal | kMovedLocal, 0);
const StateFilter filterNewlyAdded(kAddedLocal, kMovedLocal);

typedef std::map<std::string, int> StatesByPath;

StatesByPath ByPath(const VersionedAssetList& assets) {
    StatesByPath states;
    for (const VersionedAsset& a : assets) states[AbsoluteAssetPath(a.GetPath())] = a.GetState();
    return states;
}

class P4DeleteCommand : public P4Command {
  public:
    P4DeleteCommand() : P4Command("delete") {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        BeginCommand(args[0]);
        VersionedAssetList incomingAssetList;
        if (!ReadAssetList(incomingAssetList)) return true;
        VersionedAssetList assetList;
        RunAndGetStatus(task, incomingAssetList, assetList);
        TakeStatusRunReport(StatusRunItems::ErrorsOnly);
        const StatesByPath before = ByPath(assetList);

        VersionedAssetList toDelete;
        Partition(filterOpened, assetList, toDelete);
        RevertAssets(task, assetList);

        VersionedAssetList moreAssetsToDelete, movedAssetsToDelete;
        Partition(filterOpenedNotAdded, assetList, moreAssetsToDelete);
        Partition(filterNewlyAdded, assetList, movedAssetsToDelete);
        PathToMovedPath(movedAssetsToDelete);
        toDelete.insert(toDelete.end(), moreAssetsToDelete.begin(), moreAssetsToDelete.end());
        toDelete.insert(toDelete.end(), movedAssetsToDelete.begin(), movedAssetsToDelete.end());

        std::string paths = ResolvePaths(toDelete, kPathWild | kPathRecursive, "", "", &m_Status);
        bool deleteFailed = false;
        if (!paths.empty()) {
            BeginRun();
            task.CommandRun("delete  " + paths, this);
            deleteFailed = RunFailed();
        }
        DeleteFromFileSystem(task, incomingAssetList, before, deleteFailed);
        return EndCommand(task, paths.empty() ? incomingAssetList : toDelete);
    }

  private:
    void RevertAssets(P4Task& task, const VersionedAssetList& assets) {
        std::string paths = ResolvePaths(assets, kPathWild | kPathSkipFolders, "", "", &m_Status);
        Conn().Log().Debug() << "Paths to revert before delete are: " << paths << Endl;
        if (!paths.empty()) task.CommandRun("revert -k " + paths, this);
    }

    // Removes a host file only when the server now holds it open for
    // delete, or when it was a new file (added, or the new name of a move)
    // whose add the server dropped - and, for a moved file, whose old name
    // the server accepted for delete.  Then the host's folders, when empty.
    void DeleteFromFileSystem(P4Task& task, const VersionedAssetList& incoming,
                              const StatesByPath& before, bool deleteFailed) {
        VersionedAssetList candidates;
        for (const VersionedAsset& a : incoming) {
            StatesByPath::const_iterator b = before.find(AbsoluteAssetPath(a.GetPath()));
            if (!a.IsFolder() && b != before.end() && !(b->second & kUnversioned))
                candidates.push_back(a);
        }
        if (!candidates.empty()) {
            VersionedAssetList afterList;
            RunAndGetStatus(task, candidates, afterList);
            TakeStatusRunReport(StatusRunItems::ErrorsOnly);
            const StatesByPath after = ByPath(afterList);
            for (const VersionedAsset& a : candidates) {
                std::string path = AbsoluteAssetPath(a.GetPath());
                StatesByPath::const_iterator now = after.find(path);
                if (now == after.end()) continue;
                const int was = before.find(path)->second;
                bool accepted = (now->second & kDeletedLocal) != 0;
                if ((was & kAddedLocal) && (now->second & kUnversioned))
                    accepted = !(was & kMovedLocal) || !deleteFailed;
                if (accepted && PathExists(path) && !IsDirectory(path)) DeleteRecursive(path);
            }
        }
        std::vector<std::string> folders;
        for (const VersionedAsset& a : incoming)
            if (a.IsFolder() && !HoldsNul(a.GetPath()))
                folders.push_back(AbsoluteAssetPath(a.GetPath()));
        // Deepest first, so that a parent sees its emptied children gone.
        std::sort(folders.rbegin(), folders.rend());
        for (const std::string& folder : folders) RemoveFolderOrExplain(folder, m_Status);
    }
};

P4DeleteCommand cDelete;

}  // namespace
