// The plain file classes.
//
//   FileIO          the path operations every real file shares: status
//                   bits, owner, modification times, permissions,
//                   truncation, removal, renaming
//   FileIOBinary    a file read and written byte for byte through one
//                   descriptor; the layer under every buffered, compressed
//                   and append file; the path "-" is standard input (read)
//                   or standard output (write)
//   FileIOResource  a resource fork, which on this platform is a plain file
//   FileIOEmpty     a file that is always empty

#ifndef VARNEL_P4_SYS_FILEIO_H
#define VARNEL_P4_SYS_FILEIO_H

#include <sys/stat.h>

#include <functional>

#include "p4/sys/filesys.h"

// The process's file-creation mask, read by the first FileIO object
// constructed (-1 before); every mode Chmod sets is masked with it.
extern int global_umask;

class FileIO : public FileSys {
public:
    FileIO();

    using FileSys::Chmod;
    using FileSys::ChmodTime;

    int Stat() override;
    // The owner's user id (links followed); 0 when unknown.
    int GetOwner() override;
    int StatModTime() override;
    void StatModTimeHP(DateTimeHighPrecision *modTime) override;
    // True when the mode bits equal exactly those of `perms`.
    bool HasOnlyPerm(FilePerm perms) override;

    void Truncate(Error *e) override;
    void Truncate(offL_t offset, Error *e) override;
    void Unlink(Error *e = 0) override;
    void Rename(FileSys *target, Error *e) override;
    void Chmod(FilePerm perms, Error *e) override;
    void ChmodTime(Error *e) override;
    void ChmodTimeHP(const DateTimeHighPrecision &modTime, Error *e) override;

    // Sets the access time to now and the modification time to the given
    // central time.
    virtual void ChmodTime(int modTime, Error *e);

    // The mode Chmod gives for `perms` on a file of type `type`, before
    // the process's file-creation mask.
    static int PermMode(FilePerm perms, FileSysType type);

protected:
    // The claimed temporary file (MakeLocalTemp, MakeGlobalTemp) is opened,
    // and its permission and times changed, only as that very file.
    // The file's status goes to *st when given.
    int OpenClaimedFile(int flags, bool sameFile = true, struct stat *st = nullptr);
    void OnClaimedFile(const char *what, Error *e, const std::function<int(int)> &op);
};

class FileIOBinary : public FileIO {
public:
    FileIOBinary();
    ~FileIOBinary() override;

    using FileSys::Write;

    void Open(FileOpenMode mode, Error *e) override;
    // Writes every byte or reports why not.
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    // Closes; after an open for writing applies modTime and perms.
    void Close(Error *e) override;

    void Fsync(Error *e) override;
    int GetFd() override { return fd; }
    // Size of the open descriptor, or of the path when closed; -1 when
    // it cannot be examined.
    offL_t GetSize() override;
    void Seek(offL_t offset, Error *e) override;
    offL_t Tell() override { return tellpos; }

protected:
    void OpenClaimed(FileOpenMode mode, int flags, Error *e);
    void OpenRegular(int flags, Error *e);

    // One row per FileOpenMode.
    struct OpenMode {
        const char *modeName;  // the operation named in an open error
        int bflags;            // open flags of the plain classes
        int aflags;            // open flags of the append class
        int standard;          // descriptor used for the path "-"
    };
    static const OpenMode openModes[3];

    int fd;     // -1 when closed
    int isStd;  // fd is a standard stream: close leaves it open
    offL_t tellpos;
};

class FileIOResource : public FileIOBinary {
public:
    FileIOResource() {}
};

class FileIOEmpty : public FileSys {
public:
    FileIOEmpty() {}
    ~FileIOEmpty() override;

    using FileSys::Chmod;
    using FileSys::ChmodTime;
    using FileSys::Write;

    void Open(FileOpenMode mode, Error *e) override {}
    void Write(const char *buf, int len, Error *e) override {}
    int Read(char *buf, int len, Error *e) override { return 0; }
    void Close(Error *e) override {}

    int Stat() override { return FSS_EMPTY; }
    int StatModTime() override { return 0; }

    void Truncate(Error *e) override {}
    void Truncate(offL_t offset, Error *e) override {}
    void Unlink(Error *e = 0) override {}
    void Rename(FileSys *target, Error *e) override {}
    void Chmod(FilePerm perms, Error *e) override {}
    void ChmodTime(Error *e) override {}
    void ChmodTimeHP(const DateTimeHighPrecision &modTime, Error *e) override {}

    int GetFd() override { return -1; }
    offL_t GetSize() override { return 0; }
    void Seek(offL_t offset, Error *e) override {}
};

#endif
