// FileRoot: a folder opened once, and the folders beneath it reached from
// that descriptor one name at a time, never through a symbolic link.
//
// A path a peer names is confined to a root; checking the path and then
// using it by name leaves a gap in which a folder on the way can be
// swapped for a link to somewhere else.  Here the check is the use: the
// walk opens each component with openat(O_PATH | O_DIRECTORY |
// O_NOFOLLOW) in the descriptor of the one before, so a link on the way
// (or a "..") stops it, and a file object then acts on its last name in
// the descriptor of its folder with the *at calls (FileSys::Beneath).  A
// folder swapped after it was opened is harmless: its descriptor still
// names the folder that was walked.
//
// The descriptors of the folders walked are kept (at most kKept, the
// least recently used going first), so many files in one folder cost one
// walk.  A holder keeps its folder's descriptor open (FileDir is shared):
// a folder dropped from the cache is closed when its last holder lets go.
// The root's own path is followed as it is spelled (its owner named it)
// and opened when first needed; a root that does not exist is made by a
// walk that makes missing folders.

#ifndef VARNEL_P4_SYS_FILEROOT_H
#define VARNEL_P4_SYS_FILEROOT_H

#include <stddef.h>

#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "p4/support/strbuf.h"

// One open folder (an O_PATH descriptor), closed when the last holder
// lets go of it.
class FileDir {
public:
    explicit FileDir(int fd) : fd(fd) {}
    ~FileDir();
    FileDir(const FileDir &) = delete;
    FileDir &operator=(const FileDir &) = delete;

    int Fd() const { return fd; }

private:
    int fd;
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
    // 0777 less the umask), the root too.
    Walk Folder(const char *dir, size_t len, bool make, FileDirRef *out);
    Walk Folder(const StrPtr &dir, bool make, FileDirRef *out)
    {
        return Folder(dir.Text(), dir.Length(), make, out);
    }

    // Forgets the folder `dir` and every folder beneath it (it was
    // removed, or found removed): the next walk opens them again.
    void Forget(const char *dir, size_t len);

    // Changes whenever a folder is forgotten; a holder that resolved a
    // folder under another generation walks again.
    unsigned Generation() const { return generation; }

    // The normal form of a folder below the root: its names joined by
    // "/", without empty names and "."; false when a name is "..".
    static bool Normal(const char *dir, size_t len, std::string *out);

private:
    struct Kept {
        FileDirRef dir;
        std::list<std::string>::iterator use;
    };

    // The root's descriptor, opened (and with `make` made) when needed;
    // null with errno set when it cannot be.
    FileDir *OpenRoot(bool make);
    void Keep(const std::string &key, const FileDirRef &dir);
    void Drop(std::unordered_map<std::string, Kept>::iterator it);
    // Walks from the deepest kept folder above `key`.
    Walk WalkFrom(const std::string &key, bool make, FileDirRef *out);

    StrBuf root;
    FileDirRef rootDir;
    std::unordered_map<std::string, Kept> kept;
    std::list<std::string> uses;  // most recently used first
    size_t most;                  // how many are kept at most
    unsigned generation;
    std::string scratch;
};

#endif
