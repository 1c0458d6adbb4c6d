// Temporary names and lock files.
//
// Temporary names are "tmp.<pid>.<counter>".  The counter starts at a
// point drawn from the kernel's random source and advances by a random
// step of 1 to 100, so another user cannot tell which name comes next;
// MakeLocalTemp and MakeGlobalTemp then claim the name with an exclusive
// create (never following a link) and owner-only permission, so the file
// that later receives the content (perhaps a secret) was never open to
// anyone else, not even for a moment.  The descriptor of that create is
// kept, and the first open for writing goes on with it.  A class that
// writes a companion file beside its path (the Apple header) claims that
// name the same way, with the other.  Every claim is listed by device and
// inode as a live temporary until it is renamed into place, removed or
// given up, so that a path a peer names can be refused when it is one.
//
// Lock files are "<path>.lck", created exclusively.  Their holder also
// keeps an flock on the open lock file: a lock file is only stale when it
// is old *and* nobody holds that flock (the kernel drops it when the
// holder dies), and the stale file is removed only while the remover holds
// its flock and after checking that the name still refers to it.  So a
// live holder's lock is never taken away, and two processes that find the
// same stale file cannot both remove it and both go on to hold a lock.

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "p4/sys/enviro.h"
#include "p4/sys/fileio.h"
#include "p4/sys/fileroot.h"
#include "p4/sys/filesys.h"
#include "p4/sys/pathsys.h"
#include "p4/sys/runcmd.h"
#include "p4/sys/signaler.h"

namespace {

int tempCounter = -1;

// The randomness and the process id behind temporary names.  Random bytes
// are drawn from the kernel a pool at a time rather than per name, and the
// process id is asked once; a forked child starts afresh (its id differs,
// and it must not repeat its parent's steps).
unsigned char randomPool[256];
size_t randomLeft = 0;
int cachedPid = 0;
bool atforkSet = false;

void ForgetInChild()
{
    randomLeft = 0;
    cachedPid = 0;
    tempCounter = -1;
}

int ProcessId()
{
    if (!atforkSet) {
        pthread_atfork(nullptr, nullptr, ForgetInChild);
        atforkSet = true;
    }
    if (!cachedPid) cachedPid = (int)getpid();
    return cachedPid;
}

unsigned char RandomByte()
{
    if (!randomLeft) {
        if (getrandom(randomPool, sizeof(randomPool), 0) != (ssize_t)sizeof(randomPool)) {
            // No kernel randomness: still vary by time and address.
            struct timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            unsigned long long v = (unsigned long long)ts.tv_nsec ^
                                   (unsigned long long)(size_t)&ts ^
                                   ((unsigned long long)getpid() << 16);
            for (size_t i = 0; i < sizeof(randomPool); ++i) {
                v = v * 6364136223846793005ULL + 1442695040888963407ULL;
                randomPool[i] = (unsigned char)(v >> 56);
            }
        }
        randomLeft = sizeof(randomPool);
    }
    return randomPool[--randomLeft];
}

unsigned RandomBits()
{
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | RandomByte();
    return v;
}

// A step of 1 to 100, each equally likely.
int RandomStep()
{
    for (;;) {
        unsigned char b = RandomByte();
        if (b < 200) return 1 + b % 100;
    }
}

// Claims a fresh temporary name: created exclusively, owner-only, without
// following a link, where f's operations act (beneath its root, in the
// descriptor of its folder).  The descriptor of the file it made (kept
// open, so that the file is written through it), or -1 with errno: EEXIST
// when the name is taken, another when the directory refuses (the
// caller's later open then reports it).
int Claim(FileSys *f)
{
    int d;
    const char *n;
    if (!f->At(&d, &n)) return -1;
    return openat(d, n, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// This process's live temporaries: device and inode of each claim, by the
// object holding it.  Never destroyed, so that an object dropping its
// claim at exit still finds them.
typedef std::map<const FileSys *, std::pair<unsigned long long, unsigned long long>> LiveMap;
std::mutex &liveLock = *new std::mutex;
LiveMap &liveTemps = *new LiveMap;

// The lock object: a plain file that keeps an flock while it is held and,
// when released, removes its name before it lets go of the flock.
class FileIOLock : public FileIOBinary {
public:
    ~FileIOLock() override
    {
        if (isTemp) {
            Unlink(0);
            isTemp = 0;
        }
    }
};

void LockOnIntr(void *p) { FileSysCleanup(static_cast<FileSys *>(p)); }

}  // namespace

void FileSys::TempName(char *buf)
{
    int maxtmp = p4tunable.Get(P4TUNE_FILESYS_MAXTMP);
    if (maxtmp < 1) maxtmp = 1;
    if (tempCounter < 0) tempCounter = (int)(RandomBits() % (unsigned)maxtmp);
    int step = RandomStep();
    tempCounter = (int)(((long long)tempCounter + step) % maxtmp);
    snprintf(buf, 64, "tmp.%d.%d", ProcessId(), tempCounter);
}

void FileSys::MakeLocalTemp(char *file)
{
    PathSys *p = PathSys::Create();
    p->SetCharSet(charSet);
    p->Set(file);
    p->ToParent();
    StrBuf dir(*p);
    delete p;
    TempAt(dir, p4tunable.Get(P4TUNE_FILESYS_MAKETMP));
}

void FileSys::MakeTempBeside(FileSys *file)
{
    if (!file->root) {
        MakeLocalTemp(file->Name());
        return;
    }
    PathSys *p = PathSys::Create();
    p->SetCharSet(charSet);
    p->Set(file->path);
    p->ToParent();
    StrBuf dir(*p);
    delete p;
    TempAt(dir, p4tunable.Get(P4TUNE_FILESYS_MAKETMP), file);
}

void FileSys::MakeGlobalTemp()
{
    Enviro env;
    const char *dir = env.Get("TEMP");
    if (!dir || !*dir) dir = env.Get("TMP");
    if (!dir || !*dir) dir = "/tmp";
    TempAt(StrRef(dir), 10);
}

void FileSys::TempAt(const StrPtr &dir, int tries, const FileSys *beside)
{
    // Beside a file beneath a root: in the same folder below it.
    std::shared_ptr<FileRoot> r;
    StrBuf relDir;
    if (beside && beside->root) {
        r = beside->root;
        size_t len;
        beside->EntryName(&len);
        relDir.Set(beside->rootRel.Text(), (p4size_t)len);
        relDir << "/";
    }
    // A symbolic link is made by symlink(), which is exclusive itself and
    // fails on an existing name; an exclusive-create type claims its name
    // when it opens.
    bool claim = !IsSymlink() && !(type & FST_M_EXCL);
    PathSys *p = PathSys::Create();
    p->SetCharSet(charSet);
    char name[64];
    bool ok = false;

    for (int i = 0; i < tries; ++i) {
        TempName(name);
        p->Set(dir);
        p->SetLocal(*p, StrRef(name));
        Set(*p);
        if (r) {
            StrBuf rel;
            rel << relDir << name;
            Beneath(r, rel);
        }
        if (!claim) {
            if (Stat() & (FSS_EXISTS | FSS_SYMLINK)) continue;
            ok = true;
            break;
        }
        // The exclusive create refuses a taken name (a link too) itself.
        ok = ClaimPath();
        if (ok || errno != EEXIST) break;
    }
    delete p;

    // Every name taken: the name left set belongs to someone else (maybe
    // a planted link), so the later open must create, not overwrite.
    if (!ok) type = FileSysType(type | FST_M_EXCL);
}

bool FileSys::ClaimPath()
{
    int fd = Claim(this);
    if (fd < 0) return false;
    claimed = 1;
    claimFd = fd;
    // Its identity now, for the list of live temporaries and the checks
    // by name later on.
    if (KnowClaim(-1)) {
        std::lock_guard<std::mutex> hold(liveLock);
        liveTemps[this] = std::make_pair(claimDev, claimIno);
    }
    return true;
}

void FileSys::ForgetLive()
{
    std::lock_guard<std::mutex> hold(liveLock);
    liveTemps.erase(this);
}

bool FileSys::IsLiveTemp(unsigned long long dev, unsigned long long ino)
{
    std::lock_guard<std::mutex> hold(liveLock);
    for (const auto &t : liveTemps)
        if (t.second.first == dev && t.second.second == ino) return true;
    return false;
}

bool FileSys::NamesClaim()
{
    if (!claimed) return true;
    struct stat sb;
    int d;
    const char *n;
    return KnowClaim(GetFd()) && At(&d, &n) && fstatat(d, n, &sb, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(sb.st_mode) && (unsigned long long)sb.st_dev == claimDev &&
           (unsigned long long)sb.st_ino == claimIno;
}

FileSys *FileSys::CreateLock(FileSys *f, Error *e)
{
    // Not marked for removal, and no interrupt clean-up, until it holds the
    // lock: an interrupt during the wait must leave the holder's file alone.
    FileIOLock *lk = new FileIOLock;
    lk->type = FileSysType(FST_BINARY | FST_M_EXCL);

    StrBuf name;
    name << f->Path() << ".lck";
    lk->Set(name);

    int tries = p4tunable.Get(P4TUNE_FILESYS_LOCKTRY) - 1;
    int delay = p4tunable.Get(P4TUNE_FILESYS_LOCKDELAY);

    for (int i = 0; i < tries; ++i) {
        struct stat ps;
        if (lstat(name.Text(), &ps) < 0) {
            Error te;
            lk->Open(FOM_WRITE, &te);
            int err = errno;
            if (!te.Test()) {
                // Blocking: someone examining the new file for staleness
                // holds the flock only for a moment.
                lockFile(lk->GetFd(), 2);
                lk->SetDeleteOnClose();
                signaler.OnIntr(LockOnIntr, lk);
                return lk;
            }
            // Only another holder's lock file appearing meanwhile is worth
            // another try; a folder that is missing, not ours to write or
            // on a read-only disk will not change: say so now.
            if (err != EEXIST && err != EINTR) {
                *e = te;
                break;
            }
            continue;
        }

        int fd = open(name.Text(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // released meanwhile
            if (errno != EACCES && errno != EPERM) {
                e->Sys("open for read", name);
                break;
            }
            // A lock file we may not open cannot be shown to be stale:
            // wait for its holder.
            sleep(1);
            continue;
        }

        struct stat fs;
        bool stale = fstat(fd, &fs) == 0 && (long long)time(0) - (long long)fs.st_mtime > delay &&
                     lockFile(fd, 4) == 0;
        if (stale) {
            // We hold its flock: no holder is alive.  Remove it only if the
            // name still refers to this very file.
            struct stat now;
            if (lstat(name.Text(), &now) == 0 && now.st_ino == fs.st_ino &&
                now.st_dev == fs.st_dev && unlink(name.Text()) < 0 && errno != ENOENT) {
                e->Sys("unlink", name);
                close(fd);
                break;
            }
            close(fd);
            continue;
        }

        close(fd);
        sleep(1);
    }

    if (!e->Test()) e->Set(MsgSupp::TooManyLockTrys) << name;

    lk->ClearDeleteOnClose();
    delete lk;
    return 0;
}
