// "filemode set binary|text": reopens the host's open files with that type.
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"

namespace {

class P4FileModeCommand : public P4Command {
  public:
    P4FileModeCommand() : P4Command("filemode") {}

    // The asset list is read before the arguments are judged, so the host's list is taken in
    // either case; refused arguments get an empty list and an ended response.
    bool Run(P4Task& task, const CommandArgs& args) override {
        BeginCommand(args[0]);
        std::string cmd = SetupCommand(args);
        VersionedAssetList assetList;
        Conn() >> assetList;
        if (cmd.empty()) {
            Conn().BeginList();
            Conn().EndList();
            Conn().EndResponse();
            return true;
        }
        // Folders are skipped, so only the files themselves are reopened.
        std::string paths = ResolvePaths(assetList, kPathWild | kPathSkipFolders, "", "", &m_Status);
        Conn().Log().Debug() << "Paths resolved are: " << paths << Endl;
        if (paths.empty()) {
            Conn().BeginList();
            Conn() << GetStatus();
            Conn().WarnLine("No paths for filemode command", MARemote);
            Conn().EndList();
            Conn().EndResponse();
            return true;
        }
        task.CommandRun(cmd + " " + paths, this);
        // An empty asset list is sent back, not the reopened files.
        Conn() << VersionedAssetList();
        return EndCommand();
    }

    // Needs at least three words, "set" second and "binary" or "text" third; "filemode set
    // unicode", for example, warns "Unknown filemode flag unicode" and returns "". The returned
    // string ends in a blank, and Run adds another before the paths.
    std::string SetupCommand(const CommandArgs& args) {
        if (args.size() < 3) {
            Conn().WarnLine("Too few arguments for filemode command");
            return "";
        }
        if (args[1] != "set") {
            Conn().WarnLine("Unknown filemode method " + args[1]);
            return "";
        }
        if (args[2] == "binary") return "reopen -t binary ";
        if (args[2] == "text") return "reopen -t text ";
        Conn().WarnLine("Unknown filemode flag " + args[2]);
        return "";
    }
};

P4FileModeCommand cFileModePt;

}  // namespace
