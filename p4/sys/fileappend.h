// FileIOAppend: the append-only log file (FST_ATEXT).  Several processes
// may append to one log at once, each write a whole record under an
// exclusive flock; another process may rotate the log away (rename it and
// make it read-only) at any time, and a writer that finds its file
// read-only reopens the path and writes into the new file.

#ifndef VARNEL_P4_SYS_FILEAPPEND_H
#define VARNEL_P4_SYS_FILEAPPEND_H

#include "p4/sys/filebuffer.h"

class FileIOAppend : public FileIOBuffer {
public:
    FileIOAppend();
    ~FileIOAppend() override;

    using FileSys::Write;

    void Open(FileOpenMode mode, Error *e) override;
    // One record per call, written unbuffered under the lock.
    void Write(const char *buf, int len, Error *e) override;
    // Never applies a permission or time.
    void Close(Error *e) override;
    offL_t GetSize() override;
    // Rotation: moves the log onto target's path and makes it read-only;
    // when the rename is refused, copies it and empties it instead, all
    // under the lock so that no record written meanwhile is lost.
    void Rename(FileSys *target, Error *e) override;
};

#endif
