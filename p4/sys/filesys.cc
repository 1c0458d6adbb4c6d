// The FileSys base class, the factory and the interrupt clean-up.

#include "p4/sys/filesys.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "p4/support/datetime.h"
#include "p4/support/error.h"
#include "p4/support/strops.h"
#include "p4/support/tunable.h"
#include "p4/i18n/charcvt.h"
#include "p4/i18n/i18n.h"
#include "p4/msgs/msgos.h"
#include "p4/sys/fileappend.h"
#include "p4/sys/fileapple.h"
#include "p4/sys/filebuffer.h"
#include "p4/sys/filecompress.h"
#include "p4/sys/fileio.h"
#include "p4/sys/fileroot.h"
#include "p4/sys/filesymlink.h"
#include "p4/sys/fileunicode.h"
#include "p4/sys/hostenv.h"
#include "p4/sys/pathsys.h"
#include "p4/sys/signaler.h"

// The interrupt clean-up.  It runs inside the SIGINT handler, at any point
// of the main flow, so it may only make async-signal-safe calls: it removes
// a file marked delete-on-close by name and does nothing else.  The
// ordinary Cleanup (close, apply permissions, remove) would allocate on
// error, may flush buffers and compress, and is not safe there; the
// descriptor is released when the process ends right after.  A file
// beneath a root goes from the folder descriptor it was last reached
// through (never a walk here); a class with companion files (the Apple
// header) removes them with it.
void FileSysCleanup(FileSys *f)
{
    if (f && f->isTemp) f->RemoveOnIntr();
}

void FileSys::RemoveOnIntr()
{
    if (root) {
        const char *rel = rootRel.Text();
        const char *slash = strrchr(rel, '/');
        if (atFd >= 0) ::unlinkat(atFd, slash ? slash + 1 : rel, 0);
        return;
    }
    const char *p = path.Text();
    if (p && *p) ::unlink(p);
}

static void FileSysOnIntr(void *ptr) { FileSysCleanup(static_cast<FileSys *>(ptr)); }

FileSys::FileSys()
    : mode(FOM_READ),
      perms(FPM_RO),
      modTime(0),
      sizeHint(0),
      type(FST_TEXT),
      checksum(nullptr),
      cacheHint(0),
      isTemp(0),
      preserveCWD(0),
      noFollow(0),
      regularOnly(0),
      claimed(0),
      claimDev(0),
      claimIno(0),
      claimKnown(0),
      claimFd(-1),
      closedModTime(0),
      charSet(GlobalCharSet::Get()),
      content_charSet(GlobalCharSet::Get()),
      atGen(0),
      atFd(-1)
{
}

FileSys::~FileSys()
{
    signaler.DeleteOnIntr(this);
    DropClaim();
}

void FileSys::DropClaim()
{
    if (claimed) ForgetLive();
    if (claimFd >= 0) close(claimFd);
    claimFd = -1;
    claimed = 0;
    claimKnown = 0;
    closedModTime = 0;
}

bool FileSys::KnowClaim(int openFd)
{
    if (claimKnown) return true;
    int d = claimFd >= 0 ? claimFd : openFd;
    struct stat sb;
    if (d < 0 || fstat(d, &sb) < 0) return false;
    claimDev = (unsigned long long)sb.st_dev;
    claimIno = (unsigned long long)sb.st_ino;
    claimKnown = 1;
    return true;
}

// The line endings named by the FST_L_ field.
static LineType LineTypeOf(FileSysType t)
{
    switch (t & FST_L_MASK) {
    case FST_L_CR: return LineTypeCr;
    case FST_L_CRLF: return LineTypeCrLf;
    case FST_L_LFCRLF: return LineTypeLfcrlf;
    default: return LineTypeRaw;
    }
}

FileSys *FileSys::Create(FileSysType t)
{
    LineType lt = LineTypeOf(t);
    FileSys *f = nullptr;

    // The class follows the kind, FST_M_APPEND and FST_M_APPLE; the other
    // modifiers, and the compression field of a text type (a buffered
    // text file compresses by itself), do not change it.
    switch (t & (FST_MASK | FST_M_APPEND | FST_M_APPLE)) {
    case FST_TEXT: f = new FileIOBuffer(lt); break;
    case FST_BINARY:
        if (t & FST_C_MASK)
            f = new FileIOCompress;
        else
            f = new FileIOBinary;
        break;
    case FST_SYMLINK: f = new FileIOSymlink; break;
    case FST_RESOURCE: f = new FileIOResource; break;
    case FST_EMPTY: f = new FileIOEmpty; break;
    case FST_UNICODE: f = new FileIOUnicode(lt); break;
    case FST_UTF16: f = new FileIOUTF16(lt); break;
    case FST_UTF8: f = new FileIOUTF8(lt); break;
    case FST_ATEXT:
        // Always raw: a log is appended to as it comes.
        f = new FileIOAppend;
        break;
    case FST_APPLETEXT:
    case FST_APPLEFILE: f = new FileIOApple; break;
    default: return nullptr;
    }

    f->type = t;
    signaler.OnIntr(FileSysOnIntr, f);
    return f;
}

FilePerm FileSys::Perm(const char *perms)
{
    return perms && !strcmp(perms, "rw") ? FPM_RW : FPM_RO;
}

int FileSys::BufferSize() { return p4tunable.Get(P4TUNE_FILESYS_BUFSIZE); }

bool FileSys::IsRelative(const StrPtr &p) { return p.Text()[0] != '/'; }

bool FileSys::FileExists(const char *p)
{
    if (!p) return false;
    FileIOBinary f;
    f.Set(p);
    return (f.Stat() & FSS_EXISTS) != 0;
}

void FileSys::Set(const StrPtr &name)
{
    path.Set(name);
    DropClaim();
    DropRoot();
}

void FileSys::Set(const StrPtr &name, Error *e)
{
    path.Set(name);
    DropClaim();
    DropRoot();
}

void FileSys::Beneath(const std::shared_ptr<FileRoot> &r, const StrPtr &rel)
{
    DropRoot();
    root = r;
    rootRel.Set(rel);
}

void FileSys::BeneathAs(const FileSys *other)
{
    if (other->root) Beneath(other->root, other->rootRel);
}

void FileSys::DropRoot()
{
    root.reset();
    rootRel.Clear();
    atDir.reset();
    atGen = 0;
    atFd = -1;
}

bool FileSys::At(int *dirFd, const char **name)
{
    if (!root) {
        *dirFd = AT_FDCWD;
        *name = path.Text();
        return true;
    }
    const char *rel = rootRel.Text();
    const char *slash = strrchr(rel, '/');
    *name = slash ? slash + 1 : rel;
    if (!**name) *name = ".";  // the folder itself
    // The folder is asked for once, and again when the root has forgotten
    // a folder or a new call began since (it is then checked).  A
    // temporary (claimed, or marked for removal) stays in the folder it
    // was first reached in: that is where its file is made.
    if (!atDir || (atGen != root->Generation() && !claimed && !isTemp)) {
        FileDirRef d;
        if (root->Folder(rel, slash ? (size_t)(slash - rel) : 0, false, &d) != FileRoot::WALK_OK)
            return false;
        atDir = d;
        atGen = root->Generation();
        atFd = d->Fd();
    }
    *dirFd = atFd;
    return true;
}

const char *FileSys::EntryName(size_t *dirLen) const
{
    const char *rel = rootRel.Text();
    size_t end = rootRel.Length();
    // A trailing "/" (or "/.") names the entry as a folder; it is not a
    // name of its own.
    while (end && (rel[end - 1] == '/' || (rel[end - 1] == '.' && (end == 1 || rel[end - 2] == '/'))))
        --end;
    const char *slash = (const char *)memrchr(rel, '/', end);
    *dirLen = slash ? (size_t)(slash - rel) : 0;
    if (!end) return rel + rootRel.Length();  // the root itself: no name
    return slash ? slash + 1 : rel;
}

bool FileSys::AtEntry(int *dirFd, const char **name, FileDirRef *dir)
{
    dir->reset();
    size_t len = 0;
    const char *entry = root && !claimed ? EntryName(&len) : nullptr;
    if (!entry || !strchr(entry, '/')) {
        // The last name is the entry's own: as At.
        if (!At(dirFd, name)) return false;
        if (root) *dir = atDir;
        return true;
    }
    // "name/": in the folder above, with its "/".
    if (root->Folder(rootRel.Text(), len, false, dir) != FileRoot::WALK_OK) return false;
    *dirFd = (*dir)->Fd();
    *name = entry;
    return true;
}

void FileSys::ForgetFolder()
{
    if (root) root->Forget(rootRel.Text(), rootRel.Length());
}

bool FileSys::RenameAt(FileSys *target, Error *e, unsigned flags)
{
    int d, td;
    const char *n, *tn;
    FileDirRef from, to;
    int err;
    if (!AtEntry(&d, &n, &from) || !target->AtEntry(&td, &tn, &to)) {
        err = errno;
        if (e) e->Sys("rename", *target->Path());
        errno = err;
        return false;
    }
    if ((claimed || isTemp) && from && to && !from->Same(*to)) {
        if (e)
            e->Set(MsgOs::Sys) << "rename" << *target->Path()
                               << "the folder this file was written in no longer stands at that "
                                  "path; nothing replaced";
        errno = EXDEV;
        return false;
    }
    if ((flags ? renameat2(d, n, td, tn, flags) : renameat(d, n, td, tn)) < 0) {
        err = errno;
        if (e) e->Sys("rename", *target->Path());
        errno = err;
        return false;
    }
    return true;
}

void FileSys::StatModTimeHP(DateTimeHighPrecision *mt) { *mt = DateTimeHighPrecision(0, 0); }

void FileSys::Cleanup()
{
    Error e;
    Close(&e);
    if (isTemp) Unlink(nullptr);
}

bool FileSys::NeedMkDir()
{
    if (root) {
        // Beneath a root: its folder cannot be reached, or the descriptor
        // kept for it names a folder removed since.
        const char *rel = rootRel.Text();
        size_t len;
        EntryName(&len);
        FileDirRef d;
        if (root->Folder(rel, len, false, &d) != FileRoot::WALK_OK) return true;
        struct stat st;
        if (fstat(d->Fd(), &st) == 0 && st.st_nlink == 0) {
            root->Forget(rel, len);
            return true;
        }
        return false;
    }
    PathSys *p = PathSys::Create();
    p->Set(path);
    p->ToParent();
    bool need = !FileExists(p->Text());
    delete p;
    return need;
}

void FileSys::LowerCasePath()
{
    // Paths in a Unicode character set fold as UTF-8 (simple case folding);
    // other charsets, and a path that is not well-formed UTF-8, fold ASCII
    // letters only.
    if (CharSetApi::isUnicode(CharSetApi::FromNumber(charSet))) {
        StrBuf folded;
        if (!CharSetCvt::Utf8Fold(&path, &folded)) {
            path.Set(folded);
            return;
        }
    }
    StrOps::Lower(path);
}

int FileSys::IsUnderPath(const StrPtr &roots)
{
    if (!roots.Length()) return 1;

    // A ".." component could climb out of any root.
    const char *s = path.Text();
    const char *end = s + path.Length();
    for (const char *p = s; p < end;) {
        if (p[0] == '.' && p + 1 < end && p[1] == '.' && (p + 2 == end || p[2] == '/')) return 0;
        const char *slash = (const char *)memchr(p, '/', end - p);
        if (!slash) break;
        p = slash + 1;
    }

    StrBuf cwd;
    HostEnv().GetCwd(cwd);

    PathSys *ps = PathSys::Create();
    ps->Set(IsRelative(path) ? (const StrPtr &)cwd : (const StrPtr &)path);

    int under = 0;
    const char *r = roots.Text();
    const char *rend = r + roots.Length();
    StrBuf root;
    while (r < rend && !under) {
        const char *semi = (const char *)memchr(r, ';', rend - r);
        const char *pend = semi ? semi : rend;
        if (pend > r) {
            if (*r == '.') {
                root.Set(cwd);
                root.Append(r + 1, (p4size_t)(pend - r - 1));
            } else {
                root.Set(r, (p4size_t)(pend - r));
            }
            if (root.Length() && ps->IsUnderRoot(root)) under = 1;
        }
        r = pend + 1;
    }

    delete ps;
    return under;
}
