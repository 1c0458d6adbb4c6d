// The message and output services: everything a command produces for the
// user reaches the command's callback object through these.  None of them
// replies to the server.

#ifndef VARNEL_P4_CLIENT_CLIENTMSG_H
#define VARNEL_P4_CLIENT_CLIENTMSG_H

class Client;
class Error;

void clientMessage(Client *client, Error *e);
void clientHandleError(Client *client, Error *e);
void clientErrorPause(Client *client, Error *e);
void clientOutputError(Client *client, Error *e);
void clientOutputInfo(Client *client, Error *e);
void clientOutputText(Client *client, Error *e);
void clientOutputBinary(Client *client, Error *e);
void clientFstatInfo(Client *client, Error *e);
void clientProgress(Client *client, Error *e);

#endif
