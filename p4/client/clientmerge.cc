// The merge object's shared parts and the two-way merge of non-text files.

#include "p4/client/clientmerge.h"

#include <string.h>

#include "p4/client/clientuser.h"
#include "p4/i18n/charcvt.h"
#include "p4/msgs/msgclient.h"
#include "p4/support/error.h"
#include "p4/support/md5.h"

// Picks the concrete merge by mt: binary gives a ClientMerge2, which uses only type and theirType;
// 3-way gives a ClientMerge3; 2-way gives a ClientMerge32, which is built like ClientMerge3 but
// has its own AutoResolve. An mt outside the enum returns null.
ClientMerge *ClientMerge::Create(ClientUser *ui, FileSysType type, FileSysType resType,
    FileSysType theirType, FileSysType baseType, MergeType mt)
{
    switch (mt) {
    case CMT_BINARY: return new ClientMerge2(ui, type, theirType);
    case CMT_3WAY: return new ClientMerge3(ui, type, resType, theirType, baseType);
    case CMT_2WAY: return new ClientMerge32(ui, type, resType, theirType, baseType);
    }
    return nullptr;
}

ClientMerge *ClientMerge::Create(ClientUser *ui, FileSysType type, FileSysType resType,
    MergeType mt)
{
    // Their file takes resType and the base takes type. For example, Create(ui, t, r, CMT_3WAY)
    // makes yours and base of t, and theirs and result of r.
    return Create(ui, type, resType, resType, type, mt);
}

FileSys *ClientMerge::NewFile(FileSysType type)
{
    return ui ? ui->File(type) : FileSys::Create(type);
}

void ClientMerge::ShowFailure(Error *e)
{
    // The failure is shown only when there is a ui, but e is cleared either way, so the next round
    // of a resolve loop does not start with the old failure.
    if (e->Test() && ui) ui->Message(e);
    e->Clear();
}

bool ClientMerge::AskChoice(const ErrorId &id, const char *suggest, char a[3], int &idle,
    bool *wasEmpty, Error *e)
{
    e->Clear();
    Error q;
    q.Set(id) << suggest;
    StrBuf question, answer;
    q.Fmt(question);
    ui->Prompt(question, answer, 0, e);
    if (e->Test()) return false;
    *wasEmpty = !answer.Length();
    // idle is passed by reference, so the caller's loop stops after MergeIdleRounds empty answers
    // in all.
    if (*wasEmpty) {
        answer.Set(suggest);
        ++idle;
    }
    // a is zeroed and at most two bytes are copied, so a[2] always ends the string. An answer
    // "atx" becomes "at", and a one-letter answer keeps its terminator.
    a[0] = a[1] = a[2] = 0;
    strncpy(a, answer.Text(), 2);
    return true;
}

int ClientMerge::Verify(const Error *message, Error *e)
{
    StrBuf question;
    message->Fmt(question);
    // Every prompt uses one round, whatever the answer. Only the first letter counts, so "yes" is
    // a yes; three other answers mean no.
    for (int idle = 0; idle < MergeIdleRounds; ++idle) {
        StrBuf answer;
        e->Clear();
        ui->Prompt(question, answer, 0, e);
        if (e->Test()) return 0;
        char c = answer.Length() ? answer.Text()[0] : 0;
        if (c == 'y' || c == 'Y') return 1;
        if (c == 'n' || c == 'N') return 0;
    }
    return 0;
}

// -- two-way merge of non-text files ------------------------------------------

ClientMerge2::ClientMerge2(ClientUser *u, FileSysType type, FileSysType theirType)
    : ClientMerge(u),
      yours(NewFile(type)),
      theirs(NewFile(theirType)),
      theirsMD5(new MD5),
      chunksYours(0),
      chunksTheirs(0),
      chunksConflict(0),
      chunksBoth(0),
      hasDigests(0)
{
    theirs->SetDeleteOnClose();
}

ClientMerge2::~ClientMerge2()
{
    delete yours;
    delete theirs;
    delete theirsMD5;
}

void ClientMerge2::CopyDigest(StrPtr *digest, Error *)
{
    // This skips copying when the caller passes baseDigest itself. Any call turns on digest mode,
    // which makes Open digest the workspace file and Write feed their MD5.
    if (digest != &baseDigest) baseDigest.Set(digest);
    hasDigests = 1;
}

void ClientMerge2::Open(StrPtr *path, Error *e, CharSetCvt *cvt, int charset)
{
    yours->Set(*path);
    if (named) yours->BeneathAs(named);
    yours->NoFollow();  // the server named it
    // Your digest is taken before their temporary exists; Close compares it with the base and
    // their digests.
    if (hasDigests) yours->Digest(&yoursDigest, e);
    if (e->Test()) return;
    theirs->MakeTempBeside(yours);
    theirs->Perms(FPM_RW);
    theirs->Open(FOM_WRITE, e);
    theirs->Translator(cvt);
    if (charset) {
        yours->SetContentCharSetPriv(charset);
        theirs->SetContentCharSetPriv(charset);
    }
}

void ClientMerge2::Write(StrPtr *data, StrPtr *, Error *e)
{
    theirs->Write(data, e);
    if (hasDigests) theirsMD5->Update(*data);
}

void ClientMerge2::Close(Error *e)
{
    theirs->Close(e);
    if (!hasDigests) return;
    theirsMD5->Final(theirsDigest);
    // All three digests equal sets no counter, so AutoResolve picks theirs. Both sides changed the
    // same way is tested before the conflict case, so it counts as "both" and not as a conflict.
    bool by = baseDigest == yoursDigest;
    bool bt = baseDigest == theirsDigest;
    bool yt = yoursDigest == theirsDigest;
    if (by && !bt)
        chunksTheirs = 1;
    else if (!by && bt)
        chunksYours = 1;
    else if (!by && yt)
        chunksBoth = 1;
    else if (!by && !bt)
        chunksConflict = 1;
}

void ClientMerge2::Select(MergeStatus stat, Error *e)
{
    // Only CMS_THEIRS moves a file. After the rename, the temporary's object is pointed at the
    // workspace path and becomes yours, and theirs is set to null.
    if (stat != CMS_THEIRS) return;
    theirs->Chmod(FPM_RW, e);
    if (e->Test()) return;
    theirs->Rename(yours, e);
    if (e->Test()) return;
    theirs->Set(*yours->Path());
    theirs->BeneathAs(yours);
    delete yours;
    yours = theirs;
    theirs = nullptr;
}

void ClientMerge2::Chmod(const char *perms, Error *e) { yours->Chmod2(FileSys::Perm(perms), e); }

void ClientMerge2::SetTheirModTime(StrPtr *modTime)
{
    // theirs is null once Select has moved it.
    if (theirs) theirs->ModTime(modTime);
}

MergeStatus ClientMerge2::AutoResolve(MergeForce force)
{
    Error msg;
    if (hasDigests) {
        msg.Set(MsgClient::MergeMsg2)
            << chunksYours << chunksTheirs << chunksBoth << chunksConflict;
        ui->Message(&msg);
        // With no conflict, yours wins only when your side alone changed; unchanged, their-only
        // and same-on-both-sides results all give theirs.
        if (chunksConflict) return CMS_SKIP;
        return chunksYours ? CMS_YOURS : CMS_THEIRS;
    }

    // A file that cannot be read is never taken as identical: the
    // comparison then counts as a difference and the reason is shown.
    Error e;
    int differ = yours->Compare(theirs, &e);
    if (e.Test()) {
        ui->Message(&e);
        differ = 1;
    }
    // Identical bytes are reported as one "both" chunk and take theirs.
    if (!differ) {
        msg.Set(MsgClient::MergeMsg2) << 0 << 0 << 1 << 0;
        ui->Message(&msg);
        return CMS_THEIRS;
    }
    // force changes only the message shown; the file is skipped either way.
    msg.Set(force == CMF_FORCE ? MsgClient::NonTextFileMerge : MsgClient::ResolveManually);
    ui->Message(&msg);
    return CMS_SKIP;
}

namespace {

const char *const help2[] = {
    "Two-way merge options:",
    "",
    "    Accept:",
    "            at              Keep only changes to their file.",
    "            ay              Keep only changes to your file.",
    "",
    "    Diff:",
    "            d               Diff their file against yours->",
    "",
    "    Edit:",
    "            et              Edit their file (read/write).",
    "            ey              Edit your file (read/write).",
    "",
    "    Misc:",
    "            s               Skip this file.",
    "            h               Print this help message.",
    "            ^C              Quit the resolve operation.",
    "",
    nullptr,
};

bool TextKind(FileSys *f) { return f && f->IsTextual(); }

}  // namespace

MergeStatus ClientMerge2::Resolve(Error *e)
{
    MergeStatus status = AutoResolve(CMF_FORCE);
    // On skip the suggestion is empty, so an empty answer matches no choice and falls through to
    // BadFlag.
    StrRef suggest(status == CMS_THEIRS ? "at" : status == CMS_YOURS ? "ay" : "");
    // The edit prompt is offered only when both files are textual.
    bool edit = TextKind(yours) && TextKind(theirs);

    for (int idle = 0; idle < MergeIdleRounds;) {
        char a[3];
        bool wasEmpty;
        if (!AskChoice(edit ? MsgClient::MergePrompt2Edit : MsgClient::MergePrompt2, suggest.Text(),
                a, idle, &wasEmpty, e))
            return CMS_QUIT;

        if (!strcmp(a, "at")) return CMS_THEIRS;
        if (!strcmp(a, "ay")) return CMS_YOURS;
        if (!strcmp(a, "s")) return CMS_SKIP;
        if (!strcmp(a, "?") || !strcmp(a, "h"))
            ui->Help(help2);
        else if (!strcmp(a, "d"))
            ui->Diff(theirs, yours, 1, nullptr, e);
        else if (!strcmp(a, "et"))
            ui->Edit(theirs, e);
        else if (!strcmp(a, "ey"))
            ui->Edit(yours, e);
        else {
            e->Set(MsgClient::BadFlag);
            // An empty answer was already counted in AskChoice, so only a non-empty unknown answer
            // adds a round here.
            if (!wasEmpty) ++idle;
        }
        ShowFailure(e);
    }
    return CMS_SKIP;
}
