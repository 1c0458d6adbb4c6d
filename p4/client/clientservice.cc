#include "p4/client/clientservice.h"

#include "p4/client/client.h"
#include "p4/client/clientuser.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"

void clientProtocol(Client *client, Error *e)
{
    StrPtr *s;
    if ((s = client->GetVar(P4Tag::v_xfiles)))
        client->protocolXfiles = s->Atoi();
    if ((s = client->GetVar(P4Tag::v_server2)) || (s = client->GetVar(P4Tag::v_server)))
        client->protocolServer = s->Atoi();
    if ((s = client->GetVar(P4Tag::v_security)))
        client->protocolSecurity = s->Atoi();
    client->protocolNocase = client->GetVar(P4Tag::v_nocase) ? 1 : 0;
    client->protocolUnicode = client->GetVar(P4Tag::v_unicode) ? 1 : 0;
}

void clientFatalError(Client *client, Error *e)
{
    e->Set(MsgClient::Fatal);
    client->SetError();
    client->SetFatal();
    if (ClientUser *ui = client->GetUi())
        ui->HandleError(e);
    client->ClearSecretKey();
    client->ClearPBuf();
    client->endDispatch = 1;
}

const RpcDispatch clientDispatch[] = {
    {P4Tag::p_protocol, RpcHandler<Client, clientProtocol>},
    {P4Tag::p_errorHandler, RpcHandler<Client, clientFatalError>},
    {nullptr, nullptr},
};
