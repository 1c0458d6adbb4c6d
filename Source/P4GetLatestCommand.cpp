/*
 * Runs one "sync" over the host's asset list and reports every file it wrote. Run resets the
 * per-run state, resolves the paths and passes itself to the task as the receiver of the server's
 * output. OutputInfo parses each level-'0' message with ParseSyncMessage, adds the file to
 * incomingAssetList as synced at its revision, and sends a progress line. EndCommand then reports
 * that list with fresh states. HandleError drops the up-to-date notice, so an unchanged workspace
 * raises no error.
 */
#include "Source/P4GetLatestCommand.h"

#include <cctype>

#include "Common/Utility.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"
#include "p4/support/error.h"

P4GetLatestCommand::P4GetLatestCommand() : P4Command("getLatest") {}

bool P4GetLatestCommand::Run(P4Task& task, const CommandArgs& args) {
    // This is the base for the elapsed seconds in each progress line.
    m_StartTime = time(nullptr);
    m_ProjectPath = task.GetProjectPath();
    // Cleared so that a previous run's files are not reported again.
    incomingAssetList.clear();
    BeginCommand(args[0]);
    VersionedAssetList assetList;
    Conn() >> assetList;
    std::string paths = ResolvePaths(assetList, kPathWild | kPathRecursive, "", "", &m_Status);
    Conn().Log().Debug() << "Paths resolved are: " << paths << Endl;
    // The path list is empty when no asset resolved. The status and a warning go out, the response
    // is ended here, and the run still returns true.
    if (paths.empty()) {
        Conn() << GetStatus();
        Conn().WarnLine("No paths in getlatest vorn command", MARemote);
        Conn().EndResponse();
        return true;
    }
    task.CommandRun("sync " + paths, this);
    return EndCommand(task, incomingAssetList);
}

bool P4GetLatestCommand::ParseSyncMessage(const std::string& d, std::string& rev,
                                          std::string& path) {
    if (!StartsWith(d, "//")) return false;
    // The revision is the first "#<digits>" followed by " - "; a depot name
    // may hold "#" itself.
    size_t i1 = d.find('#');
    // For "//d/a#b#12 - updating /w/a#b", the first '#' is followed by 'b' with no digits and is
    // skipped. The second gives rev "12".
    for (; i1 != std::string::npos; i1 = d.find('#', i1 + 1)) {
        size_t i2 = i1 + 1;
        while (i2 < d.size() && std::isdigit(static_cast<unsigned char>(d[i2]))) ++i2;
        if (i2 > i1 + 1 && d.compare(i2, 3, " - ") == 0) {
            rev = d.substr(i1 + 1, i2 - i1 - 1);
            size_t verbEnd = d.find(' ', i2 + 3);
            // The verb must be one or more lower-case letters, followed by a space.
            if (verbEnd == std::string::npos || verbEnd == i2 + 3) return false;
            for (size_t k = i2 + 3; k < verbEnd; ++k)
                if (!std::islower(static_cast<unsigned char>(d[k]))) return false;
            size_t start = verbEnd + 1;
            // In "... - added as /w/x" the "as " is dropped, so path is "/w/x".
            if (d.compare(start, 3, "as ") == 0) start += 3;
            path = d.substr(start);
            // Only a local path names a workspace file.
            return path.size() > 1 && path[0] == '/';
        }
    }
    return false;
}

void P4GetLatestCommand::OutputInfo(char level, const char* data) {
    if (level != '0') {
        P4Command::OutputInfo(level, data);
        return;
    }
    std::string d(data ? data : "");
    Conn().VerboseLine(d);
    std::string rev, path;
    if (!ParseSyncMessage(d, rev, path)) {
        // Not a message about a written file ("... - is opened for edit -
        // not changed", say): it stays a verbose line and names no asset.
        return;
    }
    incomingAssetList.push_back(VersionedAsset(path, kSynced, rev));
    std::string text = path;
    // With project path "/w/p", the file "/w/p/a.txt" is shown as "/a.txt".
    if (!m_ProjectPath.empty() && StartsWith(path, m_ProjectPath))
        text = path.substr(m_ProjectPath.size());
    Conn().Progress(-1, time(nullptr) - m_StartTime, text);
}

void P4GetLatestCommand::HandleError(Error* err) {
    if (!err) return;
    // Trailing newlines are trimmed before the suffix test, so "... - file(s) up-to-date.\n"
    // matches too.
    if (EndsWith(TrimEnd(ErrorText(*err), '\n'), " - file(s) up-to-date.")) return;
    P4Command::HandleError(err);
}

namespace {
P4GetLatestCommand cGetLatest;
}
