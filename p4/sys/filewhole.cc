// Whole-file operations of FileSys, written once over the virtual
// operations so that they work for every file class.

#include <string.h>

#include "p4/sys/filesys.h"
#include "p4/support/error.h"
// After filesys.h: the OpenSSL header under md5.h declares a function of
// the same name as the class, so the class is named with "class" below.
#include "p4/support/md5.h"

namespace {

// Digest reads up to this much at a time (or filesys.bufsize when larger):
// with 4 KiB reads the system calls, not MD5, set the pace.  A smaller file
// gets a buffer of its own size.
const int kDigestBlock = 1 << 20;

// Closes f, reporting into e only when e holds no earlier error.
void CloseKeeping(FileSys *f, Error *e)
{
    if (e->Test()) {
        Error ignored;
        f->Close(&ignored);
    } else {
        f->Close(e);
    }
}

}  // namespace

int FileSys::ReadLine(StrBuf *line, Error *e)
{
    line->Clear();
    int limit = BufferSize();
    int found = 0;
    int readAny = 0;
    char c;

    while ((int)line->Length() < limit) {
        if (Read(&c, 1, e) != 1) break;
        readAny = 1;
        if (c == '\n') {
            found = 1;
            break;
        }
        line->Extend(c);
    }

    line->Terminate();
    if (found) return 1;
    return readAny ? -1 : 0;
}

void FileSys::Digest(StrBuf *digest, Error *e)
{
    class MD5 md5;
    Open(FOM_READ, e);

    if (!e->Test()) {
        int size = BufferSize();
        offL_t fileSize = GetSize();
        if (fileSize < 0 || fileSize >= kDigestBlock)
            size = size > kDigestBlock ? size : kDigestBlock;
        else if (fileSize >= size)
            size = (int)fileSize + 1;
        StrFixed buf(size);
        while (!e->Test()) {
            int l = Read(buf.Text(), size, e);
            if (l <= 0) break;
            md5.Update(buf.Text(), l);
        }
    }

    CloseKeeping(this, e);
    md5.Final(*digest);
}

void FileSys::ReadWhole(StrBuf *buf, Error *e)
{
    buf->Clear();
    int size = BufferSize();
    while (!e->Test()) {
        char *p = buf->Alloc(size);
        int l = Read(p, size, e);
        buf->SetLength(buf->Length() - size + (l > 0 ? l : 0));
        if (l < 1) break;
    }
    buf->Terminate();
}

void FileSys::ReadFile(StrBuf *buf, Error *e)
{
    Open(FOM_READ, e);
    if (e->Test()) return;
    ReadWhole(buf, e);
    if (!e->Test()) Close(e);
}

void FileSys::WriteFile(const StrPtr *buf, Error *e)
{
    Open(FOM_WRITE, e);
    if (e->Test()) return;
    Write(buf->Text(), buf->Length(), e);
    if (!e->Test()) Close(e);
}

// 1 when the contents differ.  A file that cannot be opened or read is
// never reported as identical: the answer is then 1 and the error says
// why.
int FileSys::Compare(FileSys *other, Error *e)
{
    Open(FOM_READ, e);
    if (e->Test()) return 1;

    other->Open(FOM_READ, e);
    if (e->Test()) {
        Error ignored;
        Close(&ignored);
        return 1;
    }

    int size = BufferSize();
    StrFixed b1(size), b2(size);
    int result = 0;

    for (;;) {
        int l1 = Read(b1.Text(), size, e);
        int l2 = e->Test() ? -1 : other->Read(b2.Text(), size, e);
        if (e->Test() || l1 < 0 || l2 < 0) {
            result = 1;
            break;
        }
        if (l1 != l2 || memcmp(b1.Text(), b2.Text(), l1)) {
            result = 1;
            break;
        }
        if (!l1) break;
    }

    CloseKeeping(this, e);
    CloseKeeping(other, e);
    return result;
}

void FileSys::Copy(FileSys *target, FilePerm perm, Error *e)
{
    Open(FOM_READ, e);
    if (e->Test()) return;

    target->Perms(perm);
    target->Open(FOM_WRITE, e);
    if (e->Test()) {
        Error ignored;
        Close(&ignored);
        return;
    }

    int size = BufferSize();
    StrFixed buf(size);
    while (!e->Test()) {
        int l = Read(buf.Text(), size, e);
        if (l <= 0 || e->Test()) break;
        target->Write(buf.Text(), l, e);
    }

    CloseKeeping(this, e);
    CloseKeeping(target, e);
    target->Chmod(perm, e);
}

void FileSys::Chmod2(FilePerm perm, Error *e)
{
    Chmod(perm, e);
    if (!e->Test()) return;

    Error te;
    FileSys *tmp = Create(type);
    if (!tmp) return;
    tmp->SetDeleteOnClose();
    tmp->MakeTempBeside(this);
    Copy(tmp, perm, &te);
    if (!te.Test()) tmp->Rename(this, &te);
    delete tmp;

    if (!te.Test()) e->Clear();
}
