// FileIOBuffer: a text file read and written through one buffer, with
// line endings translated between the local form (LF) and the form the
// file's type names (LineType).  It is a FileIOCompress, so a text type
// with FST_C_GZIP is stored gzip-compressed.
//
// The Unicode classes replace FlushBuffer and FillBuffer to convert
// between iobuf and the disk; line translation stays here, in iobuf.

#ifndef VARNEL_P4_SYS_FILEBUFFER_H
#define VARNEL_P4_SYS_FILEBUFFER_H

#include "p4/sys/filecompress.h"

class FileIOBuffer : public FileIOCompress {
public:
    explicit FileIOBuffer(LineType lineType);
    ~FileIOBuffer() override;

    using FileSys::Write;

    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    // 1: a complete line (without its terminator); 0: nothing left;
    // -1: a piece of a line (the file ended, or the line is longer than
    // the buffer and comes in pieces).
    int ReadLine(StrBuf *buf, Error *e) override;
    void Close(Error *e) override;
    void Seek(offL_t offset, Error *e) override;
    offL_t Tell() override;
    // Resizes the buffer; ignored while the file is open.
    void SetBufferSize(size_t size) override;

    LineType GetLineType() const { return lineType; }

    // Writes the snd pending bytes of iobuf to the file.
    virtual void FlushBuffer(Error *e);
    // Fills iobuf from the file: rcv bytes from its start (0 at the end).
    virtual void FillBuffer(Error *e);

protected:
    // Refills an empty buffer; false at the end of the file or on error.
    bool Refill(Error *e);

    char *ptr;  // next unread byte of iobuf
    int rcv;    // unread bytes (reading)
    int snd;    // bytes waiting to be written (writing)
    LineType lineType;
    StrFixed iobuf;

    // Large reads of CR LF files land here first (allocated on first use).
    enum { kDirectRead = 128 * 1024 };
    StrFixed *rdbuf;
};

#endif
