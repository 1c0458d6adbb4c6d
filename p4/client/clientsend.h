// The services that move content from the client to the server while a
// command runs: the upload of a workspace file ("client-SendFile"), the
// data a command asks the application for ("client-InputData") and the
// editing of such data in a temporary file ("client-EditData"); and the
// zero-sync trigger that a sync without content starts.

#ifndef VARNEL_P4_CLIENT_CLIENTSEND_H
#define VARNEL_P4_CLIENT_CLIENTSEND_H

class Client;
class Error;

void clientSendFile(Client *client, Error *e);
void clientEditData(Client *client, Error *e);
void clientInputData(Client *client, Error *e);

// Runs the P4ZEROSYNC setting's command for a zero-sync notice: the
// setting is split into words and "%name%" in each word becomes the
// received variable's value, so every value is one argument, whatever it
// holds.  No shell, no input, output discarded, exit status not looked at.
void clientSyncTrigger(Client *client, Error *e);

#endif
