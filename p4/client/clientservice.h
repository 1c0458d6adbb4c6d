// The client's dispatch table: the functions the server calls in the
// client.  It is registered on the client's service after the RPC layer's
// own table, so its rows are found first.

#ifndef VARNEL_P4_CLIENT_CLIENTSERVICE_H
#define VARNEL_P4_CLIENT_CLIENTSERVICE_H

#include "p4/rpc/rpcdispatch.h"

class Client;
class Error;

extern const RpcDispatch clientDispatch[];

// The server's protocol message.
void clientProtocol(Client *client, Error *e);
// Run for a call whose handler failed or whose function is unknown: the
// error reaches the command's callback object and the command ends.
void clientFatalError(Client *client, Error *e);

#endif
