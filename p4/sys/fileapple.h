// FileIOApple: a Macintosh file with forks, exchanged as one AppleSingle
// stream and stored as two local files: the data fork in the file itself
// and everything else in an AppleDouble header file beside it, named with
// "%" in front of the file's name.

#ifndef VARNEL_P4_SYS_FILEAPPLE_H
#define VARNEL_P4_SYS_FILEAPPLE_H

#include "p4/sys/fileio.h"

class AppleForkSplit;
class AppleForkCombine;
class DataFork;

class FileIOApple : public FileIO {
public:
    FileIOApple();
    ~FileIOApple() override;

    using FileIO::ChmodTime;
    using FileSys::Chmod;
    using FileSys::Set;
    using FileSys::Write;

    void Set(const StrPtr &name) override;
    void Set(const StrPtr &name, Error *e) override;
    // The data file and its header beside it, both beneath the root.
    void Beneath(const std::shared_ptr<FileRoot> &root, const StrPtr &rel) override;

    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    // After writing: writes the header, then closes both files, each
    // with this object's time and permission (the header first).
    void Close(Error *e) override;

    int Stat() override;
    int StatModTime() override;
    void StatModTimeHP(DateTimeHighPrecision *modTime) override;
    bool HasOnlyPerm(FilePerm perms) override;

    void Chmod(FilePerm perms, Error *e) override;
    void ChmodTime(int modTime, Error *e) override;
    void ChmodTimeHP(const DateTimeHighPrecision &modTime, Error *e) override;
    void Truncate(Error *e) override;
    void Truncate(offL_t offset, Error *e) override {}
    void Unlink(Error *e = 0) override;
    // Both files onto the target's pair, as one: when the data file cannot
    // go, the header's move is undone (the old pair stays whole) and the
    // failure names the file.
    void Rename(FileSys *target, Error *e) override;

    bool NamesClaim() override;

    // The two files on disk.
    FileIO *DataFile() { return data; }
    FileIO *HeaderFile() { return header; }

protected:
    bool ClaimPath() override;
    // Both files of the pair.
    void RemoveOnIntr() override;

private:
    AppleForkSplit *split;
    AppleForkCombine *combine;
    DataFork *dataFork;
    FileIO *data;
    FileIO *header;
};

#endif
