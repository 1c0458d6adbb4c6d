#include "Common/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static std::string StatError(const std::string& path, int err) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, "Could not stat %s error : %s (%i)\n", path.c_str(),
                  std::strerror(err), err);
    return buf;
}

bool IsReadOnly(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) return false;
        throw std::runtime_error(StatError(path, err));
    }
    return (st.st_mode & S_IWUSR) == 0;
}

LocalState LocalStateOf(const std::string& path) {
    LocalState s;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.readOnly = (st.st_mode & S_IWUSR) == 0;
        return s;
    }
    // A path that stat cannot examine is asked the way PathExists asks.
    int err = errno;
    if (err == ENOENT || err == ENOTDIR || !PathExists(path)) return s;
    s.exists = true;
    s.error = StatError(path, err);
    return s;
}

bool DeleteRecursive(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;

    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!DeleteRecursive(path + "/" + entry->d_name)) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    return ok && rmdir(path.c_str()) == 0;
}

namespace {

bool s_ForceWithoutNoReplace = false;

// rename(2) that fails with EEXIST where anything stands at `to`; EINVAL or
// ENOSYS where the file system or the kernel cannot promise that.
int RenameNoReplace(const char* from, const char* to) {
    if (s_ForceWithoutNoReplace) {
        errno = EINVAL;
        return -1;
    }
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// The same without the flag: creating a name fails where one stands, so
// the new name is made first and the old one given up after.
bool MoveByNewName(const std::string& from, const std::string& to) {
    struct stat src;
    if (lstat(from.c_str(), &src) != 0) return false;
    if (S_ISDIR(src.st_mode)) {
        // No second name for a folder: claim `to` with an empty folder of
        // our own, then rename onto it.  rename(2) replaces a folder only
        // when it is empty, so should anything have been put into the
        // claimed folder meanwhile, the rename fails and that stays.
        if (mkdir(to.c_str(), 0700) != 0) return false;
        if (std::rename(from.c_str(), to.c_str()) == 0) return true;
        rmdir(to.c_str());
        return false;
    }
    if (link(from.c_str(), to.c_str()) != 0) return false;
    if (unlink(from.c_str()) == 0) return true;
    // The old name cannot go: take back the new one, if it is still ours.
    struct stat dest;
    if (lstat(to.c_str(), &dest) == 0 && dest.st_dev == src.st_dev && dest.st_ino == src.st_ino)
        unlink(to.c_str());
    return false;
}

}  // namespace

bool MoveAFile(const std::string& from, const std::string& to) {
    if (RenameNoReplace(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    return MoveByNewName(from, to);
}

void ForceMoveWithoutNoReplace(bool force) { s_ForceWithoutNoReplace = force; }

bool ChangeCWD(const std::string& path) { return chdir(path.c_str()) == 0; }

long long GetFileLength(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("Error getting file length");
    return static_cast<long long>(st.st_size);
}
