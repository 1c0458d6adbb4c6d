// "add": files open for delete (not as part of a move) are brought back by
// reverting the delete while keeping the workspace file and opening them for
// edit; every other file is opened for add.
#include "Common/Utility.h"
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"
#include "p4/support/error.h"

namespace {

class P4AddCommand : public P4Command {
  public:
    P4AddCommand() : P4Command("add") {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        BeginCommand(args[0]);
        VersionedAssetList incomingAssetList;
        if (!ReadAssetList(incomingAssetList)) return true;
        VersionedAssetList assetList;
        RunAndGetStatus(task, incomingAssetList, assetList);
        // What the state query met is part of this command's report: a file
        // it could not state is not added, and the host hears why.
        TakeStatusRunReport(StatusRunItems::All);

        VersionedAssetList toAdd;
        Partition(StateFilter(kDeletedLocal, kMovedLocal), assetList, toAdd);
        RevertAndCheckoutAssets(task, assetList);

        std::string paths = ResolvePaths(toAdd, kPathRecursive, "", "", &m_Status);
        if (!paths.empty()) task.CommandRun("add -f  " + paths, this);
        return EndCommand(task, incomingAssetList);
    }

    void RevertAndCheckoutAssets(P4Task& task, const VersionedAssetList& assetList) {
        std::string paths =
            ResolvePaths(assetList, kPathWild | kPathSkipFolders, "", "", &m_Status);
        Conn().Log().Debug() << "Paths to revert before add are: " << paths << Endl;
        if (paths.empty()) return;
        task.CommandRun("revert -k " + paths, this);
        task.CommandRun("edit " + paths, this);
    }

    void HandleError(Error* err) override {
        if (!err) return;
        std::string value = TrimEnd(ErrorText(*err), '\n');
        if (EndsWith(value, " - directory file can't be added.") ||
            EndsWith(value, " - can't add existing file"))
            return;
        P4Command::HandleError(err);
    }
};

P4AddCommand cAdd;

}  // namespace
