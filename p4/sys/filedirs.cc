// Directory operations of FileSys: listing, creating missing parents,
// removing emptied parents, removing a tree.  A file beneath a root (see
// FileSys::Beneath) makes and removes its folders through the root's
// walk and the *at calls.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "p4/support/error.h"
#include "p4/support/strarray.h"
#include "p4/sys/fileroot.h"
#include "p4/sys/filesys.h"
#include "p4/sys/hostenv.h"
#include "p4/sys/pathsys.h"

namespace {

const StrRef dsStore(".DS_Store");

// The entry names of dir without "." and ".."; false when it cannot be
// opened (errno tells why).
bool ListDir(DIR *d, StrArray *out)
{
    if (!d) return false;
    while (struct dirent *ent = readdir(d)) {
        if (!strcmp(ent->d_name, ".") || !strcmp(ent->d_name, "..")) continue;
        out->Put()->Set(ent->d_name);
    }
    closedir(d);
    return true;
}

bool ListDir(const char *dir, StrArray *out) { return ListDir(opendir(dir), out); }

// The same for the name in the folder on `at`, never through a link.
bool ListDirAt(int at, const char *name, StrArray *out)
{
    int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR *d = fdopendir(fd);
    if (!d) close(fd);
    return ListDir(d, out);
}

// The parent directory of p, or null when p has none (or an empty one).
PathSys *ParentOf(const StrPtr &p, int charSet)
{
    PathSys *parent = PathSys::Create();
    parent->SetCharSet(charSet);
    parent->Set(p);
    if (!parent->ToParent() || !parent->Length()) {
        delete parent;
        return 0;
    }
    return parent;
}

// True when dir is one of the ";"-separated folders of `kept`, compared
// as files (device and inode), so that no spelling ("a//b", "a/./b", a
// trailing slash) passes for another folder.
bool IsKept(const struct stat &d, const StrPtr &kept)
{
    if (!kept.Length()) return false;
    const char *p = kept.Text();
    const char *end = p + kept.Length();
    while (p < end) {
        const char *semi = (const char *)memchr(p, ';', end - p);
        const char *stop = semi ? semi : end;
        if (stop > p) {
            StrBuf one;
            one.Set(p, (p4size_t)(stop - p));
            struct stat k;
            if (stat(one.Text(), &k) == 0 && k.st_dev == d.st_dev && k.st_ino == d.st_ino)
                return true;
        }
        p = stop + 1;
    }
    return false;
}

bool IsKept(const char *dir, const StrPtr &kept)
{
    struct stat d;
    return kept.Length() && lstat(dir, &d) == 0 && IsKept(d, kept);
}

void Join(StrBuf &out, const char *dir, const StrPtr &name)
{
    out.Set(dir);
    if (out.Length() && out.Text()[out.Length() - 1] != '/') out.Append("/");
    out.Append(&name);
}

}  // namespace

StrArray *FileSys::ScanDir(Error *e)
{
    StrArray *a = new StrArray;
    int d;
    const char *n;
    bool listed = root ? At(&d, &n) && ListDirAt(d, n, a) : ListDir(path.Text(), a);
    if (!listed) {
        e->Sys("opendir", path);
        delete a;
        return 0;
    }
    return a;
}

void FileSys::MkDir(const StrPtr &p, Error *e)
{
    if (e->Test()) return;
    PathSys *parent = ParentOf(p, charSet);
    if (!parent) return;

    if (root && p == path) {
        // Beneath the root: each missing folder made by the walk, in the
        // descriptor of the one above it.
        FileDirRef d;
        size_t len;
        EntryName(&len);
        if (root->Folder(rootRel.Text(), len, true, &d) != FileRoot::WALK_OK)
            e->Sys("mkdir", *parent);
        delete parent;
        return;
    }

    struct stat st;
    if (stat(parent->Text(), &st) < 0 || !S_ISDIR(st.st_mode)) {
        MkDir(*parent, e);
        if (!e->Test() && mkdir(parent->Text(), 0777) < 0 && errno != EEXIST)
            e->Sys("mkdir", *parent);
    }

    delete parent;
}

void FileSys::RmDir(const StrPtr &p, Error *e)
{
    if (e->Test()) return;
    if (root && p == path) {
        RmDirBeneath();
        return;
    }
    PathSys *parent = ParentOf(p, charSet);
    if (!parent) return;

    if (preserveCWD) {
        StrBuf cwd;
        if (HostEnv().GetCwd(cwd) && cwd == *parent) {
            delete parent;
            return;
        }
    }

    // A kept folder, and so everything above it, stays.
    if (IsKept(parent->Text(), keepDirs) ||
        (keepFolder && keepFolder(AT_FDCWD, parent->Text(), nullptr))) {
        delete parent;
        return;
    }

    bool gone = rmdir(parent->Text()) == 0;

    if (!gone) {
        // A folder whose only entry is the Finder's .DS_Store counts as
        // empty.
        StrArray names;
        if (ListDir(parent->Text(), &names) && names.Count() == 1 &&
            !strcmp(names.Get(0)->Text(), dsStore.Text())) {
            StrBuf f;
            Join(f, parent->Text(), dsStore);
            unlink(f.Text());
            gone = rmdir(parent->Text()) == 0;
        }
    }

    if (gone) RmDir(*parent, e);
    delete parent;
}

void FileSys::RmDirBeneath()
{
    std::string dir;
    if (!FileRoot::Normal(rootRel.Text(), rootRel.Length(), &dir)) return;
    size_t cut = dir.rfind('/');
    if (cut == std::string::npos) return;  // in the root itself, which stays
    dir.resize(cut);

    struct stat cwd;
    StrBuf cwdPath;
    bool keepCwd = preserveCWD && HostEnv().GetCwd(cwdPath) && stat(cwdPath.Text(), &cwd) == 0;

    while (!dir.empty()) {
        size_t slash = dir.rfind('/');
        size_t up = slash == std::string::npos ? 0 : slash;
        const char *name = dir.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        FileDirRef d;
        struct stat st;
        if (root->Folder(dir.c_str(), up, false, &d) != FileRoot::WALK_OK ||
            fstatat(d->Fd(), name, &st, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISDIR(st.st_mode))
            return;
        // The working directory (with preserveCWD) and a kept folder, and
        // so everything above them, stay.
        if (keepCwd && st.st_dev == cwd.st_dev && st.st_ino == cwd.st_ino) return;
        if (IsKept(st, keepDirs)) return;
        if (keepFolder && keepFolder(d->Fd(), name, &st)) return;

        bool gone = unlinkat(d->Fd(), name, AT_REMOVEDIR) == 0;
        if (!gone) {
            // A folder whose only entry is the Finder's .DS_Store counts as
            // empty.
            StrArray names;
            if (ListDirAt(d->Fd(), name, &names) && names.Count() == 1 &&
                !strcmp(names.Get(0)->Text(), dsStore.Text())) {
                int fd = openat(d->Fd(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    unlinkat(fd, dsStore.Text(), 0);
                    close(fd);
                }
                gone = unlinkat(d->Fd(), name, AT_REMOVEDIR) == 0;
            }
        }
        if (!gone) return;
        root->Forget(dir.c_str(), dir.size());
        dir.resize(up);
    }
}

void FileSys::PurgeDir(const char *dir, Error *e)
{
    StrArray names;
    if (!ListDir(dir, &names)) return;

    StrBuf entry;
    for (int i = 0; i < names.Count(); ++i) {
        Join(entry, dir, *names.Get(i));
        struct stat st;
        // lstat: a link to a directory is removed, never followed.
        if (lstat(entry.Text(), &st) == 0 && S_ISDIR(st.st_mode)) {
            StrBuf sub(entry);
            PurgeDir(sub.Text(), e);
        } else if (unlink(entry.Text()) < 0) {
            e->Sys("unlink", entry);
        }
    }

    rmdir(dir);
}
