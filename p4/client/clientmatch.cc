// The content match of reconcile: the server sends a file's content as a
// private temporary copy (the match variants of the file services), the
// client finds which of the candidate workspace files shares the most
// lines with it, and the acknowledgement reports the winner.
//
// The candidates are paths the server names, so each passes the client's
// confinement before it is read; a special file is never opened, nor a
// link at the last step followed.

#include <memory>

#include "p4/client/client.h"
#include "p4/client/clientfile.h"
#include "p4/client/clientreconcile.h"
#include "p4/client/clientservice.h"
#include "p4/client/clientuser.h"
#include "p4/diff/diff.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgos.h"
#include "p4/msgs/msgsupp.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/support/strdict.h"
#include "p4/sys/filesys.h"

namespace {

const char vLower[] = "lower";
const char vUpper[] = "upper";

// A candidate file of the handle file's type and character set, when the
// confinement lets it through (a refusal is reported).
FileSys *Candidate(Client *client, FileSys *like, const StrPtr &path)
{
    ClientUser *ui = client->GetUi();
    FileSys *f = ui ? ui->File(static_cast<FileSysType>(like->GetType()))
                    : FileSys::Create(static_cast<FileSysType>(like->GetType()));
    f->SetContentCharSetPriv(like->GetContentCharSetPriv());
    f->Set(path);
    f->NoFollow();
    if (ClientSvc::CheckPath(client, *f->Path(), f)) {
        Error e;
        e.Set(MsgClient::NotUnderPath) << *f->Path() << client->GetClientPath();
        client->OutputError(&e);
        delete f;
        return nullptr;
    }
    int st = f->Stat();
    if (!(st & (FSS_EXISTS | FSS_SYMLINK)) || ((st & FSS_SPECIAL) && !(st & FSS_SYMLINK))) {
        delete f;
        return nullptr;
    }
    return f;
}

}  // namespace

void clientOpenMatch(Client *client, ClientFile *cf, Error *e)
{
    StrPtr *fromFile = client->GetVar(P4Tag::v_fromFile, e);
    StrPtr *key = client->GetVar(P4Tag::v_key, e);
    StrPtr *diffFlags = client->GetVar(P4Tag::v_diffFlags);
    if (e->Test()) return;
    delete cf->matchDict;
    cf->matchDict = new StrBufDict;
    cf->matchDict->SetVar(P4Tag::v_fromFile, *fromFile);
    cf->matchDict->SetVar(P4Tag::v_key, *key);
    if (diffFlags) cf->matchDict->SetVar(P4Tag::v_diffFlags, *diffFlags);
    for (int i = 0;; ++i) {
        StrPtr *index = client->GetVar(P4Tag::v_index, i);
        StrPtr *toFile = client->GetVar(P4Tag::v_toFile, i);
        if (!index || !toFile) break;
        cf->matchDict->SetVar(P4Tag::v_index, i, *index);
        cf->matchDict->SetVar(P4Tag::v_toFile, i, *toFile);
    }
}

void clientCloseMatch(Client *client, ClientFile *cf, Error *e)
{
    StrBufDict *m = cf->matchDict;
    if (!m) {
        e->Set(MsgSupp::NoParm) << "clientCloseMatch";
        return;
    }
    DiffFlags flags;
    flags.Init(m->GetVar(P4Tag::v_diffFlags));

    int best = -1, bestLines = 0, maxEnd = 0;
    for (int i = 0;; ++i) {
        StrPtr *toFile = m->GetVar(P4Tag::v_toFile, i);
        if (!toFile) break;
        std::unique_ptr<FileSys> cand(Candidate(client, cf->file, *toFile));
        if (!cand) continue;
        Error ce;
        Sequence ours(cf->file, flags, &ce);
        if (ce.Test()) continue;
        Sequence theirs(cand.get(), flags, &ce);
        if (ce.Test()) continue;
        DiffAnalyze diff(&ours, &theirs, 0);
        int lines = 0;
        for (Snake *s = diff.GetSnake(); s; s = s->next) {
            if (s->u <= s->x) continue;
            lines += s->u - s->x;
            if (s->u > maxEnd) maxEnd = s->u;
        }
        if (lines > bestLines) {
            bestLines = lines;
            best = i;
        }
    }

    // The server's copy is done with: it goes now, the result stays with
    // the handle until the acknowledgement, the only call the handle still
    // takes.
    delete cf->file;
    cf->file = nullptr;
    cf->closed = 1;

    if (best >= 0) {
        m->SetVar(P4Tag::v_index, *m->GetVar(P4Tag::v_index, best));
        m->SetVar(P4Tag::v_toFile, *m->GetVar(P4Tag::v_toFile, best));
        m->SetVar(vLower, bestLines);
        m->SetVar(vUpper, maxEnd + 1);
    }
}

void clientAckMatch(Client *client, Error *e)
{
    StrPtr *handle = client->GetVar(P4Tag::v_handle, e);
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    if (e->Test()) return;
    LastChance *lc = client->handles.Get(handle, e);
    if (e->Test()) return;
    ClientFile *cf = dynamic_cast<ClientFile *>(lc);
    if (!cf) {
        e->Set(MsgOs::NoSuch) << *handle;
        return;
    }
    StrBufDict *m = cf->matchDict;
    StrPtr *fromFile = m ? m->GetVar(P4Tag::v_fromFile) : nullptr;
    StrPtr *key = m ? m->GetVar(P4Tag::v_key) : nullptr;
    if (!fromFile || !key) {
        e->Set(MsgSupp::NoParm) << "fromFile/key";
        return;
    }
    client->SetVar(P4Tag::v_fromFile, *fromFile);
    client->SetVar(P4Tag::v_key, *key);
    StrPtr *toFile = m->GetVar(P4Tag::v_toFile);
    StrPtr *index = m->GetVar(P4Tag::v_index);
    StrPtr *lower = m->GetVar(vLower);
    StrPtr *upper = m->GetVar(vUpper);
    if (toFile && index && lower && upper) {
        client->SetVar(P4Tag::v_toFile, *toFile);
        client->SetVar(P4Tag::v_index, *index);
        client->SetVar(vLower, *lower);
        client->SetVar(vUpper, *upper);
    }
    client->Confirm(confirm);
    delete cf;
}
