// ReadFile: a sequential reader over any FileSys, for the diff engine.
// A plain file small enough (filesys.maxmap) is mapped into memory whole;
// any other is read through a buffer of filesys.bufsize bytes, and then
// the reader sees what the file class's Read delivers (line endings,
// charset and compression translated).  Files whose content on disk is
// not what they read as (compressed or charset-converted files) are never
// mapped; seeking in them reads up to the offset (from the start again
// when it lies behind), since their own Seek counts bytes on disk.

#ifndef VARNEL_P4_SYS_READFILE_H
#define VARNEL_P4_SYS_READFILE_H

#include <stddef.h>

#include "p4/support/error.h"
#include "p4/sys/filesys.h"

class ReadFile {
public:
    ReadFile();
    ~ReadFile();

    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;

    void Open(FileSys *f, Error *e);
    void Close();

    // Brings the next bytes into memory; 0 at the end.
    offL_t Read();
    void Seek(offL_t o);

    // Three-way compare of up to n bytes with the other reader.
    int Memcmp(ReadFile *other, offL_t n);
    // Copies up to n bytes; the count copied.
    offL_t Memcpy(char *dst, offL_t n);
    // Copies up to n bytes, stopping after the first byte c.
    offL_t Memccpy(char *dst, int c, offL_t n);
    // Moves forward up to n bytes (-1: the rest), stopping on the first
    // byte c; the count passed over.
    offL_t Memchr(int c, offL_t n);
    // Copies with line-ending translation; the count written to dst.
    offL_t Textcpy(char *dst, offL_t dstlen, offL_t srclen, LineType type);

    offL_t InMem()
    {
        if (mptr >= mend) Read();
        return mend - mptr;
    }
    int Char() const { return (unsigned char)*mptr; }
    void Next() { ++mptr; }
    void Prev() { --mptr; }
    int Get() { return (unsigned char)*mptr++; }
    offL_t Size() const { return size; }
    offL_t Tell() const { return offset - (mend - mptr); }
    int Eof() { return InMem() == 0; }

    // The error of the reader's own reads, seeks and close.
    const Error *GetError() const { return &e; }

private:
    char *mptr;
    char *maddr;
    char *mend;
    offL_t size;
    offL_t offset;
    int mapped;
    size_t mlen;
    FileSys *fp;
    Error e;
    int ended;   // buffered: the file's Read has given its last byte
    int direct;  // the file's Seek takes offsets of the bytes read
};

#endif
