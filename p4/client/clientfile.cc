// Workspace file services.  See clientfile.h and docs/client.md.

#include "p4/client/clientfile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "p4/client/client.h"
#include "p4/client/clientguard.h"
#include "p4/client/clientservice.h"
#include "p4/client/clientuser.h"
#include "p4/i18n/charcvt.h"
#include "p4/i18n/i18n.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgos.h"
#include "p4/msgs/msgsupp.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/support/md5.h"
#include "p4/support/strdict.h"
#include "p4/support/tunable.h"
#include "p4/sys/enviro.h"
#include "p4/sys/filesys.h"
#include "p4/sys/ignore.h"

namespace {

// Set at each open from filesys.client.nullsync: while set, the open,
// write and close services leave the workspace alone.
int nullSync = 0;

// A reading error of a service: a fatal one ends the command (it stays in
// e), any other is reported and ends only the service.
bool ReadFailed(Client *client, Error *e)
{
    if (!e->Test()) return false;
    if (!e->IsFatal()) client->OutputError(e);
    return true;
}

// The data of the textual and Apple types is digested as received, before
// line-ending or character-set translation; the others as written.
bool DigestAsReceived(FileSys *f)
{
    int t = f->GetType();
    int kind = t & FST_MASK;
    return kind == FST_TEXT || kind == FST_UNICODE || kind == FST_UTF8 || kind == FST_UTF16 ||
           (t & FST_M_APPLE) || t == FST_RESOURCE;
}

// A special file (a FIFO, a device, a socket, a directory) is never opened:
// opening a FIFO would wait for a writer forever.
bool Special(int st) { return (st & FSS_SPECIAL) && (st & FSS_EXISTS); }

void SetNotRegular(Error *e, const StrPtr &path)
{
    e->Set(MsgOs::Sys) << "open" << path << "not a regular file of ours; left alone";
}

// The folders that removing emptied parents stops at: the client path's
// roots, or without one the working directory, and the folders on the
// way to a protected file.
void KeepRoots(Client *client, FileSys *f)
{
    const StrPtr &roots = client->GetClientPath();
    f->KeepDirs(roots.Length() ? roots : client->GetCwd());
    ProtectedFiles *guard = &client->protectedFiles;
    f->KeepFolders([guard](int at, const char *name, const struct stat *st) {
        return guard->Keeps(at, name, st);
    });
}

// The file just opened for writing is the fresh temporary we claimed: a
// regular file of ours, owner-only, with one name, which is still the
// name we opened (no link or other file was put in its place).  A claimed
// temporary was made that way and reopened as that very file by the file
// layer; only another one is looked at here.
bool OurFreshTemp(FileSys *f)
{
    int fd = f->GetFd();
    if (fd < 0 || f->IsClaimed()) return true;  // a link is made at close by an exclusive call
    struct stat a, b;
    int d;
    const char *n;
    if (fstat(fd, &a) != 0 || !f->At(&d, &n) || fstatat(d, n, &b, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           a.st_uid == geteuid() && a.st_nlink == 1 && !(a.st_mode & 077);
}

void MarkFailed(Client *client, ClientFile *cf, const StrPtr *handle)
{
    cf->SetError();
    // The flag is set now too, so that an acknowledgement that comes
    // before the close still sees the failure.
    Error ignored;
    if (handle) client->handles.SetError(handle, &ignored);
}

// An error of the transfer: the file is marked failed and the error
// reported.  True when there was one.
bool FailOn(Client *client, ClientFile *cf, const StrPtr *handle, Error *e)
{
    if (!e->Test()) return false;
    MarkFailed(client, cf, handle);
    client->OutputError(e);
    return true;
}

// A match stays under its handle after its close only for the
// acknowledgement: to any other call the handle is closed, as if its
// object were gone (the error names the handle and is counted on it).
bool Closed(Client *client, ClientFile *cf, const StrPtr *handle, Error *e)
{
    if (!cf->closed) return false;
    e->Set(MsgOs::Deleted) << *handle;
    Error ignored;
    client->handles.SetError(handle, &ignored);
    return true;
}

// Creates the missing folders of the target; the error is the client's.
void MakeFolders(FileSys *f, Error *e)
{
    f->MkDir(e);
    if (e->Test()) {
        e->Clear();
        e->Set(MsgClient::MkDir) << *f->Path();
    }
}

// A temporary of the target's type claimed beside it (in the folder
// descriptor the target acts in, when it is beneath a root).
FileSys *NewTemp(ClientUser *ui, FileSys *f)
{
    FileSys *t = ui ? ui->File(f->GetType()) : FileSys::Create(f->GetType());
    t->SetContentCharSetPriv(f->GetContentCharSetPriv());
    t->MakeTempBeside(f);
    return t;
}

// The temporary name form of the file layer: "tmp.<pid>.<n>", or
// "%tmp.<pid>.<n>" for the header of an Apple pair.
bool TempName(const char *name, long *pid)
{
    if (*name == '%') ++name;
    if (strncmp(name, "tmp.", 4)) return false;
    const char *p = name + 4;
    char *end;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p || *end != '.' || v <= 0 || errno) return false;
    const char *q = end + 1;
    if (!*q) return false;
    for (; *q; ++q)
        if (*q < '0' || *q > '9') return false;
    *pid = v;
    return true;
}

}  // namespace

// Stale temporaries.  A process killed while writing a workspace file
// leaves its temporary behind; the next write into that directory removes
// it.  Only a file that we can show is such a temporary goes: its name has
// the form "tmp.<pid>.<n>" (or "%tmp.<pid>.<n>", the header of an Apple
// pair, which the pair's claim marks live the same way); the process <pid>
// no longer exists; it is a regular file (never a link), owned by us, with
// a single name, still owner-only (the mode the claim gives it and that it
// keeps until it is complete); and no one holds its lock (a writer keeps
// an exclusive flock on it, which the kernel drops when the writer dies,
// also across hosts on a network file system).  Anything else is left
// alone: a temporary that was already closed (and so has its final mode)
// when its writer died is not taken for ours.
namespace {

// The folders swept so far (each once per process), and which of them
// were there to be listed.
std::set<std::string> swept, sweptListed;

std::string DirOf(const StrPtr &path)
{
    std::string p(path.Text(), path.Length());
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

// The folder of path was listed by a sweep of this process, so it most
// likely still exists; a write into it that finds it gone makes it again.
bool KnownFolder(const StrPtr &path) { return sweptListed.count(DirOf(path)) != 0; }

}  // namespace

void SweepStaleTemps(FileSys *f)
{
    std::string dir = DirOf(*f->Path());
    if (!swept.insert(dir).second) return;

    // The folder f's operations act in: beneath a root, the descriptor of
    // the folder the check walked to.
    DIR *d = nullptr;
    int at;
    const char *name;
    if (!f->IsBeneath()) {
        d = opendir(dir.c_str());
    } else if (f->At(&at, &name)) {
        int fd = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && !(d = fdopendir(fd))) close(fd);
    }
    if (!d) return;
    sweptListed.insert(dir);
    int dfd = dirfd(d);
    while (struct dirent *de = readdir(d)) {
        long pid;
        if (!TempName(de->d_name, &pid) || pid == getpid()) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        int fd = openat(dfd, de->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st, again;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            st.st_nlink == 1 && (st.st_mode & 07777) == 0600 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dfd, de->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            again.st_dev == st.st_dev && again.st_ino == st.st_ino)
            unlinkat(dfd, de->d_name, 0);
        close(fd);
    }
    closedir(d);
}

ClientFile::ClientFile(FileSys *f)
    : file(f), indirectFile(nullptr), isDiff(0), checksum(nullptr), matchDict(nullptr), closed(0)
{
}

ClientFile::~ClientFile()
{
    delete file;
    delete indirectFile;
    delete checksum;
    delete matchDict;
}

// -- open, write, close --------------------------------------------------

void clientOpenFile(Client *client, Error *e)
{
    nullSync = p4tunable.Get(P4TUNE_FILESYS_CLIENT_NULLSYNC);
    if (nullSync) return;

    client->NewHandler();
    StrPtr *handle = client->GetVar(P4Tag::v_handle, e);
    StrPtr *func = client->GetVar(P4Tag::v_func, e);
    StrPtr *path = client->transfname->GetVar(P4Tag::v_path, e);
    StrPtr *modTime = client->GetVar(P4Tag::v_time);
    StrPtr *noclobber = client->GetVar(P4Tag::v_noclobber);
    StrPtr *fileSize = client->GetVar(P4Tag::v_fileSize);
    StrPtr *perms = client->GetVar(P4Tag::v_perms);
    StrPtr *diffFlags = client->GetVar(P4Tag::v_diffFlags);
    StrPtr *digest = client->GetVar(P4Tag::v_digest);
    client->SetSyncTime(0);

    if (e->Test()) {
        if (e->IsFatal() || !handle) return;
        ClientFile *cf = new ClientFile(nullptr);
        Error ie;
        client->handles.Install(handle, cf, &ie);
        if (ie.Test()) {
            delete cf;
            *e = ie;
            return;
        }
        MarkFailed(client, cf, handle);
        client->OutputError(e);
        return;
    }

    // The open only prepares: the commit is checked again.
    FileSys *f = ClientSvc::File(client, e, ClientSvc::PREPARES);
    ClientFile *cf = new ClientFile(f);
    e->Clear();
    client->handles.Install(handle, cf, e);
    if (e->Test()) {
        delete cf;
        return;
    }
    if (!f) {
        MarkFailed(client, cf, handle);
        return;
    }
    // A failure of an earlier file under this handle stays until the
    // server's acknowledgement reads it.

    bool diff = *func == P4Tag::c_OpenDiff || *func == P4Tag::c_OpenMatch;
    ClientUser *ui = client->GetUi();
    if (diff) {
        cf->isDiff = 1;
        cf->diffName.Set(path);
        if (diffFlags) cf->diffFlags.Set(diffFlags);
        f->SetDeleteOnClose();
        f->MakeGlobalTemp();
        // The server's revision stays readable by us alone.
        f->Perms(FPM_RWO);
        if (*func == P4Tag::c_OpenMatch) clientOpenMatch(client, cf, e);
    } else {
        // The confinement check has just found nothing by this name.
        int st = client->absentPath.Length() && client->absentPath == *f->Path() ? 0 : f->Stat();
        client->absentPath.Clear();
        // In a folder already seen its existence is not asked again: the
        // claim of the temporary finds out.
        bool known = KnownFolder(*f->Path());
        if (noclobber && (st & FSS_WRITEABLE) && !(st & FSS_SYMLINK)) {
            e->Set(MsgClient::ClobberFile) << *f->Path();
        } else if (Special(st) && !(st & FSS_SYMLINK)) {
            SetNotRegular(e, *f->Path());
        } else if (!known && f->NeedMkDir()) {
            MakeFolders(f, e);
        }
        if (FailOn(client, cf, handle, e)) return;

        // Every file, new or replacing, is written to a temporary beside
        // the target and renamed into place on commit.
        SweepStaleTemps(f);
        FileSys *t = NewTemp(ui, f);
        if (known && !t->IsClaimed() && f->NeedMkDir()) {
            // The folder went since it was last seen (a delete removed it
            // when it emptied): made again, with a fresh temporary in it.
            delete t;
            t = nullptr;
            MakeFolders(f, e);
            if (!e->Test()) t = NewTemp(ui, f);
        }
        if (FailOn(client, cf, handle, e)) return;
        t->SetDeleteOnClose();
        cf->indirectFile = f;
        cf->file = t;
        f = t;

        if (perms && *perms == "rw") f->Perms(FPM_RW);
        if (modTime) f->ModTime(modTime);
        if (fileSize) f->SetSizeHint(fileSize->Atoi64());
    }

    if (!e->Test()) {
        f->Open(FOM_WRITE, e);
        if (!e->Test()) {
            if (!OurFreshTemp(f))
                SetNotRegular(e, *f->Path());
            else if (f->GetFd() >= 0)
                flock(f->GetFd(), LOCK_EX | LOCK_NB);  // marks it live for sweepers
        }
    }

    if (digest && p4tunable.Get(P4TUNE_LBR_VERIFY_OUT) && !f->IsSymlink()) {
        cf->serverDigest.Set(digest);
        cf->checksum = new MD5;
        if (!DigestAsReceived(f)) f->SetDigest(cf->checksum);
    }
    f->Translator(ClientSvc::XCharset(client, FromServer));

    FailOn(client, cf, handle, e);
}

void clientWriteFile(Client *client, Error *e)
{
    if (nullSync) return;
    StrPtr *handle = client->GetVar(P4Tag::v_handle, e);
    StrPtr *data = client->GetVar(P4Tag::v_data, e);
    if (e->Test()) return;
    ClientFile *cf = FindHandle<ClientFile>(client->handles, handle, e);
    if (!cf || Closed(client, cf, handle, e) || cf->IsError()) return;

    if (cf->checksum && DigestAsReceived(cf->file)) cf->checksum->Update(*data);
    cf->file->Write(data, e);
    FailOn(client, cf, handle, e);
}

void clientCloseFile(Client *client, Error *e)
{
    if (nullSync) return;
    StrPtr *handle = client->GetVar(P4Tag::v_handle, e);
    StrPtr *func = client->GetVar(P4Tag::v_func, e);
    StrPtr *commit = client->GetVar(P4Tag::v_commit);
    if (e->Test()) return;
    ClientFile *cf = FindHandle<ClientFile>(client->handles, handle, e);
    if (!cf || Closed(client, cf, handle, e)) return;

    FileSys *f = cf->file;
    if (f) {
        f->Close(e);
        int t = static_cast<int>(f->GetModTime());
        if (!t) t = f->ClosedModTime();
        client->SetSyncTime(t ? t : f->StatModTime());
    }

    if (!e->Test() && !cf->IsError() && cf->checksum && commit) {
        StrBuf mine;
        cf->checksum->Final(mine);
        if (mine != cf->serverDigest) {
            FileSys *shown = cf->indirectFile ? cf->indirectFile : f;
            e->Set(MsgClient::DigestMisMatch) << *shown->Path() << mine << cf->serverDigest;
        }
    }

    if (!e->Test() && !cf->IsError()) {
        if (*func == P4Tag::c_CloseMatch) {
            clientCloseMatch(client, cf, e);
            return;
        }
        if (*func == P4Tag::c_CloseDiff) {
            ClientUser *ui = client->GetUi();
            FileSys *ws = ui ? ui->File(f->GetType()) : FileSys::Create(f->GetType());
            ws->SetContentCharSetPriv(f->GetContentCharSetPriv());
            ws->Set(cf->diffName);
            ws->NoFollow();
            // A diff program would follow a link or wait on a FIFO: only
            // a regular file (or a link of the link type) is compared.
            // The path is confined again, and looked at where the check
            // walked to.
            int st = 0;
            bool refused = ClientSvc::CheckPath(client, cf->diffName, ws) != 0;
            if (!refused) st = ws->Stat();
            if (refused)
                e->Set(MsgClient::NotUnderPath) << cf->diffName << client->GetClientPath();
            else if (!ws->IsSymlink() && ((st & FSS_SYMLINK) || Special(st)))
                e->Set(MsgOs::Sys) << "open for read" << *ws->Path() << "not a regular file";
            else if (ui)
                ui->Diff(f, ws, 0, cf->diffFlags.Length() ? cf->diffFlags.Text() : nullptr, e);
            delete ws;
        } else if (commit && cf->indirectFile) {
            // The target is checked again: between the open and now other
            // calls may have changed the directories on its way.
            if (ClientSvc::CheckPath(client, *cf->indirectFile->Path(), cf->indirectFile)) {
                e->Set(MsgClient::NotUnderPath)
                    << *cf->indirectFile->Path() << client->GetClientPath();
            } else if (!f->NamesClaim()) {
                // Something was moved onto the temporary's name: what is
                // there now is not what this transfer wrote and digested,
                // nor ours to remove.
                e->Set(MsgOs::Sys)
                    << "rename" << *f->Path() << "not the file this transfer wrote; left alone";
                f->ClearDeleteOnClose();
            } else {
                f->Rename(cf->indirectFile, e);
            }
        }
    }

    FailOn(client, cf, handle, e);
    delete cf;
}

// -- move, delete, chmod -----------------------------------------------------

void clientMoveFile(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *path = client->transfname->GetVar(P4Tag::v_path, e);
    StrPtr *path2 = client->transfname->GetVar(P4Tag::v_path2, e);
    client->GetVar(P4Tag::v_type2, e);
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    StrPtr *rmdir = client->GetVar(P4Tag::v_rmdir);
    StrPtr *force = client->GetVar(P4Tag::v_force);
    if (e->Test()) return;

    FileSys *src = ClientSvc::File(client, e);
    if (!src) return;
    int srcStat = src->Stat();
    if (!(srcStat & (FSS_EXISTS | FSS_SYMLINK))) {
        e->Set(MsgClient::NoSuchFile) << *path;
        client->OutputError(e);
        delete src;
        return;
    }
    FileSys *dst = ClientSvc::FileFromPath(client, P4Tag::v_path2, e);
    if (!dst) {
        delete src;
        return;
    }
    // Both ends were checked as any path is (neither is a protected file
    // or on the way to one); a folder that moves must also not hold one
    // that a local process has moved into it.
    if ((srcStat & FSS_DIRECTORY) && !(srcStat & FSS_SYMLINK) &&
        ClientSvc::CarriesProtected(client, src))
        e->Set(MsgClient::NotUnderPath) << *src->Path() << client->GetClientPath();
    if (e->Test()) {
        client->OutputError(e);
        delete src;
        delete dst;
        return;
    }

    if ((dst->Stat() & (FSS_EXISTS | FSS_SYMLINK)) && !force &&
        (client->protocolNocase || path->SCompare(*path2)))
        e->Set(MsgClient::FileExists) << *path2;

    if (!e->Test()) {
        if (dst->NeedMkDir()) dst->MkDir(e);
        if (!e->Test()) src->Rename(dst, e);
        if (!e->Test()) {
            // A folder moved is no longer where either name led: both
            // are walked afresh.
            src->ForgetFolder();
            dst->ForgetFolder();
        }
        if (!e->Test() && rmdir) {
            Error ignored;
            KeepRoots(client, src);
            src->RmDir(&ignored);
        }
    }
    delete src;
    delete dst;
    if (e->Test())
        client->OutputError(e);
    else
        client->Confirm(confirm);
}

void clientDeleteFile(Client *client, Error *e)
{
    client->NewHandler();
    client->transfname->GetVar(P4Tag::v_path, e);
    StrPtr *noclobber = client->GetVar(P4Tag::v_noclobber);
    StrPtr *handle = client->GetVar(P4Tag::v_handle);
    StrPtr *rmdir = client->GetVar(P4Tag::v_rmdir);
    client->SetSyncTime(0);
    if (ReadFailed(client, e)) return;

    FileSys *f = ClientSvc::File(client, e);
    if (!f) return;

    int st = f->Stat();
    if ((st & FSS_DIRECTORY) && !(st & FSS_SYMLINK)) {
        delete f;
        return;
    }

    if (noclobber && handle && (st & FSS_WRITEABLE) && !(st & FSS_SYMLINK)) {
        client->handles.SetError(handle, e);
        e->Set(MsgClient::ClobberFile) << *f->Path();
        client->OutputError(e);
        delete f;
        return;
    }

    f->Unlink(e);
    if (e->Test()) {
        // A file that is gone is what was asked for; one that is still
        // there is a failure, reported always (and flagged with a handle).
        // A path ending in "/" names a folder: when a file stands at that
        // name instead ("Not a directory"), nothing is gone either.
        bool stands = f->Stat() & (FSS_EXISTS | FSS_SYMLINK);
        if (!stands && errno == ENOTDIR) stands = ClientSvc::NamesFolder(*f->Path());
        if (stands) {
            if (handle) {
                Error ignored;
                client->handles.SetError(handle, &ignored);
            }
            client->OutputError(e);
            if (!(st & FSS_WRITEABLE) && !(st & FSS_SYMLINK)) f->Chmod(FPM_RO, nullptr);
            delete f;
            return;
        }
        e->Clear();
    }

    if (rmdir) {
        if (*rmdir == "preserveCWD") f->PreserveCWD();
        KeepRoots(client, f);
        Error ignored;
        f->RmDir(&ignored);
    }
    delete f;
}

void clientChmodFile(Client *client, Error *e)
{
    client->NewHandler();
    client->transfname->GetVar(P4Tag::v_path, e);
    StrPtr *perms = client->GetVar(P4Tag::v_perms, e);
    StrPtr *modTime = client->GetVar(P4Tag::v_time);
    if (ReadFailed(client, e)) return;

    FileSys *f = ClientSvc::File(client, e);
    if (!f) return;

    int st = f->Stat();
    if (modTime && (st & FSS_WRITEABLE)) {
        f->ModTime(modTime);
        f->ChmodTime(e);
    }
    if (!e->Test()) {
        // Changing the mode by copying would open the file: never a
        // special one.
        if (Special(st))
            f->Chmod(FileSys::Perm(perms->Text()), e);
        else
            f->Chmod2(FileSys::Perm(perms->Text()), e);
    }
    delete f;
    if (e->Test()) client->OutputError(e);
}

// -- character-set conversion ---------------------------------------------------

void clientConvertFile(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *path = client->transfname->GetVar(P4Tag::v_path, e);
    StrPtr *perms = client->GetVar(P4Tag::v_perms, e);
    StrPtr *cs1 = client->GetVar("charset1");
    StrPtr *cs2 = client->GetVar("charset2");
    if (!e->Test() && (!cs1 || !cs2)) e->Set(MsgSupp::NoParm) << "charset";
    if (e->Test()) return;

    // "auto" takes the charset from the locale named by the LANG setting.
    auto lookup = [client](const char *name) {
        Enviro *env = client->GetEnviro();
        const char *lang = env && !strcmp(name, "auto") ? env->Get("LANG") : nullptr;
        return CharSetApi::Lookup(name, lang);
    };
    CharSetApi::CharSet from = lookup(cs1->Text());
    CharSetApi::CharSet to = lookup(cs2->Text());
    if (from == CharSetApi::CSLOOKUP_ERROR || to == CharSetApi::CSLOOKUP_ERROR) return;

    FileSys *f = ClientSvc::File(client, e);
    if (!f) return;
    f->SetContentCharSetPriv(from);

    FileSys *t = nullptr;
    int st = f->Stat();
    if (!(st & FSS_EXISTS) || (st & FSS_SYMLINK) || Special(st)) {
        e->Set(MsgClient::FileOpenError);
    } else {
        ClientUser *ui = client->GetUi();
        t = ui ? ui->File(f->GetType()) : FileSys::Create(f->GetType());
        SweepStaleTemps(f);
        t->MakeTempBeside(f);
        t->SetDeleteOnClose();
        t->SetContentCharSetPriv(to);
        f->Translator(CharSetCvt::FindCachedCvt(from, CharSetApi::UTF_8));
        t->Translator(CharSetCvt::FindCachedCvt(CharSetApi::UTF_8, to));
        f->Open(FOM_READ, e);
        if (!e->Test()) t->Open(FOM_WRITE, e);
        if (!e->Test() && !OurFreshTemp(t)) SetNotRegular(e, *t->Path());
    }

    if (t && !e->Test()) {
        int size = FileSys::BufferSize();
        StrBuf buf;
        char *b = buf.Alloc(static_cast<p4size_t>(size));
        for (;;) {
            int n = f->Read(b, size, e);
            if (n <= 0 || e->GetErrorCount()) break;
            t->Write(b, n, e);
            if (e->GetErrorCount()) break;
        }
        Error closing;
        f->Close(&closing);
        t->Close(&closing);
        if (!e->GetErrorCount() && !closing.Test()) {
            t->Rename(f, e);
            if (!e->Test()) f->Chmod(FileSys::Perm(perms->Text()), e);
        }
    }

    if (e->GetErrorCount()) {
        e->Set(MsgSupp::ConvertFailed) << *path << *cs1 << *cs2;
        client->OutputError(e);
    }
    delete t;  // a temporary not renamed into place goes with it
    delete f;
}

// -- check ---------------------------------------------------------------------

namespace {

enum ctAction { OK = 0, ASS = 1, SUBST = 2, CHKSZ = 3, CANT = 4 };

struct ctTable {
    int checkType;
    int xlevel;
    ctAction action[2];
    const char *type;
    const char *altType;
    const char *cmpType;
};

const ctTable checkTable[] = {
    { FST_TEXT, 0, { OK, CHKSZ }, "text", "text", "ctext" },
    { FST_XTEXT, 0, { SUBST, CHKSZ }, "xtext", "text", "text+Cx" },
    { FST_BINARY, 0, { OK, OK }, "binary", "binary", nullptr },
    { FST_XBINARY, 0, { SUBST, OK }, "xbinary", "binary", nullptr },
    { FST_APPLEFILE, 4, { SUBST, OK }, "apple", "binary", nullptr },
    { FST_XAPPLEFILE, 4, { SUBST, OK }, "apple+x", "binary", nullptr },
    { FST_CBINARY, 3, { SUBST, OK }, "ubinary", "binary", nullptr },
    { FST_SYMLINK, 1, { CANT, OK }, "symlink", nullptr, nullptr },
    { FST_RESOURCE, 2, { CANT, OK }, "resource", nullptr, nullptr },
    { FST_SPECIAL, -1, { CANT, CANT }, "special", nullptr, nullptr },
    { FST_DIRECTORY, -1, { CANT, CANT }, "directory", nullptr, nullptr },
    { FST_MISSING, -1, { ASS, ASS }, "missing", "text", nullptr },
    { FST_CANTTELL, -1, { ASS, ASS }, "unreadable", "text", nullptr },
    { FST_EMPTY, -1, { ASS, ASS }, "empty", "text", nullptr },
    { FST_UNICODE, 5, { SUBST, CHKSZ }, "unicode", "text", "unicode+C" },
    { FST_XUNICODE, 5, { SUBST, CHKSZ }, "xunicode", "text", "xunicode+C" },
    { FST_UTF16, 6, { SUBST, CHKSZ }, "utf16", "binary", "utf16+C" },
    { FST_XUTF16, 6, { SUBST, CHKSZ }, "xutf16", "binary", "xutf16+C" },
    { FST_UTF8, 7, { SUBST, CHKSZ }, "utf8", "text", "utf8+C" },
    { FST_XUTF8, 7, { SUBST, CHKSZ }, "xutf8", "text", "xutf8+C" },
    { 0, 0, { OK, OK }, nullptr, nullptr, nullptr },
};

// The type the content suggests.  The file layer's content sniffing is
// used where it is built; until then the kinds that the file's status
// tells, and text or binary by the presence of a NUL byte.
template <class F>
auto Detect(F *f, int scan, int) -> decltype(f->CheckType(scan))
{
    return f->CheckType(scan);
}

template <class F>
FileSysType Detect(F *f, int scan, long)
{
    struct stat st;
    if (lstat(f->Name(), &st) != 0) return FST_MISSING;
    if (S_ISLNK(st.st_mode)) return FST_SYMLINK;
    if (S_ISDIR(st.st_mode)) return FST_DIRECTORY;
    if (!S_ISREG(st.st_mode)) return FST_SPECIAL;
    if (st.st_size == 0) return FST_EMPTY;
    int fd = open(f->Name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FST_CANTTELL;
    char buf[8192];
    size_t want = scan < 0 ? sizeof(buf) : std::min(sizeof(buf), static_cast<size_t>(scan));
    ssize_t n = read(fd, buf, want);
    close(fd);
    if (n < 0) return FST_CANTTELL;
    bool binary = memchr(buf, 0, static_cast<size_t>(n)) != nullptr;
    bool exec = st.st_mode & S_IXUSR;
    return binary ? (exec ? FST_XBINARY : FST_BINARY) : (exec ? FST_XTEXT : FST_TEXT);
}

}  // namespace

void clientCheckFile(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *path = client->transfname->GetVar(P4Tag::v_path, e);
    StrPtr *type = client->GetVar(P4Tag::v_type);
    StrPtr *type2 = client->GetVar(P4Tag::v_type2);
    StrPtr *forceType = client->GetVar(P4Tag::v_forceType);
    StrPtr *digest = client->GetVar(P4Tag::v_digest);
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    StrPtr *fileSize = client->GetVar(P4Tag::v_fileSize);
    StrPtr *scanSize = client->GetVar(P4Tag::v_scanSize);
    StrPtr *ignore = client->GetVar(P4Tag::v_ignore);
    if (ReadFailed(client, e)) return;

    StrBuf answerType;
    answerType.Set(type ? type->Text() : "text");
    const char *status = "exists";
    long long sizeLimit = fileSize ? fileSize->Atoi64() : 0;
    ClientUser *ui = client->GetUi();

    if (ignore) {
        // The rules come from ignore files in the path's folders: only a
        // workspace path with no link on the way names them.
        if (ClientSvc::CheckPath(client, *path)) {
            e->Set(MsgClient::NotUnderPath) << *path << client->GetClientPath();
            client->OutputError(e);
            return;
        }
        // A file the ignore rules in force for its folder reject is not
        // added: the user hears why, and the server gets no answer.
        Ignore *rules = client->GetIgnore();
        const char *config = client->GetEnviro() ? client->GetEnviro()->Get("P4CONFIG") : nullptr;
        if (rules && rules->Reject(*path, client->GetIgnoreFile(), config)) {
            Error cant;
            cant.Set(MsgClient::CheckFileCant) << *path << "ignored";
            if (ui) ui->Message(&cant);
            client->SetError();
            return;
        }
        if (*ignore == P4Tag::c_Ack) {
            if (ignore->Length()) client->Confirm(confirm);
            return;
        }
    }

    if (type) {
        FileSys *f = ClientSvc::File(client, e);
        if (!f) return;
        int st = f->Stat();
        bool isLink = st & FSS_SYMLINK;
        if (!(st & (FSS_EXISTS | FSS_SYMLINK))) {
            status = "missing";
        } else if (isLink == f->IsSymlink() && digest && !(Special(st) && !isLink) &&
                   (!sizeLimit || sizeLimit == f->GetSize())) {
            Error ignored;
            StrBuf mine;
            f->Translator(ClientSvc::XCharset(client, FromClient));
            f->Digest(&mine, &ignored);
            if (!ignored.Test() && mine == *digest) status = "same";
        }
        delete f;
    } else {
        int scan = scanSize ? scanSize->Atoi() : -1;
        FileSys *f = ui ? ui->File(FST_BINARY) : FileSys::Create(FST_BINARY);
        f->SetContentCharSetPriv(client->ContentCharset());
        f->Set(*path);
        f->NoFollow();
        // Reading a file to type it is as confined as any other access.
        if (ClientSvc::CheckPath(client, *f->Path(), f)) {
            e->Set(MsgClient::NotUnderPath) << *f->Path() << client->GetClientPath();
            client->OutputError(e);
            delete f;
            return;
        }
        int detected = Detect(f, scan, 0);
        long long size = f->GetSize();

        const ctTable *row = checkTable;
        for (const ctTable *r = checkTable; r->type; ++r) {
            if (r->checkType == detected) {
                row = r;
                break;
            }
        }
        ctAction action = row->action[client->protocolXfiles < row->xlevel ? 0 : 1];
        Error msg;
        switch (action) {
        case OK: answerType.Set(forceType ? forceType->Text() : row->type); break;
        case ASS:
            answerType.Set(forceType ? forceType->Text() : row->altType);
            if (type2)
                msg.Set(MsgClient::CheckFileAssumeWild)
                    << *path << row->type << answerType << *type2;
            else
                msg.Set(MsgClient::CheckFileAssume) << *path << row->type << answerType;
            break;
        case SUBST:
            answerType.Set(row->altType);
            msg.Set(MsgClient::CheckFileSubst) << *path << row->altType << row->type;
            break;
        case CHKSZ:
            if (forceType)
                answerType.Set(forceType);
            else if (fileSize && size > sizeLimit)
                answerType.Set(row->cmpType);
            else
                answerType.Set(row->type);
            break;
        case CANT:
            msg.Set(MsgClient::CheckFileCant) << *path << row->type;
            if (ui) ui->Message(&msg);
            client->SetError();
            delete f;
            return;
        }
        if (msg.GetErrorCount() && ui) ui->Message(&msg);
        delete f;
    }

    client->SetVar(P4Tag::v_type, answerType);
    client->SetVar(P4Tag::v_status, status);
    client->Confirm(confirm);
    if (e->Test()) client->OutputError(e);
}
