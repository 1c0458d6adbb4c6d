// FileIOSymlink: a symbolic link seen as a file whose content is the
// link's target followed by a newline.  Writing that content and closing
// creates the link (at a fresh name: symlink() refuses an existing one).
// Its time is the link's own, never its target's (FileIO::StatModTime).

#ifndef VARNEL_P4_SYS_FILESYMLINK_H
#define VARNEL_P4_SYS_FILESYMLINK_H

#include "p4/sys/fileio.h"

class FileIOSymlink : public FileIO {
public:
    FileIOSymlink();
    ~FileIOSymlink() override;

    using FileIO::ChmodTime;
    using FileSys::Chmod;
    using FileSys::Write;

    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    void Close(Error *e) override;

    void Truncate(Error *e) override {}
    void Truncate(offL_t offset, Error *e) override {}
    void Chmod(FilePerm perms, Error *e) override {}
    void ChmodTime(int modTime, Error *e) override {}

private:
    StrBuf value;
    int offset;
};

#endif
