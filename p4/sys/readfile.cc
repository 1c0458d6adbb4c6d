// The diff engine's reader: mapped or buffered.

#include "p4/sys/readfile.h"

#include <string.h>
#include <sys/mman.h>

#include "p4/support/tunable.h"

namespace {

// Whether the bytes on disk are what the file class reads, up to line
// endings (which the diff engine translates itself with Textcpy).
bool Mappable(FileSys *f)
{
    int t = f->GetType();
    int kind = t & FST_MASK;
    int comp = t & FST_C_MASK;
    if (comp == FST_C_GZIP || comp == FST_C_GUNZIP) return false;
    return kind == FST_TEXT || kind == FST_BINARY || kind == FST_RESOURCE;
}

// Whether the file's own offsets (its Seek) are offsets in the bytes its
// Read delivers: not so for compressed files, translated line endings or
// converted character sets.
bool Direct(FileSys *f)
{
    int t = f->GetType();
    if (!Mappable(f) || (t & FST_M_APPLE)) return false;
    int lines = t & FST_L_MASK;
    return (t & FST_MASK) != FST_TEXT || lines == FST_L_LOCAL || lines == FST_L_LF;
}

}  // namespace

ReadFile::ReadFile()
    : mptr(0), maddr(0), mend(0), size(0), offset(0), mapped(0), mlen(0), fp(0), ended(0), direct(1)
{
}

ReadFile::~ReadFile() { Close(); }

void ReadFile::Open(FileSys *f, Error *err)
{
    Close();

    f->Open(FOM_READ, err);
    if (err->Test()) return;

    fp = f;
    e.Clear();
    size = f->GetSize();
    offset = 0;
    ended = 0;
    direct = Direct(f);

    offL_t maxmap = p4tunable.Get(P4TUNE_FILESYS_MAXMAP);
    if (f->GetFd() >= 1 && size > 0 && size <= maxmap && Mappable(f)) {
        void *p = mmap(0, (size_t)size, PROT_READ, MAP_PRIVATE, f->GetFd(), 0);
        if (p != MAP_FAILED) {
            mapped = 1;
            mlen = (size_t)size;
            maddr = mptr = (char *)p;
            mend = maddr + mlen;
            offset = size;
            return;
        }
    }

    mlen = (size_t)FileSys::BufferSize();
    maddr = mptr = mend = new char[mlen];
}

void ReadFile::Close()
{
    if (maddr) {
        if (mapped)
            munmap(maddr, mlen);
        else
            delete[] maddr;
    }
    maddr = mptr = mend = 0;
    mapped = 0;
    mlen = 0;

    if (fp) fp->Close(&e);
    fp = 0;
}

offL_t ReadFile::Read()
{
    if (mapped || !fp || !maddr || ended) return 0;

    // The size from the open is the size on disk; a translating file may
    // read as more or fewer bytes, so read until the file says the end.
    int l = fp->Read(maddr, (int)mlen, &e);
    if (l <= 0 || e.Test()) {
        ended = 1;
        size = offset;
        return 0;
    }

    mptr = maddr;
    mend = maddr + l;
    offset += l;
    if (offset > size) size = offset;
    return l;
}

void ReadFile::Seek(offL_t o)
{
    if (!maddr) return;

    if (offset - o >= 0 && offset - o <= mend - maddr) {
        mptr = mend - (offset - o);
        return;
    }

    if (mapped) return;  // everything is in memory; nothing else exists

    if (direct) {
        fp->Seek(o, &e);
        offset = o;
        ended = 0;
        mptr = mend = maddr;
        return;
    }

    // The file cannot be positioned at a decoded offset: read up to it,
    // from the start again when it lies behind.
    if (o < offset) {
        fp->Close(&e);
        fp->Open(FOM_READ, &e);
        offset = 0;
        ended = 0;
    }
    mptr = mend = maddr;
    while (offset < o && Read()) {
    }
    if (offset >= o) mptr = mend - (offset - o);
}

int ReadFile::Memcmp(ReadFile *other, offL_t n)
{
    while (n > 0) {
        offL_t a = InMem();
        offL_t b = other->InMem();
        if (!a || !b) break;
        offL_t l = n;
        if (a < l) l = a;
        if (b < l) l = b;
        int r = memcmp(mptr, other->mptr, (size_t)l);
        if (r) return r < 0 ? -1 : 1;
        mptr += l;
        other->mptr += l;
        n -= l;
    }
    return 0;
}

offL_t ReadFile::Memcpy(char *dst, offL_t n)
{
    offL_t done = 0;
    while (n > 0) {
        offL_t a = InMem();
        if (!a) break;
        offL_t l = a < n ? a : n;
        memcpy(dst + done, mptr, (size_t)l);
        mptr += l;
        done += l;
        n -= l;
    }
    return done;
}

offL_t ReadFile::Memccpy(char *dst, int c, offL_t n)
{
    offL_t done = 0;
    while (n > 0) {
        offL_t a = InMem();
        if (!a) break;
        offL_t l = a < n ? a : n;
        const char *p = (const char *)memchr(mptr, c, (size_t)l);
        if (p) l = p - mptr + 1;
        memcpy(dst + done, mptr, (size_t)l);
        mptr += l;
        done += l;
        n -= l;
        if (p) break;
    }
    return done;
}

offL_t ReadFile::Memchr(int c, offL_t n)
{
    offL_t done = 0;
    while (n < 0 || done < n) {
        offL_t a = InMem();
        if (!a) break;
        offL_t l = (n < 0 || a < n - done) ? a : n - done;
        const char *p = (const char *)memchr(mptr, c, (size_t)l);
        if (p) {
            done += p - mptr;
            mptr = (char *)p;
            break;
        }
        mptr += l;
        done += l;
    }
    return done;
}

offL_t ReadFile::Textcpy(char *dst, offL_t dstlen, offL_t srclen, LineType type)
{
    switch (type) {
    case LineTypeCr: {
        offL_t l = Memcpy(dst, dstlen < srclen ? dstlen : srclen);
        for (char *p = dst; (p = (char *)memchr(p, '\r', (size_t)(dst + l - p))) != 0; ++p)
            *p = '\n';
        return l;
    }

    case LineTypeCrLf:
    case LineTypeLfcrlf: {
        offL_t written = 0;
        while (written < dstlen && srclen > 0) {
            offL_t a = InMem();
            if (!a) break;
            offL_t l = dstlen - written;
            if (srclen < l) l = srclen;
            if (a < l) l = a;
            const char *cr = (const char *)memchr(mptr, '\r', (size_t)l);
            if (cr) l = cr - mptr + 1;
            memcpy(dst + written, mptr, (size_t)l);
            mptr += l;
            written += l;
            srclen -= l;
            if (cr && srclen > 0 && InMem() && *mptr == '\n') {
                ++mptr;
                --srclen;
                dst[written - 1] = '\n';
            }
        }
        return written;
    }

    default: return Memcpy(dst, dstlen < srclen ? dstlen : srclen);
    }
}
