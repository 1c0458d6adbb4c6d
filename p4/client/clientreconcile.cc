/*
 * Answers the server's per-file checks during reconcile. clientReconcileEdit compares a known file
 * on disk with the server's size, time and digest, and replies with type and status. Along the way
 * it records found paths and counts missing files in a ReconcileHandle under "skipAdd", which the
 * add scan later reads and clientReconcileFlush deletes. clientExactMatch replies with the first
 * numbered candidate whose content digest equals the server's.
 */
#include "p4/client/clientreconcile.h"

#include <memory>

#include "p4/client/client.h"
#include "p4/client/clientservice.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/support/strarray.h"
#include "p4/sys/filesys.h"

namespace {

const StrRef skipAdd("skipAdd");

// The file on disk is a symbolic link exactly when the server's type is.
bool KindMatches(FileSys *f, int stat)
{
    bool link = (f->GetType() & FST_MASK) == FST_SYMLINK;
    // A match means both are symbolic links or neither is.
    return link == ((stat & FSS_SYMLINK) != 0);
}

// Digest of the content in the server's character set; empty on failure.
void ContentDigest(Client *client, FileSys *f, StrBuf &digest)
{
    Error e;
    // The digest is taken after converting the content to the server's character set, so it can be
    // compared with the server's digest.
    f->Translator(ClientSvc::XCharset(client, FromClient));
    f->Digest(&digest, &e);
    // An empty digest never equals a received one, so a read failure counts as a mismatch.
    if (e.Test()) digest.Clear();
}

}  // namespace

ReconcileHandle::ReconcileHandle() : pathArray(new StrArray), delCount(0) {}

ReconcileHandle::~ReconcileHandle() { delete pathArray; }

void clientReconcileEdit(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    StrPtr *type = client->GetVar(P4Tag::v_type);
    StrPtr *digest = client->GetVar(P4Tag::v_digest);
    StrPtr *fileSize = client->GetVar(P4Tag::v_fileSize);
    StrPtr *time = client->GetVar(P4Tag::v_time);
    if (e->Test()) {
        if (e->GetSeverity() != E_FATAL) client->OutputError(e);
        return;
    }
    StrBuf replyType;
    replyType.Set(type ? type->Text() : "text");
    const char *status = "exists";
    // A missing fileSize gives 0, which skips the size check below.
    long long expected = fileSize ? fileSize->Atoi64() : 0;

    std::unique_ptr<FileSys> f(ClientSvc::File(client, e));
    if (!f) return;

    // Another kind of object under the name is replaced, never taken for
    // the list.
    ReconcileHandle *h = dynamic_cast<ReconcileHandle *>(client->handles.Get(&skipAdd, nullptr));
    if (!h) {
        h = new ReconcileHandle;
        // If the handle cannot be installed, it is deleted and no reply is sent.
        client->handles.Install(&skipAdd, h, e);
        if (e->Test()) {
            delete h;
            return;
        }
    }

    int st = f->Stat();
    // Neither a file nor a link exists here, so the file is counted as missing and is not
    // recorded.
    if (!(st & (FSS_EXISTS | FSS_SYMLINK))) {
        ++h->delCount;
        status = "missing";
    } else if (!KindMatches(f.get(), st)) {
        // A kind mismatch records the path, so the add scan passes over it, and the status stays
        // "exists".
        h->pathArray->Put()->Set(f->Path());
    } else if (digest) {
        h->pathArray->Put()->Set(f->Path());
        if (!expected || expected == f->GetSize()) {
            // An equal modification time is taken as "same" without reading the file; otherwise
            // the content digest decides.
            if (time && time->Atoi64() == f->StatModTime()) {
                status = "same";
            } else {
                StrBuf mine;
                ContentDigest(client, f.get(), mine);
                if (mine.Length() && mine == *digest) status = "same";
            }
        }
    }
    // The file is released before the reply is sent.
    f.reset();
    client->SetVar(P4Tag::v_type, replyType);
    client->SetVar(P4Tag::v_status, status);
    client->Confirm(confirm);
}

void clientReconcileFlush(Client *client, Error *)
{
    if (LastChance *h = client->handles.Get(&skipAdd, nullptr)) delete h;
}

void clientExactMatch(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    StrPtr *digest = client->GetVar(P4Tag::v_digest);
    if (e->Test()) return;

    StrBuf toFile, index;
    // Candidates are read as toFile0, toFile1 and so on, up to the first missing number; a
    // candidate that cannot be opened is skipped, and so is every candidate when no digest was
    // sent.
    for (int i = 0;; ++i) {
        StrBuf name;
        name << "toFile" << i;
        StrPtr *candidate = client->GetVar(name);
        if (!candidate) break;
        Error fe;
        std::unique_ptr<FileSys> f(ClientSvc::FileFromPath(client, name.Text(), &fe));
        if (!f || !digest) continue;
        int st = f->Stat();
        if (!(st & (FSS_EXISTS | FSS_SYMLINK)) || !KindMatches(f.get(), st)) continue;
        StrBuf mine;
        ContentDigest(client, f.get(), mine);
        if (mine.Length() && mine == *digest) {
            toFile.Set(candidate);
            StrBuf iname;
            iname << "index" << i;
            // The matching candidate's index is returned with it, or an empty value if it has
            // none.
            if (StrPtr *ix = client->GetVar(iname)) index.Set(ix);
            break;
        }
    }
    // With no match, only the confirm is sent, without toFile or index.
    if (toFile.Length()) {
        client->SetVar("toFile", toFile);
        client->SetVar("index", index);
    }
    client->Confirm(confirm);
}
