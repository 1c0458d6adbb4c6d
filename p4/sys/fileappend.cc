// Append files: each write under flock; rotation detected by the
// read-only mode of the file a writer holds open.

#include "p4/sys/fileappend.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "p4/msgs/msgos.h"
#include "p4/support/error.h"
#include "p4/sys/runcmd.h"

FileIOAppend::FileIOAppend() : FileIOBuffer(LineTypeRaw) { type = FST_ATEXT; }

FileIOAppend::~FileIOAppend()
{
    // Close here, while this class's Close is the one that runs: the base
    // classes' close would give a log still open for writing a permission
    // and time, and a read-only log looks rotated to every writer.
    Cleanup();
    ClearDeleteOnClose();  // removed already; the bases must not try again
}

void FileIOAppend::Open(FileOpenMode m, Error *e)
{
    // A second Open without a Close (a rotation of an open log) would
    // otherwise lose the descriptor.
    if (fd >= 0 && !isStd) close(fd);
    fd = -1;

    mode = m;
    isStd = 0;
    rcv = snd = 0;
    ptr = iobuf.Text();

    if (path == "-") {
        fd = openModes[m].standard;
        checkStdio(fd);
        isStd = 1;
        return;
    }

    int d;
    const char *n;
    int f = At(&d, &n) ? openat(d, n, openModes[m].aflags | O_CLOEXEC, 0666) : -1;
    if (f < 0) {
        e->Sys(openModes[m].modeName, path);
        ClearDeleteOnClose();
        fd = -1;
        return;
    }
    fd = checkFd(f);
}

void FileIOAppend::Write(const char *buf, int len, Error *e)
{
    if (fd < 0) {
        errno = EBADF;
        e->Sys("write", path);
        return;
    }

    if (isStd) {
        FileIOBinary::Write(buf, len, e);
        return;
    }

    for (int reopened = 0;; ++reopened) {
        if (lockFile(fd, 2) < 0) {
            e->Sys("lock", path);
            return;
        }

        struct stat st;
        if (fstat(fd, &st) < 0) {
            e->Sys("fstat", path);
            lockFile(fd, 0);
            return;
        }

        if (st.st_mode & S_IWUSR) {
            FileIOBinary::Write(buf, len, e);
            if (lockFile(fd, 0) < 0 && !e->Test()) e->Sys("unlock", path);
            return;
        }

        // Someone rotated the log away: follow the name to the new file.
        if (reopened == 9) {
            lockFile(fd, 0);
            e->Set(E_FAILED, "Tired of waiting for %file% to be writeable.") << path;
            return;
        }

        int r = close(fd);
        fd = -1;
        if (r < 0) {
            e->Sys("close", path);
            return;
        }

        Open(mode, e);
        if (e->Test()) return;
    }
}

void FileIOAppend::Close(Error *e)
{
    mode = FOM_READ;
    FileIOBuffer::Close(e);
}

offL_t FileIOAppend::GetSize()
{
    if (fd < 0) return FileIOBinary::GetSize();
    bool locked = lockFile(fd, 1) == 0;
    offL_t s = FileIOBinary::GetSize();
    if (locked) lockFile(fd, 0);
    return s;
}

void FileIOAppend::Rename(FileSys *target, Error *e)
{
    Open(FOM_WRITE, e);
    if (e->Test()) return;

    if (lockFile(fd, 2) < 0) {
        e->Sys("lock", path);
        Error ignored;
        Close(&ignored);
        return;
    }

    int d, td;
    const char *n, *tn;
    if (!At(&d, &n) || !target->At(&td, &tn) || renameat(d, n, td, tn) < 0) {
        // Copy and empty instead.  The lock stays held until the file is
        // emptied: writers wait for it, so nothing is appended between the
        // copy and the truncation and lost with it.
        FileIOBinary src;
        src.Set(path);
        src.Copy(target, FPM_RO, e);
        if (!e->Test() && ftruncate(fd, 0) < 0) e->Sys("truncate", path);
        lockFile(fd, 0);
        Error ignored;
        Close(e->Test() ? &ignored : e);
        return;
    }

    target->Chmod(FPM_RO, e);
    mode = FOM_READ;
    if (e->Test()) {
        Error ignored;
        Close(&ignored);
        return;
    }

    struct stat st;
    if (fstat(fd, &st) < 0) {
        e->Sys("fstat", path);
        Error ignored;
        Close(&ignored);
        return;
    }

    if (st.st_mode & S_IWUSR) {
        e->Set(MsgOs::ChmodBetrayal)
            << path << target->Name() << (int)st.st_mode << StrNum((long long)st.st_ino);
        Error ignored;
        Close(&ignored);
        return;
    }

    Close(e);
}
