#include "p4/sys/fileapple.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "p4/support/datetime.h"
#include "p4/support/error.h"
#include "p4/sys/applefork.h"
#include "p4/sys/fileroot.h"
#include "p4/sys/pathsys.h"
#include "p4/sys/signaler.h"

namespace {

// The inner files take their kind from the Apple object (so an executable
// Apple file has an executable data fork) but are plain files.
class AppleInner : public FileIOBinary {
public:
    void SetType(int t) { type = (FileSysType)t; }
    bool Claim() { return ClaimPath(); }
    int ClaimFd() const { return claimFd; }
    // Removes a claim of ours that is no longer wanted (only while its name
    // still names it) and forgets it.
    void GiveUp()
    {
        if (claimed && NamesClaim()) Unlink(nullptr);
        DropClaim();
    }
    bool MoveOnto(FileSys *target, unsigned flags, Error *e) { return RenameAt(target, e, flags); }
    // Moved into place: a temporary of ours no longer.
    void Placed()
    {
        ClearDeleteOnClose();
        if (claimed) ForgetLive();
    }
    void IntrRemove() { FileSys::RemoveOnIntr(); }
};

// How a header went onto the destination's header.
enum HeaderMove {
    HeaderFailed,     // not moved; nothing changed
    HeaderNew,        // none stood there: ours does now
    HeaderExchanged,  // ours is there, the old one under our temporary's name
    HeaderSaved       // ours is there, the old one under a saved name beside it
};

// The file system offers no exchange (or no rename that replaces nothing).
bool Refused(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Where no exchange is to be had: the old header is kept under a fresh
// name beside it (a second link to it; moved there on a file system
// without links), then ours replaces it in one rename.  With no old
// header ours is renamed there.
HeaderMove SaveAndMove(AppleInner *h, FileSys *to, StrBuf *saved, Error *e)
{
    int d;
    const char *n;
    std::shared_ptr<FileDir> dir;
    if (!to->AtEntry(&d, &n, &dir)) {
        e->Sys("rename", *to->Path());
        return HeaderFailed;
    }
    // A folder at the header's name stays where it is: the rename fails
    // as a plain one does.
    struct stat st;
    if (fstatat(d, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        e->Sys("rename", *to->Path());
        return HeaderFailed;
    }
    int r = -1;
    bool aside = false;
    for (int i = 0; i < 10 && r < 0; ++i) {
        char name[64];
        h->TempName(name);
        // In the header's folder (without a root, n is the whole path).
        const char *slash = strrchr(n, '/');
        saved->Set(n, slash ? (p4size_t)(slash + 1 - n) : 0);
        *saved << "%" << name;
        r = linkat(d, n, d, saved->Text(), 0);
        if (r < 0 && (errno == EPERM || errno == EOPNOTSUPP) &&
            fstatat(d, saved->Text(), &st, AT_SYMLINK_NOFOLLOW) < 0 && errno == ENOENT) {
            aside = true;
            r = renameat(d, n, d, saved->Text());
        }
        if (r < 0 && errno != EEXIST) break;
    }
    if (r < 0) {
        if (errno == ENOENT) return h->MoveOnto(to, 0, e) ? HeaderNew : HeaderFailed;
        e->Sys("rename", *to->Path());
        return HeaderFailed;
    }
    if (h->MoveOnto(to, 0, e)) return HeaderSaved;
    // Not replaced: the old header goes back, or its second name goes.
    if (aside)
        renameat(d, saved->Text(), d, n);
    else
        unlinkat(d, saved->Text(), 0);
    return HeaderFailed;
}

// Moves the header `h` onto `to`.  An exchange keeps the old header (under
// our temporary's name) until the data file is in place too; with none
// there, a rename that replaces nothing, and one that appears meanwhile is
// exchanged with after all.
HeaderMove MoveHeader(AppleInner *h, FileSys *to, StrBuf *saved, Error *e)
{
    for (int i = 0; i < 3; ++i) {
        Error te;
        if (h->MoveOnto(to, RENAME_EXCHANGE, &te)) {
            // A folder at the header's name is not exchanged away: the
            // rename fails as a plain one does.
            int d;
            const char *n;
            struct stat st;
            if (!h->At(&d, &n) || fstatat(d, n, &st, AT_SYMLINK_NOFOLLOW) < 0 ||
                !S_ISDIR(st.st_mode))
                return HeaderExchanged;
            h->MoveOnto(to, RENAME_EXCHANGE, e);
            errno = EISDIR;
            e->Sys("rename", *to->Path());
            return HeaderFailed;
        }
        if (Refused(errno)) return SaveAndMove(h, to, saved, e);
        if (errno == ENOENT) {
            Error tn;
            if (h->MoveOnto(to, RENAME_NOREPLACE, &tn)) return HeaderNew;
            if (Refused(errno)) return SaveAndMove(h, to, saved, e);
            if (errno == EEXIST) continue;
            te = tn;
        }
        e->Merge(te);
        return HeaderFailed;
    }
    errno = EEXIST;
    e->Sys("rename", *to->Path());
    return HeaderFailed;
}

// The data file did not go into place: the header move is undone, so the
// old header is back (or none, as before) and ours is a temporary again
// under its own name (when saved, the old one simply replaces it).
void UndoHeader(HeaderMove how, AppleInner *h, AppleInner *to, const StrBuf &saved, Error *e)
{
    int d;
    const char *n;
    std::shared_ptr<FileDir> dir;
    switch (how) {
    case HeaderExchanged: h->MoveOnto(to, RENAME_EXCHANGE, e); break;
    case HeaderNew: to->MoveOnto(h, 0, e); break;
    case HeaderSaved:
        if (!to->AtEntry(&d, &n, &dir) || renameat(d, saved.Text(), d, n) < 0)
            e->Sys("rename", *to->Path());
        break;
    case HeaderFailed: break;
    }
}

// Both are in place: the old header goes.
void FinishHeader(HeaderMove how, AppleInner *h, AppleInner *to, const StrBuf &saved)
{
    int d;
    const char *n;
    std::shared_ptr<FileDir> dir;
    if (how == HeaderExchanged) h->Unlink(nullptr);
    if (how == HeaderSaved && to->AtEntry(&d, &n, &dir)) unlinkat(d, saved.Text(), 0);
    h->Placed();
}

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
    // No interrupt clean-up reaches the inner files once they are gone.
    signaler.DeleteOnIntr(this);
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
    // Both are marked live for sweepers of other processes (see
    // SweepStaleTemps in the client) until they are closed: the header
    // is written through its claim at the close, the data file from its
    // fork on.
    flock(d->ClaimFd(), LOCK_EX | LOCK_NB);
    flock(h->ClaimFd(), LOCK_EX | LOCK_NB);
    return true;
}

void FileIOApple::RemoveOnIntr()
{
    ((AppleInner *)header)->IntrRemove();
    ((AppleInner *)data)->IntrRemove();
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

    // The pair is replaced whole or not at all: the header first, kept
    // undoable until the data file is in place too.  The pair is a
    // temporary no longer only when both went into place; otherwise it
    // stays one, under its own names, and goes with this object.  The
    // interrupt clean-up removes the pair by those names, so it must never
    // run while an old header stands under one of them.
    Error failed;
    {
        InterruptsBlocked held;
        AppleInner *h = (AppleInner *)header;
        AppleInner *to = (AppleInner *)dest->header;
        StrBuf saved;
        HeaderMove how = MoveHeader(h, to, &saved, &failed);
        if (how != HeaderFailed) {
            data->Rename(dest->data, &failed);
            if (failed.Test())
                UndoHeader(how, h, to, saved, &failed);
            else
                FinishHeader(how, h, to, saved);
        }
    }
    if (failed.Test()) {
        if (e) e->Merge(failed);
    } else {
        ClearDeleteOnClose();
    }
    delete tmp;
}
