/*
 * Removes folders that a command left empty, and turns an asset path into the absolute form the
 * command lines use. RemoveFolderIfEmpty strips trailing slashes and looks at the path without
 * following links. A missing path counts as already removed, and anything that is not a directory
 * is refused. A real folder goes to PruneEmpty, which removes empty subfolders bottom-up before
 * the folder itself. RemoveFolderOrExplain adds a warning to the caller's status when the folder
 * has to stay.
 */
#include "Source/P4FolderCleanup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Source/P4Utility.h"

namespace {
std::string WithoutSlash(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Empties `dir` of empty folders; true when `dir` itself could be removed.
bool PruneEmpty(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    std::vector<std::string> subdirs;
    bool others = false;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string child = dir + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link to a folder counts as content and is never
        // descended into.
        if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            subdirs.push_back(child);
        else
            others = true;  // a file, a link, or something that cannot be examined
    }
    closedir(d);
    bool empty = !others;
    // Every subfolder is pruned even after one fails, so all empty branches go; one kept subfolder
    // keeps this folder too.
    for (const std::string& sub : subdirs)
        if (!PruneEmpty(sub)) empty = false;
    return empty && rmdir(dir.c_str()) == 0;
}
}  // namespace

bool RemoveFolderIfEmpty(const std::string& folder) {
    std::string dir = WithoutSlash(folder);
    struct stat st;
    // Nothing at the path counts as removed.
    if (lstat(dir.c_str(), &st) != 0) return true;
    if (!S_ISDIR(st.st_mode)) return false;
    return PruneEmpty(dir);
}

void RemoveFolderOrExplain(const std::string& folder, VCSStatus& status) {
    if (RemoveFolderIfEmpty(folder)) return;
    status.insert(VCSStatusItem(VCSSEV_Warn, "Kept the folder '" + WithoutSlash(folder) +
                                                 "': it still holds files that are not "
                                                 "versioned or were not changed on the server."));
}

std::string AbsoluteAssetPath(const std::string& path) {
    // For "Assets/" the slash is dropped before resolving and put back afterwards.
    bool folder = !path.empty() && path.back() == '/';
    std::string file = ResolvedPath(VersionedAsset(WithoutSlash(path)), 0);
    return folder ? file + "/" : file;
}
