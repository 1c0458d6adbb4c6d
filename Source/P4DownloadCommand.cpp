// "download": copies of other versions of files, written into a folder the
// host names, for its merge tool: the head revision, or the revision being
// merged in and the base of a pending merge.  "_conflictInfo" reads which
// revisions make up each pending merge from "resolve -o -n".
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Common/Utility.h"
#include "Source/P4ChangeParsing.h"
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"
#include "p4/support/error.h"

namespace {

struct ConflictInfo {
    std::string local;
    std::string base;      // depot path and revision; empty without a base
    std::string conflict;  // depot path and revision being merged in
};

class P4ConflictInfoCommand : public P4Command {
  public:
    P4ConflictInfoCommand() : P4Command("_conflictInfo") {}

    bool Run(P4Task&, const CommandArgs&) override {
        ClearStatus();
        return true;
    }

    void OutputInfo(char level, const char* data) override {
        std::string msg(data ? data : "");
        Conn().VerboseLine(msg);
        if (level == '0' && HandleMergableAsset(msg)) return;
        if (level == '0' && HandleNonMergableAsset(msg)) return;
        if (EndsWith(msg, " - no file(s) to resolve.")) return;
        P4Command::OutputInfo(level, data);
    }

    void HandleError(Error* err) override {
        if (!err) return;
        // A file without a pending merge is no failure of the download.
        std::string text = TrimEnd(ErrorText(*err), '\n');
        if (err->GetSeverity() <= E_WARN && EndsWith(text, " - no file(s) to resolve.")) {
            Conn().VerboseLine(text);
            return;
        }
        P4Command::HandleError(err);
    }

    // The key under which `conflicts` holds the workspace path the server
    // wrote: the same bytes, else the same with back slashes as "/", else
    // the first key equal to it but for letter case.  A path matching no
    // key is its own key, after a warning.
    std::string LookupByLocalPathWithNoCaseSentivitity(const std::string& path) {
        if (conflicts.count(path)) return path;
        std::string slashed = Replace(Replace(path, "\\\\", "/"), "\\", "/");
        if (conflicts.count(slashed)) return slashed;
        std::string lower = slashed;
        ToLower(lower);
        for (const auto& entry : conflicts) {
            std::string key = entry.first;
            ToLower(key);
            if (key == lower) return entry.first;
        }
        Conn().WarnLine("Cannot get conflict info for " + slashed);
        return slashed;
    }

    bool HandleMergableAsset(const std::string& line) {
        std::string local, conflict, base;
        if (!ParseMergeLine(line, local, conflict, base)) return false;
        Store(local, base, conflict);
        return true;
    }

    bool HandleNonMergableAsset(const std::string& line) {
        std::string local, conflict;
        if (!ParseVsLine(line, local, conflict)) return false;
        Store(local, "", conflict);
        return true;
    }

    // Workspace path (as the download resolved it, unescaped) -> merge.
    std::map<std::string, ConflictInfo> conflicts;

  private:
    void Store(const std::string& serverPath, const std::string& base,
               const std::string& conflict) {
        std::string local = LookupByLocalPathWithNoCaseSentivitity(serverPath);
        Conn().VerboseLine("Local: " + local);
        Conn().VerboseLine("Base: " + (base.empty() ? std::string("<empty>") : base));
        Conn().VerboseLine("Conflict: " + conflict);
        ConflictInfo& ci = conflicts[local];
        ci.local = local;
        ci.base = base;
        ci.conflict = conflict;
    }
};

P4ConflictInfoCommand cConflictInfo;

// One file of the host's list.
struct DownloadFile {
    const VersionedAsset* asset;  // as the host sent it
    std::string arg;              // the path as a file argument (escaped)
    std::string local;            // the path itself
    std::string prefix;           // target folder, "/", index, "_"
};

// The target folder as an absolute path without trailing "/"; false for a
// folder that cannot be confined to (empty, ".." components, the root, or
// holding ";", which separates confinement roots).
bool TargetFolder(const std::string& line, const std::string& base, std::string& dir) {
    dir = line;
    if (dir.empty() || dir.find(';') != std::string::npos || HoldsNul(dir)) return false;
    if (dir[0] != '/') {
        std::string b = base;
        if (b.empty()) {
            char buf[4096];
            if (!getcwd(buf, sizeof buf)) return false;
            b = buf;
        }
        dir = b + (b.back() == '/' ? "" : "/") + dir;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir == "/") return false;
    std::vector<std::string> parts;
    Tokenize(parts, dir, "/");
    for (const std::string& p : parts)
        if (p == "..") return false;
    return true;
}

// Confines server-named files to the download folder while it lives.
class Confinement {
  public:
    Confinement(P4Task& task, const std::string& dir) : m_Task(task) {
        m_Task.ConfineTo({dir}, false);
    }
    ~Confinement() { m_Task.ConfineTo({}); }

  private:
    P4Task& m_Task;
};

class P4DownloadCommand : public P4Command {
  public:
    P4DownloadCommand() : P4Command("download") {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        BeginCommand(args[0]);
        std::string targetLine;
        std::vector<std::string> versions;
        VersionedAssetList assetList;
        Conn().ReadLine(targetLine);
        Conn() >> versions;
        Conn() >> assetList;

        std::string targetDir;
        bool targetOk = TargetFolder(targetLine, task.GetProjectPath(), targetDir);
        std::vector<DownloadFile> files = Files(assetList, targetDir);
        Conn().Log().Debug() << "Paths resolved" << Endl;

        Conn().BeginList();
        if (files.empty()) {
            Conn().EndList();
            Conn() << GetStatus();
            Conn().WarnLine("No paths in fileset vorn command", MARemote);
            Conn().EndResponse();
            return true;
        }
        if (!targetOk && HoldsNul(targetLine)) {
            m_Status.insert(VCSStatusItem(VCSSEV_Error, InvalidPathMessage(targetLine)));
        } else if (!targetOk) {
            m_Status.insert(VCSStatusItem(
                VCSSEV_Error, "Cannot download into '" + targetLine +
                                  "': the folder must be named by a path without \"..\" or "
                                  "\";\", and not be the file system's root."));
        } else {
            Confinement confined(task, targetDir);
            Download(task, versions, assetList, files);
        }
        Conn().EndList();
        cConflictInfo.conflicts.clear();
        return EndCommand();
    }

  private:
    // The files of the list (folders are not counted); a name the server
    // cannot be sent keeps its index and gets an error item.
    std::vector<DownloadFile> Files(const VersionedAssetList& assetList, const std::string& dir) {
        std::vector<DownloadFile> files;
        int idx = 0;
        for (const VersionedAsset& asset : assetList) {
            if (asset.IsFolder()) continue;
            std::string prefix = dir + "/" + std::to_string(idx++) + "_";
            std::vector<std::string> one;
            ResolvePaths(one, VersionedAssetList(1, asset), kPathWild, &m_Status);
            if (one.empty()) continue;
            files.push_back({&asset, one[0], ResolvedPath(asset, 0), prefix});
        }
        return files;
    }

    void Download(P4Task& task, const std::vector<std::string>& versions,
                  const VersionedAssetList& assetList, const std::vector<DownloadFile>& files) {
        bool hasConflictInfo = false;
        for (const DownloadFile& file : files) {
            for (const std::string& word : versions) {
                if (word == "head" || word == "-1") {
                    if (!Print(task, file.prefix + "head", file.arg + "#head")) break;
                } else if (word == "mineAndConflictingAndBase") {
                    if (!hasConflictInfo) {
                        if (!ConflictInfoRun(task, assetList, files)) return;
                        hasConflictInfo = true;
                    }
                    if (!SendMergeCopies(task, file)) break;
                }
            }
        }
    }

    // Writes one copy; true (and the copy sent as an asset) only when the
    // print succeeded and the copy is there.  A copy left by an earlier
    // download is removed first, so that no stale copy passes for a new one.
    bool Print(P4Task& task, const std::string& copy, const std::string& fileArg) {
        unlink(copy.c_str());
        std::string cmd = "print -q -o " + Quote(copy) + " " + Quote(fileArg);
        Conn().Log().Info() << cmd << Endl;
        bool ok = task.CommandRun(cmd, this);
        struct stat st;
        if (ok && lstat(copy.c_str(), &st) != 0) {
            m_Status.insert(VCSStatusItem(VCSSEV_Error, "No copy of " + fileArg + " was written."));
            ok = false;
        }
        if (ok) Conn() << VersionedAsset(copy, kNone, "");
        return ok;
    }

    static void SendMissing() { Conn() << VersionedAsset("", kMissing, ""); }

    bool SendMergeCopies(P4Task& task, const DownloadFile& file) {
        Conn().VerboseLine("ConflictFor: " + file.local);
        Conn() << *file.asset;
        auto it = cConflictInfo.conflicts.find(file.local);
        // No pending merge known for the file: nothing to fetch.
        if (it == cConflictInfo.conflicts.end() || it->second.conflict.empty()) {
            SendMissing();
            SendMissing();
            return true;
        }
        const ConflictInfo& ci = it->second;
        if (!PrintRevision(task, file.prefix + "conflicting", ci.conflict)) return false;
        if (ci.base.empty()) {
            SendMissing();
            return true;
        }
        return PrintRevision(task, file.prefix + "base", ci.base);
    }

    bool PrintRevision(P4Task& task, const std::string& copy, const std::string& depotRevision) {
        std::string arg = DepotRevisionArgument(depotRevision);
        if (arg.empty()) {
            m_Status.insert(VCSStatusItem(
                VCSSEV_Error, "The server named no revision to fetch: '" + depotRevision + "'."));
            return false;
        }
        return Print(task, copy, arg);
    }

    // Runs "resolve -o -n" once over the files; false when the download
    // must stop.
    bool ConflictInfoRun(P4Task& task, const VersionedAssetList& assetList,
                         const std::vector<DownloadFile>& files) {
        cConflictInfo.ClearStatus();
        cConflictInfo.conflicts.clear();
        for (const DownloadFile& file : files)
            cConflictInfo.conflicts[file.local].local = file.local;
        std::string rcmd = "resolve -o -n " + ResolvePaths(assetList, kPathWild | kPathSkipFolders);
        Conn().Log().Info() << rcmd << Endl;
        task.CommandRun(rcmd, &cConflictInfo);
        Conn() << cConflictInfo.GetStatus();
        return !cConflictInfo.HasErrors() ||
               StartsWith(cConflictInfo.GetStatus().begin()->message, "No file(s) to resolve");
    }
};

P4DownloadCommand cDownload;
}  // namespace
