/*
 * Runs one fixed server command over the host's files. The two-argument Run reads any extra input
 * through ReadConnection and then the asset list. The three-argument Run takes the command from
 * SetupCommand and the paths from GetResolvePathFlags, and runs it once. Status is sent back
 * through RunAndSendStatus only after that command actually ran. Here "checkout" runs "edit" and
 * "unlock" runs "unlock".
 */
#include "Source/P4FileSetBaseCommand.h"

#include "Source/P4Task.h"
#include "Source/P4Utility.h"

P4FileSetBaseCommand::P4FileSetBaseCommand(const char* name, const char* cmdstr)
    : P4Command(name), m_CmdStr(cmdstr) {}

void P4FileSetBaseCommand::ReadConnection() {}

std::string P4FileSetBaseCommand::SetupCommand(const CommandArgs&) { return m_CmdStr; }

// Wildcard and recursive, so a folder stands for the files beneath it.
int P4FileSetBaseCommand::GetResolvePathFlags() const { return kPathWild | kPathRecursive; }

// Always returns true and always ends the response, whether or not a command ran.
bool P4FileSetBaseCommand::Run(P4Task& task, const CommandArgs& args) {
    BeginCommand(args.empty() ? std::string() : args[0]);
    ReadConnection();
    VersionedAssetList assetList;
    Conn() >> assetList;
    // When nothing ran, the three-argument Run has already sent its status, so RunAndSendStatus is
    // skipped.
    if (Run(task, args, assetList)) RunAndSendStatus(task, assetList);
    Conn().EndResponse();
    return true;
}

bool P4FileSetBaseCommand::Run(P4Task& task, const CommandArgs& args,
                               const VersionedAssetList& assetList) {
    std::string cmd = SetupCommand(args);
    // Empty only when the command string is empty or SetupCommand returns "".
    if (cmd.empty()) {
        // Refused arguments: nothing runs, and the host learns why.
        Conn() << GetStatus();
        return false;
    }
    std::string paths = ResolvePaths(assetList, GetResolvePathFlags(), "", "", &m_Status);
    Conn().Log().Debug() << "Paths resolved are: " << paths << Endl;
    if (paths.empty()) {
        Conn() << GetStatus();
        Conn().WarnLine("No paths in fileset vorn command", MARemote);
        return false;
    }
    // One run covers every resolved path, joined into a single argument string.
    task.CommandRun(cmd + " " + paths, this);
    Conn() << GetStatus();
    return true;
}

namespace {
P4FileSetBaseCommand cCheckout("checkout", "edit");
P4FileSetBaseCommand cUnlock("unlock", "unlock");
}  // namespace
