// Parallel file transfer: the server splits a transfer across several
// connections and asks the client to start that many child processes of
// the command-line client, each running "transmit" with a token.

#ifndef VARNEL_P4_CLIENT_CLIENTPARALLEL_H
#define VARNEL_P4_CLIENT_CLIENTPARALLEL_H

class Client;
class Error;

// The most children started at once when net.parallel.max is unset.
enum { PARALLEL_CEILING = 16 };

void clientReceiveFiles(Client *client, Error *e);

#endif
