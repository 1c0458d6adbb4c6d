// Compressed files: FileIOBinary with a gzip coder between the caller and
// the descriptor.

#include "p4/sys/filecompress.h"

#include "p4/support/error.h"
#include "p4/zlib/gzip.h"

FileIOCompress::FileIOCompress() : compMode(FIOC_PASS), gzip(0), gzbuf(0), inputEnded(0) {}

FileIOCompress::~FileIOCompress()
{
    // Close here, while this class's Close is still the one that runs, so
    // a stream being written is finished and the coder freed.
    Cleanup();
    ClearDeleteOnClose();  // removed already; the base must not try again
    FreeCoder();
}

void FileIOCompress::FreeCoder()
{
    delete gzip;
    gzip = 0;
    delete gzbuf;
    gzbuf = 0;
}

void FileIOCompress::Open(FileOpenMode m, Error *e)
{
    switch (type & FST_C_MASK) {
    case FST_C_GZIP: compMode = FIOC_GZIP; break;
    case FST_C_GUNZIP: compMode = FIOC_GUNZIP; break;
    default: compMode = FIOC_PASS; break;
    }

    FreeCoder();
    inputEnded = 0;

    if (compMode != FIOC_PASS) {
        gzip = new Gzip;
        gzbuf = new StrFixed(BufferSize());
        gzip->is = gzip->ie = gzbuf->Text();
        gzip->os = gzbuf->Text();
        gzip->oe = gzbuf->Text() + gzbuf->Length();
    }

    FileIOBinary::Open(m, e);

    if (e->Test()) FreeCoder();
}

void FileIOCompress::FlushGzbuf(Error *e)
{
    int l = (int)(gzip->os - gzbuf->Text());
    if (l > 0) FileIOBinary::Write(gzbuf->Text(), l, e);
    gzip->os = gzbuf->Text();
}

void FileIOCompress::Write(const char *buf, int len, Error *e)
{
    if (compMode == FIOC_PASS || !gzip) {
        FileIOBinary::Write(buf, len, e);
        return;
    }

    // A null buffer is the end-of-input mark (compressing only).
    if (buf && !len) return;

    gzip->is = buf;
    gzip->ie = buf ? buf + len : 0;

    for (;;) {
        if (gzip->OutputFull()) FlushGzbuf(e);
        if (e->Test()) break;

        int more = compMode == FIOC_GZIP ? gzip->Compress(e) : gzip->Uncompress(e);
        if (!more) break;

        // Done with the caller's bytes, unless the coder still holds
        // output that the full buffer kept it from giving.
        if (buf && gzip->InputEmpty() && !gzip->OutputFull()) break;
    }

    // The caller's bytes are gone after this call.
    if (gzip) gzip->is = gzip->ie = gzbuf->Text();
}

int FileIOCompress::Read(char *buf, int len, Error *e)
{
    if (compMode == FIOC_PASS || !gzip) return FileIOBinary::Read(buf, len, e);

    if (gzip->IsDone() || len <= 0) return 0;

    gzip->os = buf;
    gzip->oe = buf + len;

    while (!gzip->OutputFull()) {
        if (compMode == FIOC_GZIP) {
            if (gzip->InputEmpty()) {
                int l = FileIOBinary::Read(gzbuf->Text(), gzbuf->Length(), e);
                if (l == 0 && !e->Test()) e->Set(E_FAILED, "Unexpected end of file");
                if (e->Test()) break;
                gzip->is = gzbuf->Text();
                gzip->ie = gzbuf->Text() + l;
            }
            if (!gzip->Uncompress(e)) break;
        } else {
            if (gzip->InputEmpty() && !inputEnded) {
                int l = FileIOBinary::Read(gzbuf->Text(), gzbuf->Length(), e);
                if (e->Test()) break;
                if (l == 0) {
                    inputEnded = 1;
                    gzip->is = gzip->ie = 0;
                } else {
                    gzip->is = gzbuf->Text();
                    gzip->ie = gzbuf->Text() + l;
                }
            }
            if (!gzip->Compress(e)) break;
        }
    }

    if (e->Test()) return -1;
    return (int)(gzip->os - buf);
}

void FileIOCompress::Close(Error *e)
{
    if (gzip && mode == FOM_WRITE && fd >= 0) {
        if (compMode == FIOC_GZIP) {
            if (!e->Test()) FileIOCompress::Write(0, 0, e);
            if (!e->Test()) FlushGzbuf(e);
        } else if (compMode == FIOC_GUNZIP && !e->Test()) {
            // Let the inflater hand over what it still holds, then make
            // sure the stream it was given was whole.
            gzip->is = gzip->ie = gzbuf->Text();
            for (;;) {
                if (gzip->OutputFull()) FlushGzbuf(e);
                if (e->Test()) break;
                if (!gzip->Uncompress(e)) break;
                if (!gzip->OutputFull()) break;
            }
            if (!e->Test()) FlushGzbuf(e);
            if (!e->Test() && gzip->InProgress()) e->Set(E_FAILED, "Unexpected end of file");
        }
    }

    FreeCoder();
    FileIOBinary::Close(e);
}

void FileIOCompress::Seek(offL_t offset, Error *e)
{
    if (compMode == FIOC_PASS) FileIOBinary::Seek(offset, e);
}
