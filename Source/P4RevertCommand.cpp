// "revert": discards the open actions on the host's assets with one Vorn
// "revert" and answers with the files the server reverted, each with the
// state it has afterwards.  A folder whose ".meta" file was reverted is
// reported with it, and removed from disk when the revert deleted the
// ".meta" file and left the folder empty.
#include <set>

#include "Common/FileSystem.h"
#include "Common/Utility.h"
#include "Source/P4Command.h"
#include "Source/P4FolderCleanup.h"
#include "Source/P4StatusCommand.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"
#include "p4/support/error.h"

namespace {
const char* const kNotOpened = " - file(s) not opened on this client.";

// A revert output line: "<depot path>#<rev> - <what was done>", where the
// revision is a number or, for an add that was abandoned, "none".  Gives
// the depot path, or "" for a line of any other form.
std::string RevertedPath(const std::string& line) {
    if (!StartsWith(line, "//")) return "";
    size_t dash = line.rfind(" - ");
    if (dash == std::string::npos) return "";
    size_t hash = line.rfind('#', dash);
    if (hash == std::string::npos || hash + 1 == dash) return "";
    for (size_t i = hash + 1; i < dash; ++i)
        if (line[i] == ' ') return "";
    return line.substr(0, hash);
}

class P4RevertCommand : public P4Command {
  public:
    P4RevertCommand() : P4Command("revert") {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        m_Result.clear();
        BeginCommand(args[0]);
        std::string cmd = SetupCommand(args);
        VersionedAssetList assetList;
        Conn() >> assetList;
        std::string paths = ResolvePaths(assetList, kPathWild | kPathRecursive, "", "", &m_Status);
        Conn().Log().Debug() << "Paths resolved are: " << paths << Endl;
        if (paths.empty()) {
            Conn().BeginList();
            Conn().WarnLine("No paths for revert command", MARemote);
            Conn().EndList();
            return EndCommand();
        }
        task.CommandRun(cmd + " " + paths, this);

        if (!MapToLocal(task, m_Result)) {
            // The files were reverted all the same: the host still gets
            // their fresh states and the revert's errors.
            Conn().WarnLine("Files couldn't be mapped in vorn view", MAGeneral);
            m_Result.clear();
            return EndCommand(task, assetList);
        }
        IncludeFolders(assetList);
        for (VersionedAsset& asset : m_Result)
            P4StatusBaseCommand::AddLocalStates(asset, m_Status);
        Conn() << m_Result;
        m_Result.clear();
        return EndCommand();
    }

    virtual std::string SetupCommand(const CommandArgs& args) {
        std::string mode = args.size() > 1 ? args[1] : "";
        if (mode == "unchangedOnly") return "revert -a ";
        if (mode == "keepLocalModifications") return "revert -k ";
        return "revert ";
    }

    void OutputInfo(char level, const char* data) override {
        P4Command::OutputInfo(level, data);
        std::string d(data ? data : "");
        // Reverted files are reported at level 0, each line naming one.
        std::string path = level == '0' ? RevertedPath(d) : "";
        if (path.empty()) {
            Conn().WarnLine("Invalid revert asset - " + d, MAGeneral);
            return;
        }
        if (EndsWith(d, ", not reverted")) return;
        VersionedAsset asset(path);
        if (EndsWith(d, ", deleted"))
            asset.AddState(kDeletedLocal);
        else if (!EndsWith(d, " was add, abandoned"))
            asset.AddState(kSynced);
        m_Result.push_back(asset);
    }

    void HandleError(Error* err) override {
        if (!err) return;
        // A file that was not open is no failure of the revert: the server
        // says so with a single empty-result warning.
        if (err->GetSeverity() == E_WARN && err->GetGeneric() == GEN_EMPTY &&
            err->GetErrorCount() == 1) {
            std::string value = ErrorText(*err);
            if (EndsWith(value, std::string(kNotOpened) + "\n")) {
                Conn().Log().Debug() << value << Endl;
                Conn().VerboseLine(value);
                return;
            }
        }
        P4Command::HandleError(err);
    }

    // Puts each folder the host named before its reverted ".meta" file.
    void IncludeFolders(const VersionedAssetList& assetList) {
        std::set<std::string> assetsToRevert;
        for (const VersionedAsset& a : assetList) assetsToRevert.insert(AbsoluteAssetPath(a.GetPath()));
        VersionedAssetList result;
        for (const VersionedAsset& asset : m_Result) {
            const std::string& p = asset.GetPath();
            if (EndsWith(p, ".meta")) {
                std::string folderPath = p.substr(0, p.size() - 5) + "/";
                if (assetsToRevert.count(folderPath)) {
                    VersionedAsset folder(folderPath);
                    folder.SetState(asset.GetState() & ~kMetaFile);
                    // The server removed the files it reverted; whatever
                    // else is in the folder stays, and so does the folder.
                    if (asset.HasState(kDeletedLocal)) RemoveFolderOrExplain(folderPath, m_Status);
                    result.push_back(folder);
                }
            }
            result.push_back(asset);
        }
        m_Result.swap(result);
    }

  private:
    VersionedAssetList m_Result;
};

P4RevertCommand cReverPt;

}  // namespace
