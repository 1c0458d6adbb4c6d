#include "Common/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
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

bool MoveAFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool ChangeCWD(const std::string& path) { return chdir(path.c_str()) == 0; }

long long GetFileLength(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("Error getting file length");
    return static_cast<long long>(st.st_size);
}
