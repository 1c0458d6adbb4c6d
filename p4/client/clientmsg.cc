#include "p4/client/clientmsg.h"

#include <climits>

#include "p4/client/client.h"
#include "p4/client/clientprogress.h"
#include "p4/client/clientsend.h"
#include "p4/client/clientservice.h"
#include "p4/client/clientuser.h"
#include "p4/i18n/transdict.h"
#include "p4/msgs/msgrpc.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"

namespace {

// A reading error of a service: a fatal one ends the command (it stays in
// e), any other is reported and ends only the service.  True when the
// service must stop.
bool ReadFailed(Client *client, Error *e)
{
    if (!e->Test()) return false;
    if (e->GetSeverity() < E_FATAL) client->OutputError(e);
    return true;
}

// The length of a received value as the callbacks take it; a value too
// long for an int is an error of the call.
bool LengthOf(const StrPtr *data, int *len, Error *e)
{
    if (data->Length() > static_cast<p4size_t>(INT_MAX)) {
        e->Set(MsgRpc::TooBig);
        return false;
    }
    *len = static_cast<int>(data->Length());
    return true;
}

}  // namespace

void clientMessage(Client *client, Error *)
{
    client->NewHandler();
    // Characters the output charset cannot show arrive as "?": a message
    // never fails for its text.  The error reads its arguments from the
    // dictionary, so that lives until the message has been handed on.
    TransDictQues *ques = nullptr;
    if (client->translated != client)
        ques = new TransDictQues(client, static_cast<TransDict *>(client->translated)->FromCvt());
    Error msg;
    msg.UnMarshall1(ques ? static_cast<StrDict &>(*ques) : *client);
    if (msg.GetSeverity() > E_WARN) client->SetError();
    if (ClientUser *ui = client->GetUi()) ui->Message(&msg);
    // A zero-sync notice (subsystem 6, unique code 226) with
    // "zerosync" starts the user's zero-sync trigger.
    const ErrorId *first = msg.GetErrorCount() ? msg.GetId(0) : nullptr;
    if (first && first->Subsystem() == ES_DM && first->SubCode() == 226 &&
        client->GetVar("zerosync")) {
        Error te;
        clientSyncTrigger(client, &te);
        if (te.GetSeverity() > E_INFO)
            if (ClientUser *ui = client->GetUi()) ui->Message(&te);
    }
    msg.Clear();
    delete ques;
}

void clientHandleError(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *data = client->translated->GetVar(P4Tag::v_data, e);
    if (ReadFailed(client, e)) return;
    Error err;
    err.UnMarshall0(*data);
    if (err.GetSeverity() > E_WARN) client->SetError();
    if (ClientUser *ui = client->GetUi()) ui->HandleError(&err);
    client->ClearPBuf();
}

void clientErrorPause(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *data = client->translated->GetVar(P4Tag::v_data, e);
    if (e->Test()) return;
    // The server pauses after an error: the command has failed.
    client->SetError();
    StrBuf text(*data);
    if (ClientUser *ui = client->GetUi()) ui->ErrorPause(text.Text(), e);
}

void clientOutputError(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *data = client->translated->GetVar(P4Tag::v_data, e);
    if (!client->GetVar("warning")) client->SetError();
    if (ReadFailed(client, e)) return;
    StrBuf text(*data);
    if (ClientUser *ui = client->GetUi()) ui->OutputError(text.Text());
}

void clientOutputInfo(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *data = client->translated->GetVar(P4Tag::v_data, e);
    StrPtr *level = client->GetVar(P4Tag::v_level);
    if (ReadFailed(client, e)) return;
    char lv = level && level->Length() ? level->Text()[0] : '0';
    StrBuf text(*data);
    if (ClientUser *ui = client->GetUi()) ui->OutputInfo(lv, text.Text());
}

namespace {

// Hands the bytes of data to the callback object's text or binary output.
void Deliver(Client *client, StrPtr *data, int (ClientUser::*output)(char *, int), Error *e)
{
    int len;
    if (!LengthOf(data, &len, e)) return;
    StrBuf bytes(*data);
    if (ClientUser *ui = client->GetUi()) (ui->*output)(bytes.Text(), len);
}

}  // namespace

void clientOutputText(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *trans = client->GetVar(P4Tag::v_trans);
    StrDict *from = trans && *trans == "no" ? static_cast<StrDict *>(client) : client->translated;
    StrPtr *data = from->GetVar(P4Tag::v_data, e);
    if (!ReadFailed(client, e)) Deliver(client, data, &ClientUser::OutputText, e);
}

void clientOutputBinary(Client *client, Error *e)
{
    StrPtr *data = client->GetVar(P4Tag::v_data, e);
    if (!e->Test()) Deliver(client, data, &ClientUser::OutputBinary, e);
}

void clientFstatInfo(Client *client, Error *)
{
    client->NewHandler();
    if (ClientUser *ui = client->GetUi()) ui->OutputStat(client->translated);
}

void clientProgress(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *handle = client->GetVar(P4Tag::v_handle, e);
    if (e->Test()) return;

    ClientProgress *progress = nullptr;
    ProgressHandle *bound = dynamic_cast<ProgressHandle *>(client->handles.Get(handle));
    if (bound)
        progress = bound->progress;
    else if (StrPtr *type = client->GetVar("type")) {
        if (ClientUser *ui = client->GetUi()) progress = ui->CreateProgress(type->Atoi());
    }
    if (!progress) return;

    if (StrPtr *desc = client->GetVar(P4Tag::v_desc)) {
        StrPtr *units = client->GetVar("units");
        progress->Description(desc, units ? units->Atoi() : 0);
    }
    if (StrPtr *total = client->GetVar("total"))
        progress->Total(static_cast<long>(total->Atoi64()));
    if (StrPtr *update = client->GetVar("update"))
        progress->Update(static_cast<long>(update->Atoi64()));
    if (StrPtr *done = client->GetVar("done")) {
        progress->Done(done->Atoi() == 0 ? CPP_DONE : CPP_FAILDONE);
        if (bound)
            delete bound;
        else
            delete progress;
        return;
    }
    if (!bound) {
        ProgressHandle *h = new ProgressHandle(progress);
        client->handles.Install(handle, h, e);
        if (e->Test()) delete h;  // the handle table is full: the command ends
    }
}
