// Upload and data services.  See clientsend.h.

#include "p4/client/clientsend.h"

#include <string>

#include "p4/client/client.h"
#include "p4/client/clientprogress.h"
#include "p4/client/clientservice.h"
#include "p4/client/clientuser.h"
#include "p4/msgs/msgos.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/support/md5.h"
#include "p4/support/strops.h"
#include "p4/sys/filesys.h"
#include "p4/sys/runcmd.h"

namespace {

// The permission change is best effort: its error stays in a local Error and never reaches the
// caller.
void SetPerms(FileSys *f, const StrPtr *perms)
{
    Error ignored;
    f->Chmod2(FileSys::Perm(perms->Text()), &ignored);
}

}  // namespace

void clientSendFile(Client *client, Error *e)
{
    client->NewHandler();
    client->transfname->GetVar(P4Tag::v_path, e);
    StrPtr *perms = client->GetVar(P4Tag::v_perms);
    StrPtr *handle = client->GetVar(P4Tag::v_handle);
    // Open, write, confirm and decline are required, so a missing one sets e; the other variables
    // are optional and come back null.
    StrPtr *open = client->GetVar(P4Tag::v_open, e);
    StrPtr *write = client->GetVar(P4Tag::v_write, e);
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    StrPtr *decline = client->GetVar(P4Tag::v_decline, e);
    StrPtr *serverDigest = client->GetVar("serverDigest");
    StrPtr *pendingDigest = client->GetVar("pendingDigest");
    StrPtr *revertUnchanged = client->GetVar(P4Tag::v_revertUnchanged);
    StrPtr *reopen = client->GetVar(P4Tag::v_reopen);
    StrPtr *skipDigestCheck = client->GetVar("skipDigestCheck");
    // A non-fatal error is shown to the user; a fatal one is left in e for the caller.
    if (e->Test()) {
        if (!e->IsFatal()) client->OutputError(e);
        return;
    }

    FileSys *f = ClientSvc::File(client, e);
    if (e->Test()) return;
    // Without a file object the server still gets the "open" it waits for, then "decline", so it
    // expects no content.
    if (!f) {
        client->Confirm(open);
        client->Confirm(decline);
        return;
    }

    // A digest given by the server is reported back as unchanged without the file being read or
    // digested.
    if (skipDigestCheck) {
        client->SetVar(P4Tag::v_status, "same");
        client->SetVar(P4Tag::v_digest, skipDigestCheck);
        client->Confirm(confirm);
        if (perms) SetPerms(f, perms);
        delete f;
        return;
    }

    int modTime = f->StatModTime();
    // Above level 16 the digest and time follow the content; above 18 the count of bytes actually
    // sent is added as well.
    bool sendDigest = client->protocolServer > 16;
    bool sendFileSize = client->protocolServer > 18;

    // A special file is never opened (a FIFO would wait for a writer).
    int st = f->Stat();
    // An existing device, FIFO or socket that is not a symlink sets e, so the file is neither
    // digested nor opened; the "open" is still confirmed and the reply is then "decline".
    if ((st & FSS_SPECIAL) && (st & FSS_EXISTS) && !f->IsSymlink())
        e->Set(MsgOs::Sys) << "open" << *f->Path() << "not a regular file of ours; left alone";

    if (!e->Test() && (serverDigest || pendingDigest)) {
        StrBuf digest;
        f->Translator(ClientSvc::XCharset(client, FromClient));
        f->Digest(&digest, e);
        // A match with either digest is reported as "same" and no content is sent; permissions are
        // set only when the server asked for unchanged files to be reverted.
        if (!e->Test() && ((serverDigest && digest == *serverDigest) ||
                              (pendingDigest && digest == *pendingDigest))) {
            client->SetVar(P4Tag::v_status, "same");
            client->SetVar(P4Tag::v_digest, digest);
            client->Confirm(confirm);
            if (perms && revertUnchanged) SetPerms(f, perms);
            delete f;
            return;
        }
        // A failed check ends the upload: no content is sent after it,
        // only the "open" the server waits for and then "decline".
    }

    // Servers at level 16 or below get the modification time before the content.
    if (!sendDigest && modTime) client->SetVar(P4Tag::v_time, modTime);

    if (!e->Test()) {
        f->Open(FOM_READ, e);
        // This size is the file object's size at open; for newer servers the size sent at the end
        // is the count of bytes actually read.
        if (!e->Test()) client->SetVar(P4Tag::v_fileSize, StrNum(f->GetSize()));
    }
    client->Confirm(open);

    MD5 md5;
    long long sent = 0;
    if (!e->Test()) {
        f->Translator(ClientSvc::XCharset(client, FromClient));
        ClientUser *ui = client->GetUi();
        ClientProgress *indicator = ui ? ui->CreateProgress(1) : nullptr;
        ClientProgressReport *report = nullptr;
        long long size = f->GetSize();
        if (indicator) {
            report = new ClientProgressReport(indicator);
            report->Description(*client->transfname->GetVar(P4Tag::v_path));
            report->Units(3);
            // Progress counts in kilobytes, so a 5000-byte file has a total of 4.
            report->Total(static_cast<long>(size / 1024));
        }

        int chunk = FileSys::BufferSize();
        // Reading stops on a receive error, and on a send error too unless the connection is
        // duplex.
        while (!client->re.Test() && (!client->se.Test() || client->duplexFrecv)) {
            // Read straight into the outgoing variable: one chunk in
            // memory, whatever the file's size.
            StrBuf *data = client->MakeVar(P4Tag::v_data);
            // The chunk is appended to the variable's buffer, and the unread part is cut off
            // afterwards; with chunk 4096 and n 1000 the length drops by 3096.
            char *at = data->Alloc(static_cast<p4size_t>(chunk));
            int n = f->Read(at, chunk, e);
            if (e->Test() || n < 0) {
                if (report) report->Increment(0, PROG_FAILDONE);
                // Clearing the pending variables drops the half-built data variable, so nothing is
                // sent for it.
                client->Clear();  // the partial chunk goes nowhere
                break;
            }
            data->SetLength(data->Length() - static_cast<p4size_t>(chunk - n));
            if (report) {
                if (n == 0)
                    report->Position(static_cast<long>(size / 1024), PROG_DONE);
                else
                    report->Position(static_cast<long>((sent + n) / 1024), PROG_NORMAL);
            }
            if (n == 0) {
                client->Clear();
                break;
            }
            // The digest covers the bytes as read through the translator, which are the bytes the
            // server receives.
            if (sendDigest) md5.Update(at, static_cast<size_t>(n));
            sent += n;
            if (handle) client->SetVar(P4Tag::v_handle, *handle);
            client->Invoke(write->Text());
        }
        delete report;
        delete indicator;
        f->Close(e);
        // Permissions are set only after a successful close and only when the file is not being
        // reopened.
        if (!e->Test() && perms && !reopen) SetPerms(f, perms);
    }
    delete f;

    if (sendDigest) {
        if (sendFileSize) client->SetVar(P4Tag::v_fileSize, StrNum(sent));
        StrBuf digest;
        md5.Final(digest);
        client->SetVar(P4Tag::v_digest, digest);
        if (modTime) client->SetVar(P4Tag::v_time, modTime);
    }

    // Any error, including the special-file one, turns the final reply into "decline" and is then
    // reported.
    client->Confirm(e->Test() ? decline : confirm);
    if (e->Test()) client->OutputError(e);
}

void clientEditData(Client *client, Error *e)
{
    StrPtr *data = client->GetVar(P4Tag::v_data, e);
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm);
    StrPtr *decline = client->GetVar(P4Tag::v_decline);
    StrPtr *compare = client->GetVar(P4Tag::v_compare);
    if (e->Test()) return;

    ClientUser *ui = client->GetUi();
    // The temporary file is marked for deletion on close and made writable by the owner only when
    // a confirm reply is expected.
    FileSys *f = ui ? ui->File(FST_UNICODE) : FileSys::Create(FST_UNICODE);
    f->SetContentCharSetPriv(client->content_charset);
    f->SetDeleteOnClose();
    f->MakeGlobalTemp();
    if (confirm) f->Perms(FPM_RWO);
    // The data is written through one translator and read back through the other.
    f->Translator(client->fromTransDialog);

    StrBuf text;
    f->WriteFile(data, e);
    if (!e->Test() && ui) ui->Edit(f, e);
    f->Translator(client->toTransDialog);
    if (!e->Test()) f->ReadFile(&text, e);
    delete f;

    // With no reply name nothing is sent; after an error the text sent is whatever was read, which
    // may be empty, and "compare" reports whether it equals the original.
    StrPtr *reply = e->Test() ? decline : confirm;
    if (reply) {
        if (compare) client->SetVar(P4Tag::v_compare, text == *data ? "same" : "diff");
        client->SetVar(P4Tag::v_data, text);
        client->Confirm(reply);
    }
    if (e->Test()) client->OutputError(e);
}

void clientInputData(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    if (e->Test()) return;
    StrBuf data;
    // Without a UI the data stays empty and is still confirmed.
    if (ClientUser *ui = client->GetUi()) ui->InputData(&data, e);
    client->translated->SetVar(P4Tag::v_data, data);
    client->Confirm(confirm);
}

void clientSyncTrigger(Client *client, Error *e)
{
    // "zerosync" is required only as a marker; its value is not used here.
    client->GetVar("zerosync", e);
    if (e->Test()) {
        if (!e->IsFatal()) client->OutputError(e);
        return;
    }
    const StrPtr &setting = client->GetSyncTrigger();
    // An empty setting or "unset" disables the trigger.
    if (setting == "unset" || !setting.Length()) return;

    // Split the user's own command text into words first, then expand the
    // variables inside each word: a value never adds or splits arguments.
    RunArgv argv;
    const char *p = setting.Text();
    const char *end = p + setting.Length();
    // For the setting "cmd %path% -x" with path "a b", the arguments are "cmd", "a b" and "-x".
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        const char *w = p;
        while (p < end && *p != ' ' && *p != '\t') ++p;
        // Trailing blanks leave an empty word, which is skipped.
        if (p == w) continue;
        StrBuf word, expanded;
        word.Set(w, static_cast<p4size_t>(p - w));
        StrOps::Expand(expanded, word, *client);
        argv.AddArg(expanded);
    }

    RunCommandIo cmd;
    StrBuf out;
    // The command gets empty input, its output is collected in out and not used, and only a
    // failure to run it reaches e.
    cmd.Run(argv, StrRef(""), out, e);
}
