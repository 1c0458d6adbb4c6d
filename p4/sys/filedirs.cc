// Directory operations of FileSys: listing, creating missing parents,
// removing emptied parents, removing a tree.

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "p4/support/error.h"
#include "p4/support/strarray.h"
#include "p4/sys/filesys.h"
#include "p4/sys/hostenv.h"
#include "p4/sys/pathsys.h"

namespace {

const StrRef dsStore(".DS_Store");

// The entry names of dir without "." and ".."; false when it cannot be
// opened (errno tells why).
bool ListDir(const char *dir, StrArray *out)
{
    DIR *d = opendir(dir);
    if (!d) return false;
    while (struct dirent *ent = readdir(d)) {
        if (!strcmp(ent->d_name, ".") || !strcmp(ent->d_name, "..")) continue;
        out->Put()->Set(ent->d_name);
    }
    closedir(d);
    return true;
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
bool IsKept(const char *dir, const StrPtr &kept)
{
    if (!kept.Length()) return false;
    struct stat d;
    if (lstat(dir, &d) < 0) return false;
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
    if (!ListDir(path.Text(), a)) {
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
    if (IsKept(parent->Text(), keepDirs)) {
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
