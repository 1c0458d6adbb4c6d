// The plain file classes: FileIO, FileIOBinary, FileIOEmpty.

#include "p4/sys/fileio.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

#include "p4/msgs/msgos.h"
#include "p4/support/datetime.h"
#include "p4/support/error.h"
#include "p4/support/md5.h"
#include "p4/support/tunable.h"
#include "p4/sys/runcmd.h"

// The process's file-creation mask, read once by the first FileIO object;
// -1 until then.  Chmod masks every mode with it.
int global_umask = -1;

// Reports the current errno as `op` on `arg`, when there is an error object
// to report to.
static void SysError(Error *e, const char *op, const StrPtr &arg)
{
    if (e) e->Sys(op, arg);
}

// A path that is not a regular file where one must be read.
static void NotRegular(Error *e, const char *op, const StrPtr &arg)
{
    if (e) e->Set(MsgOs::Sys) << op << arg << "not a regular file";
}

// The paths below are named in the folder on `d` (AT_FDCWD: as they
// stand); FileSys::At gives both.

// True when the name itself (not what it names) is a symbolic link.
static bool IsLink(int d, const char *p)
{
    struct stat sb;
    return fstatat(d, p, &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(sb.st_mode);
}

// Changes the mode of the name itself, never of what a link at its last
// step names: a link is left untouched.  -1 with errno on failure.
static int ChmodNoFollow(int d, const char *p, mode_t m)
{
    if (IsLink(d, p)) return 0;
    if (fchmodat(d, p, m, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    if (errno != EOPNOTSUPP) return -1;
    // A link put in its place meanwhile, or a C library that cannot change
    // a mode without following (no /proc): through a descriptor that
    // refuses a link.
    int f = openat(d, p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f < 0) return errno == ELOOP ? 0 : -1;
    int r = fchmod(f, m);
    int err = errno;
    close(f);
    errno = err;
    return r;
}

// Sets the access and modification times of the name itself; a link at
// its last step is left untouched.  -1 with errno on failure.
static int TimesNoFollow(int d, const char *p, const struct timespec ts[2])
{
    if (IsLink(d, p)) return 0;
    return utimensat(d, p, ts, AT_SYMLINK_NOFOLLOW);
}

// ---------------------------------------------------------------- FileIO

// Opens the claimed temporary file under the path with `flags` (never
// following a link, never creating), and only that file: anything else
// now under its name (the directory need not be sticky) is closed again
// with errno EEXIST.  The owner is checked too, as another user's new file
// may reuse the inode number.  Without `sameFile`, for reading back what an
// editor saved (many save by writing a new file and renaming it over the
// old one), any regular file of ours under the name will do, and the claim
// moves to it.  The descriptor, or -1.
int FileIO::OpenClaimedFile(int flags, bool sameFile, struct stat *st)
{
    // Without its identity (no descriptor of the claim was ever kept open)
    // no file under the name can be shown to be the claim.
    if (sameFile && !KnowClaim(GetFd())) {
        errno = EEXIST;
        return -1;
    }
    int d;
    const char *n;
    int f = At(&d, &n) ? openat(d, n, (flags & ~(O_CREAT | O_TRUNC)) | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat sb;
    if (f >= 0 && (fstat(f, &sb) < 0 || !S_ISREG(sb.st_mode) || sb.st_uid != geteuid() ||
                      (sameFile && ((unsigned long long)sb.st_dev != claimDev ||
                                       (unsigned long long)sb.st_ino != claimIno)))) {
        close(f);
        f = -1;
        errno = EEXIST;
    } else if (f >= 0) {
        claimDev = (unsigned long long)sb.st_dev;
        claimIno = (unsigned long long)sb.st_ino;
        claimKnown = 1;
        if (st) *st = sb;
    }
    return f;
}

// Runs op on a descriptor of the claimed file (opened for this alone) and
// reports `what` when it cannot be opened or op fails.  For changes made
// by name after a close: the name may no longer be ours.
void FileIO::OnClaimedFile(const char *what, Error *e, const std::function<int(int)> &op)
{
    int f = OpenClaimedFile(O_RDONLY | O_NONBLOCK);
    if (f < 0 || op(f) < 0) SysError(e, what, path);
    if (f >= 0) close(f);
}

FileIO::FileIO()
{
    if (global_umask < 0) {
        global_umask = umask(0);
        umask(global_umask);
    }
}

int FileIO::PermMode(FilePerm p, FileSysType t)
{
    int base = (t & FST_M_EXEC) ? 0777 : 0666;
    switch (p) {
    case FPM_RW: return base;
    case FPM_ROO: return (base & 0111) | 0400;
    case FPM_RXO: return 0500;
    case FPM_RWO: return 0600;
    case FPM_RWXO: return 0700;
    case FPM_RO:
    default: return (base & 0155) | 0400;
    }
}

int FileIO::Stat()
{
    struct stat sb;
    int d;
    const char *n;
    if (!At(&d, &n) || fstatat(d, n, &sb, AT_SYMLINK_NOFOLLOW) < 0) return 0;

    int bits = 0;
    if (S_ISLNK(sb.st_mode)) {
        bits |= FSS_SYMLINK;
        if (fstatat(d, n, &sb, 0) < 0) return bits;  // dangling link
    }

    bits |= FSS_EXISTS;
    if (sb.st_mode & S_IWUSR) bits |= FSS_WRITEABLE;
    if (sb.st_mode & S_IXUSR) bits |= FSS_EXECUTABLE;
    if (S_ISDIR(sb.st_mode))
        bits |= FSS_DIRECTORY | FSS_SPECIAL;
    else if (!S_ISREG(sb.st_mode))
        bits |= FSS_SPECIAL;
    if (sb.st_size == 0) bits |= FSS_EMPTY;
    return bits;
}

int FileIO::GetOwner()
{
    struct stat sb;
    int d;
    const char *n;
    if (!At(&d, &n) || fstatat(d, n, &sb, 0) < 0) return 0;
    return (int)sb.st_uid;
}

// The status whose time is the object's: a link-type object's is the
// link's own; one a peer named is that of the path itself, and it has no
// time when a link is there.  False when there is none.
static bool TimeStat(FileSys *f, bool link, bool noFollow, struct stat *sb)
{
    int d;
    const char *n;
    if (!f->At(&d, &n)) return false;
    if (!link && !noFollow) return fstatat(d, n, sb, 0) == 0;
    return fstatat(d, n, sb, AT_SYMLINK_NOFOLLOW) == 0 && (link || !S_ISLNK(sb->st_mode));
}

int FileIO::StatModTime()
{
    struct stat sb;
    if (!TimeStat(this, IsSymlink(), noFollow, &sb)) return 0;
    return (int)DateTime::Centralize(sb.st_mtime);
}

void FileIO::StatModTimeHP(DateTimeHighPrecision *mt)
{
    struct stat sb;
    if (!TimeStat(this, IsSymlink(), noFollow, &sb)) {
        *mt = DateTimeHighPrecision(0, 0);
        return;
    }
    *mt = DateTimeHighPrecision(DateTime::Centralize(sb.st_mtim.tv_sec), (int)sb.st_mtim.tv_nsec);
}

bool FileIO::HasOnlyPerm(FilePerm p)
{
    struct stat sb;
    int d;
    const char *n;
    if (!At(&d, &n) || fstatat(d, n, &sb, 0) < 0) return false;

    int want;
    switch (p) {
    case FPM_RO: want = 0444; break;
    case FPM_RW: want = 0666; break;
    case FPM_ROO: want = 0400; break;
    case FPM_RXO: want = 0500; break;
    case FPM_RWO: want = 0600; break;
    case FPM_RWXO: want = 0700; break;
    default: return false;
    }
    return (int)(sb.st_mode & 0777) == want;
}

// truncate(2) of the name in the folder on d.
static int TruncateAt(int d, const char *n, off_t offset)
{
    if (d == AT_FDCWD) return truncate(n, offset);
    int f = openat(d, n, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f < 0) return -1;
    int r = ftruncate(f, offset);
    int err = errno;
    close(f);
    errno = err;
    return r;
}

void FileIO::Truncate(offL_t offset, Error *e)
{
    if (!(Stat() & FSS_EXISTS)) return;
    int d;
    const char *n;
    if (!At(&d, &n) || TruncateAt(d, n, (off_t)offset) < 0) SysError(e, "truncate", path);
}

void FileIO::Truncate(Error *e)
{
    if (!(Stat() & FSS_EXISTS)) return;
    int d;
    const char *n;
    if (!At(&d, &n)) {
        SysError(e, "truncate", path);
        return;
    }
    if (TruncateAt(d, n, 0) >= 0) return;
    if (d != AT_FDCWD) {
        SysError(e, "truncate", path);
        return;
    }

    int fd = open(path.Text(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) {
        close(fd);
        return;
    }
    SysError(e, "truncate", path);
}

void FileIO::Unlink(Error *e)
{
    if (!path.Length()) return;
    int d;
    const char *n;
    std::shared_ptr<FileDir> dir;
    if (!AtEntry(&d, &n, &dir) || unlinkat(d, n, 0) < 0)
        SysError(e, "unlink", path);
    else if (claimed)
        ForgetLive();
}

void FileIO::Rename(FileSys *target, Error *e)
{
    if (!RenameAt(target, e)) return;
    // The file now lives under the target's name: nothing of ours remains
    // to be removed, and it is a temporary no longer.
    ClearDeleteOnClose();
    if (claimed) ForgetLive();
}

void FileIO::Chmod(FilePerm p, Error *e)
{
    if ((type & FST_MASK) == FST_SYMLINK) return;
    mode_t m = (mode_t)(PermMode(p, type) & ~global_umask);
    int d;
    const char *n;
    if (claimed)
        OnClaimedFile("chmod", e, [m](int f) { return fchmod(f, m); });
    else if (!At(&d, &n) || ChmodNoFollow(d, n, m) < 0)
        SysError(e, "chmod", path);
}

void FileIO::ChmodTime(Error *e)
{
    if (modTime) ChmodTime(modTime, e);
}

void FileIO::ChmodTime(int t, Error *e)
{
    struct utimbuf ut;
    ut.actime = DateTime::Localize(DateTime::Now());
    ut.modtime = DateTime::Localize((time_t)t);
    struct timespec ts[2] = { { ut.actime, 0 }, { ut.modtime, 0 } };
    int d;
    const char *n;
    if (claimed) {
        OnClaimedFile("utime", e, [&ts](int f) { return futimens(f, ts); });
    } else if (!At(&d, &n) || TimesNoFollow(d, n, ts) < 0) {
        SysError(e, "utime", path);
    }
}

void FileIO::ChmodTimeHP(const DateTimeHighPrecision &mt, Error *e)
{
    DateTimeHighPrecision now;
    now.Now();

    // Microseconds, as the times have always been set.
    struct timespec ts[2] = { { DateTime::Localize(now.Seconds()),
                                  (long)(now.Nanos() / 1000) * 1000L },
        { DateTime::Localize(mt.Seconds()), (long)(mt.Nanos() / 1000) * 1000L } };
    int d;
    const char *n;
    if (claimed)
        OnClaimedFile("utimes", e, [&ts](int f) { return futimens(f, ts); });
    else if (!At(&d, &n) || TimesNoFollow(d, n, ts) < 0)
        SysError(e, "utimes", path);
}

// ---------------------------------------------------------- FileIOBinary

const FileIOBinary::OpenMode FileIOBinary::openModes[3] = {
    { "open for read", O_RDONLY, O_RDONLY, 0 },
    { "open for write", O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND, 1 },
    { "open for read/write", O_RDWR | O_CREAT, O_RDWR | O_CREAT | O_APPEND, 1 },
};

FileIOBinary::FileIOBinary() : fd(-1), isStd(0), tellpos(0) {}

FileIOBinary::~FileIOBinary() { Cleanup(); }

void FileIOBinary::Open(FileOpenMode m, Error *e)
{
    // A second Open without a Close would otherwise lose the descriptor.
    if (fd >= 0 && !isStd) close(fd);
    fd = -1;

    if (m < FOM_READ || m > FOM_RW) m = FOM_READ;
    mode = m;
    isStd = 0;

    int flags = openModes[m].bflags;
    if (type & FST_M_EXCL) flags |= O_EXCL;

    // A settings or rules file is a file of that name, never standard
    // input.
    if (regularOnly && m == FOM_READ && !claimed) {
        OpenRegular(flags, e);
        return;
    }

    if (path == "-") {
        if (m == FOM_WRITE) fflush(stdout);
        fd = openModes[m].standard;
        checkStdio(fd);
        isStd = 1;
        return;
    }

    if (claimed) {
        OpenClaimed(m, flags, e);
        return;
    }

    if (noFollow && m == FOM_READ) {
        OpenRegular(flags, e);
        return;
    }

    int d;
    const char *n;
    fd = checkFd(At(&d, &n) ? openat(d, n, flags, 0666) : -1);
    if (fd < 0) {
        SysError(e, openModes[m].modeName, path);
        // Someone else's file is in the way: it is not ours to remove.
        if ((flags & O_CREAT) && (flags & O_EXCL)) ClearDeleteOnClose();
    }
}

// Reopens the file that MakeLocalTemp or MakeGlobalTemp created, and only
// that, before anything is truncated.
void FileIOBinary::OpenClaimed(FileOpenMode m, int flags, Error *e)
{
    // The first open for writing goes on with the descriptor of the
    // exclusive create: that is the fresh, empty, owner-only file we made,
    // whatever has been done to its name since, so it needs no checking.
    if (claimFd >= 0) {
        if (m == FOM_WRITE && !(flags & O_APPEND)) {
            fd = checkFd(claimFd);
            claimFd = -1;
            return;
        }
        KnowClaim(-1);
        close(claimFd);
        claimFd = -1;
    }
    struct stat sb;
    int f = OpenClaimedFile(flags, m != FOM_READ, &sb);
    // A fresh claim is empty and is left untruncated: on ext4 a truncation
    // marks the file to be written out at close (as for a file replaced by
    // truncating it), a flush for every synced file.
    if (f >= 0 && m == FOM_WRITE && sb.st_size != 0 && ftruncate(f, 0) < 0) {
        int err = errno;
        close(f);
        f = -1;
        errno = err;
    }
    fd = checkFd(f);
    if (fd < 0) {
        SysError(e, openModes[m].modeName, path);
        // Whatever is under the name now is not the file we made.
        ClearDeleteOnClose();
    }
}

// Opens for reading a path a peer named (never through a link at its last
// step) or a settings file (links followed): never waiting on a FIFO, and
// only a regular file.
void FileIOBinary::OpenRegular(int flags, Error *e)
{
    int d;
    const char *n;
    if (!At(&d, &n)) {
        SysError(e, openModes[FOM_READ].modeName, path);
        return;
    }
    int f = openat(d, n, flags | (noFollow ? O_NOFOLLOW : 0) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f < 0) {
        if (errno == ELOOP && noFollow)
            NotRegular(e, openModes[FOM_READ].modeName, path);
        else
            SysError(e, openModes[FOM_READ].modeName, path);
        return;
    }
    struct stat sb;
    if (fstat(f, &sb) < 0 || !S_ISREG(sb.st_mode)) {
        close(f);
        NotRegular(e, openModes[FOM_READ].modeName, path);
        return;
    }
    fd = checkFd(f);
}

void FileIOBinary::Write(const char *buf, int len, Error *e)
{
    // write() may take fewer bytes than offered (a full disk, a pipe, a
    // signal): carry on with the rest until all are written or the system
    // says why not, so no byte is dropped without a report.
    while (len > 0) {
        ssize_t n = write(fd, buf, (size_t)len);
        if (n < 0) {
            if (errno == EINTR) continue;
            SysError(e, "write", path);
            return;
        }
        if (n == 0) {
            errno = EIO;
            SysError(e, "write", path);
            return;
        }
        tellpos += n;
        if (checksum) checksum->Update(buf, (size_t)n);
        buf += n;
        len -= (int)n;
    }
}

int FileIOBinary::Read(char *buf, int len, Error *e)
{
    if (len < 0) len = 0;
    ssize_t n;
    do n = read(fd, buf, (size_t)len);
    while (n < 0 && errno == EINTR);

    if (n < 0) {
        SysError(e, "read", path);
        return -1;
    }
    tellpos += n;
    return (int)n;
}

void FileIOBinary::Close(Error *e)
{
    if (isStd || fd < 0) return;

    if (type & FST_M_SYNC) Fsync(e);

    if (cacheHint && p4tunable.Get(P4TUNE_FILESYS_CACHEHINT))
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);

    // The time and permission go to the file just written, through its
    // descriptor: its name may have been swapped for a link meanwhile.
    if (mode == FOM_WRITE) {
        if (modTime) {
            struct timespec ts[2] = {};
            ts[0].tv_sec = DateTime::Localize(DateTime::Now());
            ts[1].tv_sec = DateTime::Localize((time_t)modTime);
            if (futimens(fd, ts) < 0) SysError(e, "utime", path);
        }
        if ((type & FST_MASK) != FST_SYMLINK &&
            fchmod(fd, (mode_t)(PermMode(perms, type) & ~global_umask)) < 0)
            SysError(e, "chmod", path);
        // A claimed temporary's identity (for later changes by name) and
        // the time its last write left, from the descriptor, in one call.
        struct stat sb;
        if (claimed && fstat(fd, &sb) == 0) {
            claimDev = (unsigned long long)sb.st_dev;
            claimIno = (unsigned long long)sb.st_ino;
            claimKnown = 1;
            closedModTime = (int)DateTime::Centralize(sb.st_mtime);
        }
    }

    if (close(fd) < 0) SysError(e, "close", path);
    fd = -1;
}

void FileIOBinary::Fsync(Error *e)
{
    if (fd < 0 || isStd) return;
    if (fsync(fd) < 0) SysError(e, "fsync", path);
}

offL_t FileIOBinary::GetSize()
{
    struct stat sb;
    int d;
    const char *n;
    if (fd >= 0) {
        if (fstat(fd, &sb) < 0) return -1;
    } else if (!At(&d, &n) || fstatat(d, n, &sb, noFollow ? AT_SYMLINK_NOFOLLOW : 0) < 0 ||
               (noFollow && !S_ISREG(sb.st_mode))) {
        return -1;
    }
    return (offL_t)sb.st_size;
}

void FileIOBinary::Seek(offL_t offset, Error *e)
{
    if (lseek(fd, (off_t)offset, SEEK_SET) < 0) SysError(e, "seek", path);
    tellpos = offset;
}

// ----------------------------------------------------------- FileIOEmpty

FileIOEmpty::~FileIOEmpty() {}
