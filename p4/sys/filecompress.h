// FileIOCompress: a binary file that is gzip-compressed or uncompressed
// on the fly.
//
//   FST_C_GZIP    the file on disk holds gzip data; callers read and write
//                 the plain content
//   FST_C_GUNZIP  the file on disk holds the plain content; callers read
//                 and write gzip data
//   otherwise     bytes pass unchanged
//
// A stream read back must be complete: a file that ends early, or whose
// trailer CRC or length does not match, is an error.

#ifndef VARNEL_P4_SYS_FILECOMPRESS_H
#define VARNEL_P4_SYS_FILECOMPRESS_H

#include "p4/sys/fileio.h"

class Gzip;

class FileIOCompress : public FileIOBinary {
public:
    FileIOCompress();
    ~FileIOCompress() override;

    using FileSys::Write;

    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    void Close(Error *e) override;
    void Seek(offL_t offset, Error *e) override;

protected:
    enum CompMode { FIOC_PASS = 0, FIOC_GZIP = 1, FIOC_GUNZIP = 2 };

    // Writes the bytes waiting in gzbuf to the file.
    void FlushGzbuf(Error *e);
    void FreeCoder();

    CompMode compMode;
    Gzip *gzip;
    StrFixed *gzbuf;
    int inputEnded;  // reading FIOC_GUNZIP: the file's end has been met
};

#endif
