// The "trust" command, which the client carries out itself: shows whether
// the server's TLS key is known, adds it after asking, replaces a changed
// key when forced, installs a given fingerprint, removes an entry, and
// lists entries of the trust file.

#ifndef VARNEL_P4_CLIENT_CLIENTTRUST_H
#define VARNEL_P4_CLIENT_CLIENTTRUST_H

class Client;
class Error;
class StrPtr;

// Runs with the command's arguments as the received variables.
void clientTrust(Client *client, Error *e);
void InstallTrust(Client *client, StrPtr *peer, StrPtr &user, StrPtr &key, Error *e);
void DeleteTrust(Client *client, StrPtr *peer, StrPtr &user, Error *e);
void ReportPeerKey(Client *client, StrPtr *name, StrPtr *key);
void clientTrustHelp(Error *e);

#endif
