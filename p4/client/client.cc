#include "p4/client/client.h"

#include "p4/client/clientservice.h"
#include "p4/msgs/p4tag.h"

// The base is built on `service` before the member exists; it only keeps
// the pointer until a connection is made.
Client::Client()
    : Rpc(&service),
      translated(this),
      transfname(this),
      protocolXfiles(-1),
      protocolNocase(0),
      protocolSecurity(0),
      protocolUnicode(0),
      tags{nullptr, nullptr, nullptr, nullptr},
      lowerTag(0),
      upperTag(0),
      errors(0),
      fatals(0)
{
    service.Dispatcher(clientDispatch);
    service.SetProtocol(P4Tag::v_cmpfile);
    service.SetProtocol(P4Tag::v_client, P4Tag::l_client);
}

// The connection must close while `service` still exists.
Client::~Client() { Disconnect(); }

void Client::VSetVar(const StrPtr &var, const StrPtr &val)
{
    if (translated != this)
        translated->RemoveVar(var);
    Rpc::VSetVar(var, val);
}
