// FileRoot: a folder opened once, and the folders beneath it reached from
// that descriptor one name at a time, never through a symbolic link.
//
// A path a peer names is confined to a root; checking the path and then
// using it by name leaves a gap in which a folder on the way can be
// swapped for a link to somewhere else.  Here the check is the use: the
// walk opens each component with openat(O_PATH | O_DIRECTORY |
// O_NOFOLLOW) in the descriptor of the one before, so a link on the way
// (or a "..") stops it, and a file object then acts on its last name in
// the descriptor of its folder with the *at calls (FileSys::Beneath).
//
// The descriptors of the folders walked are kept (at most kKept, the
// least recently used going first), so many files in one folder cost one
// walk.  A kept descriptor names the folder that was walked, wherever it
// has gone since: within one call of the peer that is what the call
// checked, but a later call acts on what stands at the path it names.  So
// each call starts with NewCall, and a kept folder (the root too) serves
// that call only after a check that it still stands at its path, by
// device and inode and never through a link below the root: the root is
// what its path names (the root's own path followed as its owner spelled
// it), and a folder below it what its whole path names, resolved in one
// openat2 that follows no link below the root (RESOLVE_NO_SYMLINKS: from
// the root's path, or, when that path holds a link, from the root's
// descriptor once the root is checked, RESOLVE_BENEATH), then fstat and
// close.  So the check costs the same at any depth, one folder down as
// twenty, and only the folder a call uses is checked, not the kept ones
// above it.  Where openat2 is refused the walk checks level by level from
// the root instead: a kept folder right below the root is what the root's
// path and its name name (one fstatat, the name not followed), each
// deeper one the entry of its name in the folder above it (fstatat
// without following).  Refused is what a kernel without openat2 answers
// (ENOSYS), and what may also be: a sandbox's EPERM, an older kernel's
// EINVAL, E2BIG or EOPNOTSUPP for a flag it does not know; on one of
// those the same openat2 is tried once on its start ("/", or "." beneath
// the root), and only when that fails too is the call refused; else the
// answer was about the path (as ELOOP, ENOENT or ENOTDIR always are) and
// the folder does not stand.  The process decides that once, at the
// first refusal.  The root itself is checked only when it serves.  A
// folder that does not stand at its path is forgotten, with everything
// beneath it, and its path is walked afresh from the deepest kept folder
// above it that stands.  A holder keeps its folder's descriptor open
// (FileDir is shared): a folder dropped from the cache is closed when its
// last holder lets go.  The root is opened when first needed; a root that
// does not exist is made by a walk that makes missing folders.

#ifndef VARNEL_P4_SYS_FILEROOT_H
#define VARNEL_P4_SYS_FILEROOT_H

#include <stddef.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "p4/support/strbuf.h"

struct stat;

// One open folder (an O_PATH descriptor) and its identity (device and
// inode, as it was opened), closed when the last holder lets go of it.
class FileDir {
public:
    FileDir(int fd, unsigned long long dev, unsigned long long ino) : fd(fd), dev(dev), ino(ino) {}
    ~FileDir();
    FileDir(const FileDir &) = delete;
    FileDir &operator=(const FileDir &) = delete;

    int Fd() const { return fd; }
    // The same folder as `other`, or as the one `st` describes.
    bool Same(const FileDir &other) const { return dev == other.dev && ino == other.ino; }
    bool Same(const struct stat &st) const;
    unsigned long long Dev() const { return dev; }
    unsigned long long Ino() const { return ino; }

private:
    int fd;
    unsigned long long dev;
    unsigned long long ino;
};

typedef std::shared_ptr<FileDir> FileDirRef;

class FileRoot {
public:
    // What a walk found.
    enum Walk {
        WALK_OK,       // the folder is in *out
        WALK_ESCAPES,  // a symbolic link or ".." on the way: not followed
        WALK_FAILED    // errno says why (ENOENT: a folder is missing)
    };

    // How many folder descriptors are kept at most (fewer when the
    // process may open few: a quarter of its limit, at least 16).
    static const size_t kKept = 256;

    // The root folder, as its owner spelled it (an absolute path).
    explicit FileRoot(const StrPtr &root);
    ~FileRoot();
    FileRoot(const FileRoot &) = delete;
    FileRoot &operator=(const FileRoot &) = delete;

    const StrPtr &Path() const { return root; }

    // The folder `dir` (the first `len` bytes: "/"-separated names below
    // the root; empty names and "." are skipped, so "" is the root
    // itself).  With `make`, missing folders are made on the way (mode
    // 0777 less the umask), the root too.  With `reached`, a walk that
    // fails leaves in *out the deepest folder it stood in (null when not
    // even the root stood) and in *reached the offset, in the normal form
    // of `dir`, of the name it could not pass.
    Walk Folder(const char *dir, size_t len, bool make, FileDirRef *out, size_t *reached = nullptr);
    Walk Folder(const StrPtr &dir, bool make, FileDirRef *out)
    {
        return Folder(dir.Text(), dir.Length(), make, out);
    }

    // Forgets the folder `dir` and every folder beneath it (it was
    // removed or moved, or found so): the next walk opens them again.
    void Forget(const char *dir, size_t len);

    // A new call of the peer begins: every kept folder, the root too, is
    // checked again before it serves (see above).
    void NewCall();

    // Changes whenever a folder is forgotten or a new call begins; a
    // holder that resolved a folder under another generation asks again.
    unsigned Generation() const { return generation; }

    // The normal form of a folder below the root: its names joined by
    // "/", without empty names and "."; false when a name is "..".
    static bool Normal(const char *dir, size_t len, std::string *out);

    // Whether a kept folder is checked with openat2 (cleared when the call
    // is found refused: the walk then checks level by level).  Tests
    // clear it to run that fallback.
    static std::atomic<bool> checkInOneCall;

private:
    enum Check { STANDS, GONE, UNKNOWN };

    struct Kept {
        FileDirRef dir;
        std::list<std::string>::iterator use;
        unsigned checked;  // the call in which it last stood at its path
    };

    // The root's descriptor, checked for this call; opened (and with
    // `make` made) when needed.  Null with errno set when it cannot be.
    FileDir *OpenRoot(bool make);
    void Keep(const std::string &key, const FileDirRef &dir);
    void Drop(std::unordered_map<std::string, Kept>::iterator it);
    // Whether the kept folder `key` (below the root) still stands at its
    // path; UNKNOWN where openat2 is refused, when only a walk level by
    // level can tell.  Forgets nothing itself, unless the root is found
    // moved (then GONE, and everything is forgotten).
    Check Stands(const std::string &key, const FileDir &dir);
    // Walks down to `key` (not kept, or not standing) from the deepest
    // kept folder above it that stands, opening each folder after it; or,
    // where openat2 is refused, from the root, each kept folder on the way
    // checked.
    Walk WalkFrom(const std::string &key, bool make, FileDirRef *out, size_t *reached);

    StrBuf root;
    FileDirRef rootDir;
    unsigned rootChecked;  // the call in which the root last stood at its path
    std::unordered_map<std::string, Kept> kept;
    std::list<std::string> uses;  // most recently used first
    size_t most;                  // how many are kept at most
    unsigned generation;
    unsigned call;    // counts NewCall
    bool rootLinked;  // the root's own path holds a link: checks go from its descriptor
    std::string scratch, prefix, name, path;  // reused, so that a check or walk builds no string
};

#endif
