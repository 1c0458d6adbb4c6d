// "move": opens each source for edit where needed, then moves the pairs on
// the server one at a time, and on disk what the server did not move
// itself.  A pair the server refused, with a warning or an error, is left
// as it is on disk; a source folder is removed only once it is empty.
#include <sys/stat.h>

#include <cerrno>

#include "Common/FileSystem.h"
#include "Source/P4Command.h"
#include "Source/P4FolderCleanup.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"

#include "p4/support/error.h"

namespace {
const StateFilter editable(kCheckedOutLocal | kAddedLocal | kLockedLocal, 0);

// After the server accepted the move of the file `from` to `to`: whether
// the file now stands at `to`, moving it there when nothing does.  A
// destination that was there already while the source still is (another
// file, not the source under a second name) means nothing moved: that file
// is the user's and stays as it is.  Links are not followed, so a link at
// either end is that link.  Whatever appears at `to` between the look and
// the rename stays too: MoveAFile never replaces, it fails.
bool MoveFileOnDisk(const std::string& from, const std::string& to) {
    struct stat src, dest;
    if (lstat(to.c_str(), &dest) != 0) return MoveAFile(from, to);
    if (lstat(from.c_str(), &src) != 0)  // gone: moved by the server or the host
        return errno == ENOENT || errno == ENOTDIR;
    return src.st_dev == dest.st_dev && src.st_ino == dest.st_ino;
}

class P4MoveCommand : public P4Command {
  public:
    P4MoveCommand() : P4Command("move") {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        BeginCommand(args[0]);
        const bool noLocalFileMove = args.size() > 1 && args[1] == "noLocalFileMove";
        VersionedAssetList assetList;
        if (!ReadAssetList(assetList)) return true;
        if (assetList.size() % 2 != 0) {
            Conn().WarnLine("uneven number of assets during move", MASystem);
            Conn().EndResponse();
            return true;
        }

        // A path that cannot be used (it holds a NUL byte, or "...") refuses
        // the whole move before anything runs, on the server or on disk.
        std::vector<std::string> usable;
        ResolvePaths(usable, assetList, kPathRecursive, &m_Status);
        if (usable.size() != assetList.size()) return EndCommand(task, VersionedAssetList());

        std::string editPaths;
        for (size_t i = 0; i < assetList.size(); i += 2) {
            const VersionedAsset& src = assetList[i];
            if (editable(src)) {
                Conn().Log().Debug() << "Already editable source " << src.GetPath() << Endl;
                continue;
            }
            if (!editPaths.empty()) editPaths += " ";
            editPaths += ResolvePaths(assetList.begin() + i, assetList.begin() + i + 1,
                                      kPathWild | kPathRecursive, "", "", &m_Status);
        }
        const std::string flag = noLocalFileMove ? "-k " : "";
        if (!editPaths.empty()) task.CommandRun("edit " + flag + editPaths, this);

        VersionedAssetList targetAssetList;
        for (size_t i = 0; i < assetList.size(); i += 2) {
            if (HasErrors()) break;
            const VersionedAsset& src = assetList[i];
            const VersionedAsset& dest = assetList[i + 1];
            targetAssetList.push_back(dest);
            std::string paths = ResolvePaths(assetList.begin() + i, assetList.begin() + i + 2,
                                             kPathWild | kPathRecursive, "", "", &m_Status);
            const int complaintsBefore = m_Complaints;
            if (!task.CommandRun("move " + flag + paths, this)) break;
            // Refused, with a warning or an error: nothing moves on disk.
            if (m_Complaints != complaintsBefore) continue;

            const std::string from = AbsoluteAssetPath(src.GetPath());
            const std::string to = AbsoluteAssetPath(dest.GetPath());
            if (src.IsFolder()) {
                // The server moved the files it knows; what is left in the
                // old folder is the user's, and the folder stays with it.
                if (!PathExists(to) && !MoveAFile(from, to)) WarnNotMoved(src, dest);
                if (IsDirectory(from)) RemoveFolderOrExplain(from, m_Status);
            } else if (!MoveFileOnDisk(from, to)) {
                WarnNotMoved(src, dest);
            }
        }
        return EndCommand(task, targetAssetList);
    }

    void HandleError(Error* err) override {
        if (err && err->GetSeverity() >= E_WARN) ++m_Complaints;
        P4Command::HandleError(err);
    }

  private:
    static void WarnNotMoved(const VersionedAsset& src, const VersionedAsset& dest) {
        Conn().WarnLine("Error moving file " + src.GetPath() + " to " + dest.GetPath(), MAGeneral);
    }

    int m_Complaints = 0;  // warnings and errors met, ever
};

P4MoveCommand cMove;

}  // namespace
