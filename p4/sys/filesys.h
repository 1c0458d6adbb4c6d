// FileSys: the one way the library touches a local file.
//
// A caller states the kind of file it wants as a FileSysType bit set, asks
// FileSys::Create for an object, gives it a path with Set, and then opens,
// reads, writes, closes, stats, renames, deletes and changes permissions
// through the virtual operations below.  The concrete class decides how the
// bytes are stored on disk (plain, text with line-ending translation,
// character-set conversion, gzip, a symbolic link, an Apple file pair).
//
// Where the members are defined:
//   filesys.cc   the base class, the factory, interrupt clean-up, the
//                containment test
//   fileio.cc    the plain file classes (fileio.h)
//   the temporary-name, lock-file, directory and whole-file operations
//   (MakeLocalTemp, TempName, MakeGlobalTemp, CreateLock, ScanDir, MkDir,
//   PurgeDir, RmDir, ReadLine, Digest, ReadWhole, ReadFile, WriteFile,
//   Compare, Copy, Chmod2) live in their own source beside these.

#ifndef VARNEL_P4_SYS_FILESYS_H
#define VARNEL_P4_SYS_FILESYS_H

#include <stddef.h>
#include <time.h>

#include <functional>
#include <memory>

#include "p4/support/strbuf.h"

class Error;
class FileDir;
class FileRoot;
class MD5;
class DateTimeHighPrecision;
class StrArray;
class CharSetCvt;

// File offsets and sizes: always 64 bits.
typedef long long offL_t;

// The kind of a file (low four bits), modifiers, the compression field and
// the line-ending field.
enum FileSysType {
    // Kinds.
    FST_TEXT = 0x0001,
    FST_BINARY = 0x0002,
    FST_DIRECTORY = 0x0005,  // only an answer of CheckType
    FST_SYMLINK = 0x0006,
    FST_RESOURCE = 0x0007,
    FST_SPECIAL = 0x0008,   // only an answer of CheckType
    FST_MISSING = 0x0009,   // only an answer of CheckType
    FST_CANTTELL = 0x000A,  // only an answer of CheckType
    FST_EMPTY = 0x000B,
    FST_UNICODE = 0x000C,
    FST_UTF16 = 0x000E,
    FST_UTF8 = 0x000F,
    FST_MASK = 0x000F,

    // Modifiers.
    FST_M_APPEND = 0x0010,  // with FST_TEXT: the append-only log class
    FST_M_EXCL = 0x0020,    // an open for writing fails when the file exists
    FST_M_SYNC = 0x0040,    // close flushes the file to disk
    FST_M_EXEC = 0x0100,    // permissions are executable
    FST_M_APPLE = 0x0200,   // the Apple data/header class
    FST_M_COMP = 0x0400,
    FST_M_MASK = 0x0FF0,

    // Compression field (FST_C_ASIS shares its value with FST_M_COMP).
    FST_C_ASIS = 0x0400,
    FST_C_GZIP = 0x0800,
    FST_C_GUNZIP = 0x0C00,
    FST_C_MASK = 0x0C00,

    // Line-ending field.
    FST_L_LOCAL = 0x0000,
    FST_L_LF = 0x1000,
    FST_L_CR = 0x2000,
    FST_L_CRLF = 0x3000,
    FST_L_LFCRLF = 0x4000,
    FST_L_MASK = 0xF000,

    // Named combinations.
    FST_ATEXT = 0x0011,
    FST_XTEXT = 0x0101,
    FST_RTEXT = 0x1001,
    FST_RXTEXT = 0x1101,
    FST_CBINARY = 0x0402,
    FST_XBINARY = 0x0102,
    FST_APPLETEXT = 0x0201,
    FST_APPLEFILE = 0x0202,
    FST_XAPPLEFILE = 0x0302,
    FST_XUNICODE = 0x010C,
    FST_XUTF16 = 0x010E,
    FST_XUTF8 = 0x010F,
    FST_RCS = 0x1041,
    FST_GZIP = 0x0802,
    FST_GUNZIP = 0x0C02,
    FST_GZIPTEXT = 0x0801
};

// Line endings of a text file on disk (the local form is LF).
enum LineType { LineTypeRaw = 0, LineTypeCr = 1, LineTypeCrLf = 2, LineTypeLfcrlf = 3 };

enum FileOpenMode { FOM_READ = 0, FOM_WRITE = 1, FOM_RW = 2 };

// Permissions a file receives; the modes are in fileio.cc.
enum FilePerm {
    FPM_RO = 0,   // read-only
    FPM_RW = 1,   // read-write
    FPM_ROO = 2,  // read-only, owner only
    FPM_RXO = 3,  // read and execute, owner only
    FPM_RWO = 4,  // read-write, owner only
    FPM_RWXO = 5  // read, write and execute, owner only
};

enum FileSysAttr { FSA_HIDDEN = 1 };

// What Stat answers.
enum FileStatBits {
    FSS_EXISTS = 0x01,
    FSS_WRITEABLE = 0x02,  // the owner may write
    FSS_DIRECTORY = 0x04,
    FSS_SYMLINK = 0x08,     // the path itself is a symbolic link
    FSS_SPECIAL = 0x10,     // not a regular file (directories too)
    FSS_EXECUTABLE = 0x20,  // the owner may execute
    FSS_EMPTY = 0x40        // size 0
};

class FileSys {
public:
    // The factory: an object of the class for `type`, owned by the caller
    // and registered for clean-up on interrupt; null for a type without a
    // class.
    static FileSys *Create(FileSysType type);

    // "rw" gives FPM_RW, anything else FPM_RO.
    static FilePerm Perm(const char *perms);

    // The size of every file, gzip and copy buffer (filesys.bufsize).
    static int BufferSize();

    // True when the path does not begin with "/".
    static bool IsRelative(const StrPtr &path);

    // False for a null path; otherwise whether the path exists.
    static bool FileExists(const char *path);

    // Takes the lock file of `f` (its path followed by ".lck"); the held
    // lock object, or null.  Deleting the object releases the lock.
    static FileSys *CreateLock(FileSys *f, Error *e);

    FileSys();
    FileSys(const FileSys &) = delete;
    FileSys &operator=(const FileSys &) = delete;

    // The virtual operations, base behaviour where not pure.

    virtual void SetBufferSize(size_t size) {}
    virtual void SetCacheHint() { cacheHint = 1; }
    virtual void SetDigest(class MD5 *m) { checksum = m; }

    virtual ~FileSys();

    virtual void Set(const StrPtr &name);
    virtual void Set(const StrPtr &name, Error *e);
    virtual StrPtr *Path() { return &path; }

    // 1: callers replace an existing file by writing a temporary file and
    // renaming it over.
    virtual int DoIndirectWrites() { return 1; }

    virtual void Translator(CharSetCvt *cvt) {}

    virtual void Open(FileOpenMode mode, Error *e) = 0;
    virtual void Write(const char *buf, int len, Error *e) = 0;
    // The number of bytes read, 0 at the end, -1 on error.
    virtual int Read(char *buf, int len, Error *e) = 0;
    virtual void Close(Error *e) = 0;

    // A FileStatBits set.
    virtual int Stat() = 0;
    // Modification time in central time, 0 when missing.
    virtual int StatModTime() = 0;
    virtual void StatModTimeHP(DateTimeHighPrecision *modTime);

    virtual void Truncate(Error *e) = 0;
    virtual void Truncate(offL_t offset, Error *e) = 0;
    virtual void Unlink(Error *e = 0) = 0;
    // Moves this file onto the other object's path.
    virtual void Rename(FileSys *target, Error *e) = 0;
    virtual void Chmod(FilePerm perms, Error *e) = 0;
    // Applies modTime.
    virtual void ChmodTime(Error *e) = 0;
    virtual void ChmodTimeHP(const DateTimeHighPrecision &modTime, Error *e) {}
    virtual void SetAttribute(FileSysAttr attrs, Error *e) {}
    virtual void Fsync(Error *e) {}
    virtual bool HasOnlyPerm(FilePerm perms) { return true; }
    virtual int GetFd() { return -1; }
    virtual int GetOwner() { return 0; }
    virtual offL_t GetSize() { return 0; }
    virtual void Seek(offL_t offset, Error *e) {}
    virtual offL_t Tell() { return 0; }

    // Sets the path to a fresh temporary name in the directory of `file`.
    virtual void MakeLocalTemp(char *file);
    // The same beside the file of `file`: in the same folder descriptor
    // when it is beneath a root (see Beneath), else by its path.
    void MakeTempBeside(FileSys *file);

    virtual void SetDeleteOnClose() { isTemp = 1; }
    virtual void ClearDeleteOnClose() { isTemp = 0; }

    // The entry names of the directory this path names; the caller
    // deletes the array.  Null when it cannot be listed.
    virtual StrArray *ScanDir(Error *e);
    // Creates the missing parent directories of `path`.
    virtual void MkDir(const StrPtr &path, Error *e);
    // Removes the directory tree `dir`.
    virtual void PurgeDir(const char *dir, Error *e);
    // Removes the parent directories of `path` that have become empty.
    virtual void RmDir(const StrPtr &path, Error *e);
    // 1 at a line end, 0 when nothing was read, -1 otherwise.
    virtual int ReadLine(StrBuf *buf, Error *e);
    // MD5 of the content, as 32 upper-case hexadecimal characters.
    virtual void Digest(StrBuf *digest, Error *e);

    // The path names a file beneath a root: `rel` is its path below the
    // root.  Every operation then acts on its last name with the *at calls
    // in a descriptor of its folder, walked to from the root one name at a
    // time without following a link (see fileroot.h), so a folder swapped
    // for a link after the path was checked is never followed.  Setting a
    // path forgets it.
    virtual void Beneath(const std::shared_ptr<FileRoot> &root, const StrPtr &rel);

    // Non-virtual members.

    // Beneath the same root at the same place as `other` (whose path this
    // one names too); nothing when `other` is not beneath a root.
    void BeneathAs(const FileSys *other);
    bool IsBeneath() const { return root != nullptr; }
    // Where an operation on the path acts: AT_FDCWD and the whole path, or
    // beneath a root the descriptor of its folder and its last name (a
    // path that names a folder, "name/", acts on that folder itself, as
    // "." in it).  False (errno set; ELOOP for a link on the way) when that
    // folder cannot be reached.  The folder serves the call in which it
    // was checked (see FileRoot); a temporary (claimed, or marked for
    // removal) stays with the folder it was first reached in.
    bool At(int *dirFd, const char **name);
    // The same for an operation that never follows its last name (rename,
    // unlink): a path that names a folder is named in the folder above it
    // with its trailing "/", so that the system refuses it unless it is a
    // folder.  *dir holds the folder beneath a root (else it is reset).
    bool AtEntry(int *dirFd, const char **name, std::shared_ptr<FileDir> *dir);
    // The path named a folder that this process has just moved or
    // removed: beneath a root, the root forgets it and every folder below
    // it.
    void ForgetFolder();

    // 1 when the path lies under one of the ";"-separated roots (or there
    // are none); 0 for a path with a ".." component.
    int IsUnderPath(const StrPtr &roots);

    // True when the parent directory of the path does not exist.
    bool NeedMkDir();

    // Folds the path to lower case in place.
    void LowerCasePath();

    // The file type that the file's status and first bytes suggest (at
    // most `scan` bytes are read; -1: the tunable filesys.binaryscan).
    // The object must read raw bytes (a binary file object).  May set
    // content_charSet to UTF_16 for content with a UTF-16 mark.  A file
    // that exists but cannot be opened or read is FST_CANTTELL, with the
    // reason in `e` when one is given.
    FileSysType CheckType(int scan = -1, Error *e = nullptr);

    // Closes the file and removes it when it is marked delete-on-close.
    void Cleanup();

    // Writes the next temporary name into `buf`.
    void TempName(char *buf);
    // Sets the path to a fresh temporary name in the temporary directory.
    void MakeGlobalTemp();

    // Whole-file operations.
    void ReadWhole(StrBuf *buf, Error *e);
    void ReadFile(StrBuf *buf, Error *e);
    void WriteFile(const StrPtr *buf, Error *e);
    // 1 when the contents differ, 0 when the same or not comparable.
    int Compare(FileSys *other, Error *e);
    void Copy(FileSys *target, FilePerm perms, Error *e);
    // Changes the permission, by copying when a plain change fails.
    void Chmod2(FilePerm perms, Error *e);

    // Inline conveniences.
    void Perms(FilePerm p) { perms = p; }
    void ModTime(StrPtr *u) { modTime = u->Atoi(); }
    void ModTime(time_t t) { modTime = (int)t; }
    time_t GetModTime() { return modTime; }
    void SetSizeHint(offL_t l) { sizeHint = l; }
    offL_t GetSizeHint() { return sizeHint; }
    void PreserveCWD() { preserveCWD = 1; }
    // RmDir removes none of these ";"-separated folders, nor anything
    // above them (a folder counts by identity, whatever its spelling).
    void KeepDirs(const StrPtr &dirs) { keepDirs.Set(dirs); }
    // RmDir also keeps a folder for which `keep` answers true (and so
    // everything above it): asked with the folder above it (a descriptor,
    // or AT_FDCWD with the folder's whole path as its name), its name, and
    // its status where that is known already.
    typedef std::function<bool(int at, const char *name, const struct stat *st)> KeepFolder;
    void KeepFolders(KeepFolder keep) { keepFolder = std::move(keep); }
    // The path is one a peer named: opening it for reading never follows
    // a link at its last step and takes a regular file only, and its size
    // and time are those of the path itself.
    void NoFollow() { noFollow = 1; }
    bool IsNoFollow() const { return noFollow != 0; }
    // The path is a file the library takes settings or rules from:
    // opening it for reading follows links but takes a regular file only,
    // and never waits on what is not one (a FIFO, a device).
    void RegularOnly() { regularOnly = 1; }
    FileSysType GetType() { return type; }
    int IsDeleteOnClose() { return isTemp; }

    void Chmod(Error *e) { Chmod(perms, e); }
    void Chmod(const char *p, Error *e) { Chmod(Perm(p), e); }
    void Chmod2(const char *p, Error *e) { Chmod2(Perm(p), e); }

    void Set(const char *name) { Set(StrRef(name)); }
    void Set(const char *name, Error *e) { Set(StrRef(name), e); }
    void Write(const StrPtr &b, Error *e) { Write(b.Text(), b.Length(), e); }
    void Write(const StrPtr *b, Error *e) { Write(b->Text(), b->Length(), e); }
    void MkDir(Error *e) { MkDir(path, e); }
    void RmDir(Error *e) { RmDir(path, e); }
    char *Name() { return path.Text(); }

    void SetCharSetPriv(int x = 0) { charSet = x; }
    int GetCharSetPriv() { return charSet; }
    void SetContentCharSetPriv(int x = 0) { content_charSet = x; }
    int GetContentCharSetPriv() { return content_charSet; }

    bool IsExec() { return (type & FST_M_EXEC) != 0; }
    bool IsTextual()
    {
        int k = type & FST_MASK;
        return k == FST_TEXT || k == FST_UNICODE || k == FST_UTF16 || k == FST_UTF8;
    }
    bool IsUnicode()
    {
        int k = type & FST_MASK;
        return k == FST_UNICODE || k == FST_UTF16 || k == FST_UTF8;
    }
    bool IsSymlink() { return (type & FST_MASK) == FST_SYMLINK; }
    // The path is a temporary that MakeLocalTemp or MakeGlobalTemp claimed
    // (Open reopens only that very file).
    bool IsClaimed() const { return claimed != 0; }
    // The modification time (central) of the claimed temporary as its
    // descriptor showed it when a write of it was closed; 0 when unknown.
    int ClosedModTime() const { return closedModTime; }
    // True unless the path was claimed and no longer names the file the
    // claim created (device and inode): something was moved onto the name.
    // A commit renames the temporary only while this holds.
    virtual bool NamesClaim();
    // One of this process's live temporaries (claimed, not yet renamed
    // into place, removed or given up) has this device and inode.
    static bool IsLiveTemp(unsigned long long dev, unsigned long long ino);

    // The interrupt clean-up registered by Create.  It runs inside the
    // signal handler, so it only removes a file marked delete-on-close.
    friend void FileSysCleanup(FileSys *f);

protected:
    // Sets the path to a fresh temporary name in dir (at most `tries`
    // names) and claims it; beside `file` beneath its root when given.
    void TempAt(const StrPtr &dir, int tries, const FileSys *beside = nullptr);
    // Claims the path just set: an exclusive, owner-only create that never
    // follows a link, kept open (claimFd) and listed as a live temporary.
    // A class that writes companion files beside its path claims each of
    // them the same way, or none.  False with errno when a name is taken
    // (EEXIST) or the folder refuses.
    virtual bool ClaimPath();
    // Takes the claim off the list of live temporaries (a rename into
    // place, a removal, a new path).
    void ForgetLive();

    FileOpenMode mode;  // mode of the last Open
    FilePerm perms;     // given to the file when closed after writing
    int modTime;        // central time given on close; 0 means none
    offL_t sizeHint;
    StrBuf path;
    FileSysType type;
    class MD5 *checksum;  // borrowed; written bytes are added to it
    int cacheHint;
    int isTemp;  // delete-on-close
    int preserveCWD;
    StrBuf keepDirs;        // see KeepDirs
    KeepFolder keepFolder;  // see KeepFolders
    int noFollow;           // see NoFollow
    int regularOnly;        // see RegularOnly
    // The file that MakeLocalTemp or MakeGlobalTemp created under the
    // current path (device and inode), so that Open reopens that very file
    // and nothing swapped in under its name.  claimed is 0 when there is
    // none; setting a path forgets it.
    int claimed;
    unsigned long long claimDev;
    unsigned long long claimIno;
    // claimDev and claimIno hold the claim's identity (read from a
    // descriptor of it when first needed).
    int claimKnown;
    // The descriptor of the exclusive create that made the claim, kept so
    // that the first open for writing goes on with it instead of opening
    // the name again; -1 once taken or dropped.
    int claimFd;
    int closedModTime;
    // Closes claimFd and forgets the claim.
    void DropClaim();
    // Fills claimDev and claimIno from a descriptor of the claim, when one
    // is open (`openFd` or claimFd); false when the identity is unknown.
    bool KnowClaim(int openFd);
    int charSet;          // character set of the path
    int content_charSet;  // character set of the content
    // See Beneath: the root and the path below it (empty root: the path is
    // used as it stands).  atDir is the folder last walked to, under the
    // root's generation atGen; atFd its descriptor, for the interrupt
    // clean-up.
    std::shared_ptr<FileRoot> root;
    StrBuf rootRel;
    std::shared_ptr<FileDir> atDir;
    unsigned atGen;
    int atFd;
    // Forgets the root.
    void DropRoot();
    // RmDir of the folders above a file beneath a root, the root kept.
    void RmDirBeneath();
    // The last name of rootRel, to its end (with the trailing "/" of a
    // path that names a folder, which is no name of its own); *dirLen gets
    // how many bytes before it name the folder it is in.
    const char *EntryName(size_t *dirLen) const;
    // Renames this file onto `target` (both as AtEntry), with renameat2's
    // `flags` when given (RENAME_EXCHANGE, RENAME_NOREPLACE).  A temporary
    // beneath a root goes only into the folder it was made in: when the
    // target's path now leads to another folder (the temporary's has
    // moved), nothing is renamed and the failure says so (errno EXDEV).
    // On failure errno tells why, also after `e` was set.
    bool RenameAt(FileSys *target, Error *e, unsigned flags = 0);
    // The interrupt clean-up's removal of this file by its name (see
    // FileSysCleanup): async-signal-safe calls only.  A class that writes
    // companion files beside its path removes them too.
    virtual void RemoveOnIntr();
};

void FileSysCleanup(FileSys *f);

#endif
