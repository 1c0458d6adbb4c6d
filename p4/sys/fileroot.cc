// The walk beneath a root.  See fileroot.h.

#include "p4/sys/fileroot.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

std::atomic<bool> FileRoot::checkInOneCall{ true };

namespace {

const int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `path` (in dirFd) opened as an O_PATH descriptor, resolved
// as `resolve` allows; through the system call, which the C library may
// not wrap.
int OpenFolder(int dirFd, const char *path, unsigned long long resolve)
{
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = resolve;
    return (int)syscall(SYS_openat2, dirFd, path, &how, sizeof how);
}

// Whether an errno of openat2 may mean the call itself is refused: by a
// kernel without it (ENOSYS), by an older one for a flag it does not know
// (EINVAL, E2BIG, EOPNOTSUPP), or by a sandbox's filter, which often
// answers EPERM for a call it does not know.
bool MayBeRefused(int err)
{
    return err == ENOSYS || err == EPERM || err == EINVAL || err == E2BIG || err == EOPNOTSUPP;
}

// Whether openat2 with `resolve` in dirFd failed with `err` because the
// call itself is refused, not for the path it was given.  ENOSYS says so
// alone; the other errnos could be about the path, so the same call is
// tried once on what it must open, its start ("/" for a whole path, "."
// beneath a folder), which fails too only when the call is refused.
bool Refused(int err, int dirFd, unsigned long long resolve)
{
    if (err == ENOSYS) return true;
    if (!MayBeRefused(err)) return false;
    int fd = OpenFolder(dirFd, dirFd == AT_FDCWD ? "/" : ".", resolve);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return MayBeRefused(errno);
}

// A kept folder for the descriptor just opened, or null (the descriptor
// closed, errno set) when its identity cannot be read.
FileDirRef Opened(int fd)
{
    struct stat st;
    if (fstat(fd, &st) < 0) {
        int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    return std::make_shared<FileDir>(fd, (unsigned long long)st.st_dev,
        (unsigned long long)st.st_ino);
}

}  // namespace

FileDir::~FileDir()
{
    if (fd >= 0) close(fd);
}

bool FileDir::Same(const struct stat &st) const
{
    return (unsigned long long)st.st_dev == dev && (unsigned long long)st.st_ino == ino;
}

FileRoot::FileRoot(const StrPtr &r)
    : rootChecked(0), most(kKept), generation(0), call(1), rootLinked(false)
{
    root.Set(r);
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
        rl.rlim_cur / 4 < most)
        most = rl.rlim_cur / 4 < 16 ? 16 : (size_t)(rl.rlim_cur / 4);
}

FileRoot::~FileRoot() {}

void FileRoot::NewCall()
{
    ++call;
    ++generation;
}

bool FileRoot::Normal(const char *dir, size_t len, std::string *out)
{
    out->clear();
    const char *p = dir;
    const char *end = dir + len;
    while (p < end) {
        const char *slash = (const char *)memchr(p, '/', (size_t)(end - p));
        const char *stop = slash ? slash : end;
        size_t n = (size_t)(stop - p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        if (n && !(n == 1 && p[0] == '.')) {
            if (!out->empty()) out->push_back('/');
            out->append(p, n);
        }
        p = stop + 1;
    }
    return true;
}

FileDir *FileRoot::OpenRoot(bool make)
{
    if (rootDir && rootChecked == call) return rootDir.get();
    if (rootDir) {
        // Kept from an earlier call: it serves this one only while its
        // path still names it.
        struct stat st;
        if (stat(root.Text(), &st) == 0 && S_ISDIR(st.st_mode) && rootDir->Same(st)) {
            rootChecked = call;
            return rootDir.get();
        }
        Forget("", 0);
    }
    int fd = open(root.Text(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make) {
        // The root as its owner named it: made by its path, each missing
        // folder in turn.
        std::string p(root.Text(), root.Length());
        for (size_t at = 1; at <= p.size(); ++at) {
            if (at < p.size() && p[at] != '/') continue;
            std::string prefix = p.substr(0, at);
            if (mkdir(prefix.c_str(), 0777) < 0 && errno != EEXIST) break;
        }
        fd = open(root.Text(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return nullptr;
    rootDir = Opened(fd);
    rootChecked = call;
    return rootDir.get();
}

void FileRoot::Keep(const std::string &key, const FileDirRef &dir)
{
    auto it = kept.find(key);
    if (it != kept.end()) Drop(it);
    while (kept.size() >= most && !uses.empty()) Drop(kept.find(uses.back()));
    uses.push_front(key);
    kept.emplace(key, Kept{ dir, uses.begin(), call });
}

void FileRoot::Drop(std::unordered_map<std::string, Kept>::iterator it)
{
    uses.erase(it->second.use);
    kept.erase(it);
}

void FileRoot::Forget(const char *dir, size_t len)
{
    std::string key;
    if (!Normal(dir, len, &key)) return;
    ++generation;
    if (key.empty()) {
        rootDir.reset();
        kept.clear();
        uses.clear();
        return;
    }
    for (auto it = kept.begin(); it != kept.end();) {
        const std::string &k = it->first;
        bool beneath = k.compare(0, key.size(), key) == 0 &&
                       (k.size() == key.size() || k[key.size()] == '/');
        if (beneath) {
            uses.erase(it->second.use);
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
}

FileRoot::Walk FileRoot::Folder(const char *dir, size_t len, bool make, FileDirRef *out,
    size_t *reached)
{
    if (!Normal(dir, len, &scratch)) {
        errno = ELOOP;
        return WALK_ESCAPES;
    }
    if (scratch.empty()) {
        if (!OpenRoot(make)) {
            if (reached) {
                out->reset();
                *reached = 0;
            }
            return WALK_FAILED;
        }
        *out = rootDir;
        return WALK_OK;
    }
    auto it = kept.find(scratch);
    if (it != kept.end() && it->second.checked != call) {
        Check c = Stands(scratch, *it->second.dir);
        if (c == STANDS) {
            it->second.checked = call;
        } else if (c == GONE) {
            Forget(scratch.c_str(), scratch.size());
            it = kept.end();
        }
        // UNKNOWN: the walk checks it, level by level.
    }
    if (it != kept.end() && it->second.checked == call) {
        uses.splice(uses.begin(), uses, it->second.use);
        *out = it->second.dir;
        return WALK_OK;
    }
    std::string key(scratch);
    return WalkFrom(key, make, out, reached);
}

FileRoot::Check FileRoot::Stands(const std::string &key, const FileDir &dir)
{
    if (!checkInOneCall.load(std::memory_order_relaxed)) return UNKNOWN;
    const unsigned long long noLinks = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = -1;
    int err = ELOOP;
    int from = AT_FDCWD;
    unsigned long long resolve = noLinks;
    if (!rootLinked) {
        // The whole path, no link followed: the root's path too.
        path.assign(root.Text(), root.Length());
        path += '/';
        path += key;
        fd = OpenFolder(from, path.c_str(), resolve);
        err = errno;
    }
    if (fd < 0 && err == ELOOP) {
        // A link: in the root's own path (followed as spelled: the root
        // is checked, and the rest resolved beneath its descriptor), or
        // below the root (refused there too).
        unsigned gen = generation;
        FileDir *r = OpenRoot(false);
        if (!r || gen != generation) return GONE;
        from = r->Fd();
        resolve = RESOLVE_BENEATH | noLinks;
        fd = OpenFolder(from, key.c_str(), resolve);
        err = errno;
        if (fd >= 0) rootLinked = true;
    }
    if (fd < 0) {
        // Refused for its path: the folder does not stand there.
        if (!Refused(err, from, resolve)) return GONE;
        // The call itself is refused: the process checks level by level
        // from now on.
        checkInOneCall.store(false, std::memory_order_relaxed);
        return UNKNOWN;
    }
    struct stat st;
    bool same = fstat(fd, &st) == 0 && dir.Same(st);
    close(fd);
    return same ? STANDS : GONE;
}

FileRoot::Walk FileRoot::WalkFrom(const std::string &key, bool make, FileDirRef *out,
    size_t *reached)
{
    // A kept folder found removed on the way is forgotten and the walk
    // starts again: at most once for each name, and once more for the
    // root.
    size_t restarts = 2;
    for (char c : key) restarts += c == '/';

    for (;;) {
        // The folder the walk stands in; null for the root, which is only
        // opened (and checked) when a name is looked up in it.
        FileDirRef cur;
        size_t start = 0;
        // A failure: where the walk stood, for a caller that asks.
        auto failed = [&]() {
            if (reached) {
                int err = errno;
                *out = cur;
                *reached = start;
                errno = err;
            }
            return WALK_FAILED;
        };
        // Where openat2 is refused every kept folder on the way is checked
        // in turn.
        bool levels = !checkInOneCall.load(std::memory_order_relaxed);
        if (!levels) {
            // The deepest kept folder above that stands at its path: the
            // ones below it are not kept.
            prefix.assign(key);
            for (size_t stop = prefix.rfind('/'); stop != std::string::npos;
                 stop = prefix.rfind('/')) {
                prefix.resize(stop);
                auto it = kept.find(prefix);
                if (it == kept.end()) continue;
                Check c = it->second.checked == call ? STANDS : Stands(prefix, *it->second.dir);
                if (c == STANDS) {
                    it->second.checked = call;
                    uses.splice(uses.begin(), uses, it->second.use);
                    cur = it->second.dir;
                    start = stop + 1;
                    break;
                }
                if (c == UNKNOWN) {
                    levels = true;
                    break;
                }
                Forget(prefix.c_str(), prefix.size());
            }
        }
        bool restart = false;
        bool madeRoom = false;
        while (start <= key.size()) {
            size_t slash = key.find('/', start);
            size_t stop = slash == std::string::npos ? key.size() : slash;
            name.assign(key, start, stop - start);

            if (levels) {
                // A kept folder serves when it was seen at its path in
                // this call, or is seen there now: the entry of its name
                // in the folder above is still that folder (never through
                // a link).  Right below the root that is the root's path
                // and the name (the root's own path followed as it is
                // spelled, the name not): one call whatever the root's
                // descriptor is.
                prefix.assign(key, 0, stop);
                auto it = kept.find(prefix);
                if (it != kept.end() && it->second.checked != call) {
                    struct stat st;
                    int r;
                    if (cur) {
                        r = fstatat(cur->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
                    } else {
                        path.assign(root.Text(), root.Length());
                        path += '/';
                        path += name;
                        r = fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW);
                    }
                    if (r == 0 && S_ISDIR(st.st_mode) && it->second.dir->Same(st)) {
                        it->second.checked = call;
                    } else {
                        Forget(key.c_str(), stop);
                        it = kept.end();
                    }
                }
                if (it != kept.end()) {
                    uses.splice(uses.begin(), uses, it->second.use);
                    cur = it->second.dir;
                    start = stop + 1;
                    continue;
                }
            }
            if (!cur) {
                if (!OpenRoot(make)) return failed();
                cur = rootDir;
            }

            int fd = openat(cur->Fd(), name.c_str(), kDirFlags);
            if (fd < 0 && errno == ENOENT && make) {
                if (mkdirat(cur->Fd(), name.c_str(), 0777) == 0 || errno == EEXIST) {
                    fd = openat(cur->Fd(), name.c_str(), kDirFlags);
                } else if (errno == ENOENT && restarts) {
                    // The folder we stand in was removed after it was
                    // opened: it is made again from above.
                    Forget(key.c_str(), cur == rootDir ? 0 : start - 1);
                    --restarts;
                    restart = true;
                    break;
                } else {
                    return failed();
                }
            }
            if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !madeRoom && !kept.empty()) {
                // Out of descriptors: the kept ones go (holders keep
                // theirs) and the name is tried once more.
                madeRoom = true;
                kept.clear();
                uses.clear();
                continue;
            }
            if (fd < 0) {
                int err = errno;
                struct stat st;
                if ((err == ENOTDIR || err == ELOOP) &&
                    fstatat(cur->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode)) {
                    errno = ELOOP;
                    return WALK_ESCAPES;
                }
                errno = err;
                return failed();
            }
            FileDirRef next = Opened(fd);
            if (!next) return failed();
            Keep(key.substr(0, stop), next);
            cur = next;
            start = stop + 1;
        }
        if (restart) continue;
        *out = cur;
        return WALK_OK;
    }
}
