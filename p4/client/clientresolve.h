// The services through which the server drives a resolve: the content
// merge (open, write, close of a merge object under a handle name) and
// the resolve of an action in one call.

#ifndef VARNEL_P4_CLIENT_CLIENTRESOLVE_H
#define VARNEL_P4_CLIENT_CLIENTRESOLVE_H

class Client;
class Error;

void clientOpenMerge(Client *client, Error *e);
void clientWriteMerge(Client *client, Error *e);
void clientCloseMerge(Client *client, Error *e);
void clientActionResolve(Client *client, Error *e);

#endif
