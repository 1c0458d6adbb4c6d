#include "p4/sys/fileapple.h"

#include <errno.h>
#include <string.h>

#include "p4/support/datetime.h"
#include "p4/support/error.h"
#include "p4/sys/applefork.h"
#include "p4/sys/fileroot.h"
#include "p4/sys/pathsys.h"

namespace {

// The inner files take their kind from the Apple object (so an executable
// Apple file has an executable data fork) but are plain files.
class AppleInner : public FileIOBinary {
public:
    void SetType(int t) { type = (FileSysType)t; }
    bool Claim() { return ClaimPath(); }
    // Removes a claim of ours that is no longer wanted (only while its name
    // still names it) and forgets it.
    void GiveUp()
    {
        if (claimed && NamesClaim()) Unlink(nullptr);
        DropClaim();
    }
};

// The data fork's handler keeps the data file open after its entry: the
// pair's close closes it, after the header.
class HeldDataFork : public DataFork {
public:
    using DataFork::DataFork;
    void WriteClose(Error *e) override {}
};

// Moves a stream from `read` to `write` in buffer-sized chunks until the
// source ends or an error is set.
template <class ReadFn, class WriteFn>
void CopyChunks(ReadFn read, WriteFn write, Error *e)
{
    int size = FileSys::BufferSize();
    StrFixed buf(size);
    for (;;) {
        int l = read(buf.Text(), size, e);
        if (l <= 0 || e->Test()) break;
        write(buf.Text(), l, e);
        if (e->Test()) break;
    }
}

}  // namespace

FileIOApple::FileIOApple()
    : split(new AppleForkSplit),
      combine(new AppleForkCombine),
      dataFork(0),
      data(new AppleInner),
      header(new AppleInner)
{
    type = FST_APPLEFILE;
    ((AppleInner *)data)->SetType(FST_BINARY);
    ((AppleInner *)header)->SetType(FST_BINARY);
}

FileIOApple::~FileIOApple()
{
    Cleanup();
    delete split;
    delete combine;
    delete dataFork;
    delete data;
    delete header;
}

void FileIOApple::Set(const StrPtr &name)
{
    Error e;
    Set(name, &e);
}

void FileIOApple::Set(const StrPtr &name, Error *e)
{
    FileSys::Set(name, e);
    data->Set(name, e);

    PathSys *p = PathSys::Create();
    p->SetCharSet(charSet);
    p->Set(name);
    StrBuf file;
    p->ToParent(&file);
    StrBuf hname;
    hname << "%" << file;
    p->SetLocal(*p, hname);
    header->Set(*p, e);
    delete p;

    ((AppleInner *)data)->SetType(FST_BINARY | (type & FST_M_EXEC));
}

void FileIOApple::Beneath(const std::shared_ptr<FileRoot> &r, const StrPtr &rel)
{
    FileSys::Beneath(r, rel);
    data->Beneath(r, rel);
    // The header beside it: "%" before the last name.
    const char *text = rel.Text();
    const char *slash = strrchr(text, '/');
    const char *last = slash ? slash + 1 : text;
    StrBuf hrel;
    hrel.Set(text, (p4size_t)(last - text));
    hrel << "%" << last;
    header->Beneath(r, hrel);
}

// A temporary pair: the header is written by the close, long after the
// data, so it is claimed with the data, exactly as the data is (never
// through a link, owner-only, written through the create's descriptor).
// A name whose header is taken is given up whole.
bool FileIOApple::ClaimPath()
{
    AppleInner *d = (AppleInner *)data;
    AppleInner *h = (AppleInner *)header;
    if (!d->Claim()) return false;
    if (!h->Claim()) {
        int err = errno;
        d->GiveUp();
        errno = err;
        return false;
    }
    claimed = 1;
    return true;
}

bool FileIOApple::NamesClaim() { return header->NamesClaim() && data->NamesClaim(); }

void FileIOApple::Open(FileOpenMode m, Error *e)
{
    mode = m;
    // Without a claim (every temporary name was taken) the pair is only
    // ever created, never opened over what is there.
    ((AppleInner *)data)->SetType(FST_BINARY | (type & (FST_M_EXEC | FST_M_EXCL)));
    ((AppleInner *)header)->SetType(FST_BINARY | (type & FST_M_EXCL));

    if (m == FOM_READ) {
        if (noFollow) {
            data->NoFollow();
            header->NoFollow();
        }
        split->Reset();
        split->AddHandler(combine);

        header->Open(FOM_READ, e);
        if (e->Test()) {
            e->Set(E_FAILED, "Unable to read AppleDouble Header.");
            return;
        }

        CopyChunks([&](char *b, int n, Error *er) { return header->Read(b, n, er); },
            [&](const char *b, int n, Error *er) { split->Write(b, n, er); }, e);
        split->Done(e);
        Error ignored;
        header->Close(&ignored);

        if (!e->Test() && !combine->IsSingle()) {
            data->Open(FOM_READ, e);
            if (e->Test()) {
                e->Set(E_FAILED, "Unable to read AppleDouble Data.");
                return;
            }
            combine->WriteOpen(EntryIdData, e);
            CopyChunks([&](char *b, int n, Error *er) { return data->Read(b, n, er); },
                [&](const char *b, int n, Error *er) { combine->Write(b, n, er); }, e);
            combine->WriteClose(e);
            data->Close(&ignored);
        }
        return;
    }

    if (m == FOM_WRITE) {
        delete dataFork;
        dataFork = new HeldDataFork(data);
        split->Reset();
        split->AddHandler(dataFork);
        split->AddHandler(combine);
    }
}

void FileIOApple::Write(const char *buf, int len, Error *e) { split->Write(buf, len, e); }

int FileIOApple::Read(char *buf, int len, Error *e) { return combine->Read(buf, len, e); }

void FileIOApple::Close(Error *e)
{
    if (mode != FOM_WRITE) return;
    mode = FOM_READ;

    Error ignored;
    if (e->Test()) {
        // The stream was refused already: close what is open, write no
        // header for it.
        data->Close(&ignored);
        split->Reset();
        return;
    }

    // Like every file written, both files leave the close with this
    // object's time and permission, each given through the descriptor it
    // was written through: the header first, then the data file (held
    // open since the stream's data fork; written empty when the stream
    // had none).
    for (FileIO *f : { header, data }) {
        f->ModTime((time_t)modTime);
        f->Perms(perms);
    }

    header->Open(FOM_WRITE, e);
    if (e->Test()) {
        data->Close(&ignored);
        e->Set(E_FAILED, "Unable to write AppleDouble Header.");
        return;
    }

    CopyChunks([&](char *b, int n, Error *er) { return combine->Read(b, n, er); },
        [&](const char *b, int n, Error *er) { header->Write(b, n, er); }, e);

    split->Done(e);

    header->Close(e->Test() ? &ignored : e);
    if (!e->Test() && data->GetFd() < 0) data->Open(FOM_WRITE, e);
    data->Close(e->Test() ? &ignored : e);
}

int FileIOApple::Stat() { return header->Stat() | data->Stat(); }

int FileIOApple::StatModTime()
{
    int a = header->StatModTime();
    int b = data->StatModTime();
    return a > b ? a : b;
}

void FileIOApple::StatModTimeHP(DateTimeHighPrecision *t)
{
    DateTimeHighPrecision a, b;
    header->StatModTimeHP(&a);
    data->StatModTimeHP(&b);
    *t = a.Compare(b) >= 0 ? a : b;
}

bool FileIOApple::HasOnlyPerm(FilePerm p) { return header->HasOnlyPerm(p) && data->HasOnlyPerm(p); }

void FileIOApple::Chmod(FilePerm p, Error *e)
{
    header->Chmod(p, e);
    data->Chmod(p, e);
}

void FileIOApple::ChmodTime(int t, Error *e)
{
    header->ChmodTime(t, e);
    data->ChmodTime(t, e);
}

void FileIOApple::ChmodTimeHP(const DateTimeHighPrecision &t, Error *e)
{
    header->ChmodTimeHP(t, e);
    data->ChmodTimeHP(t, e);
}

void FileIOApple::Truncate(Error *e)
{
    header->Truncate(e);
    data->Truncate(e);
}

void FileIOApple::Unlink(Error *e)
{
    header->Unlink(e);
    data->Unlink(e);
}

void FileIOApple::Rename(FileSys *target, Error *e)
{
    FileIOApple *dest = 0;
    FileIOApple *tmp = 0;

    if (target->GetType() & FST_M_APPLE) dest = dynamic_cast<FileIOApple *>(target);
    if (!dest) {
        dest = tmp = new FileIOApple;
        tmp->Set(*target->Path(), e);
        tmp->BeneathAs(target);
    }

    header->Rename(dest->header, e);
    data->Rename(dest->data, e);
    ClearDeleteOnClose();
    delete tmp;
}
