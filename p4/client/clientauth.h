// The client's side of logging in, logging out, changing a password and
// single sign-on.  A password or ticket leaves the client only as an MD5
// digest or scrambled, never in clear to a prompt that does not ask for a
// secret.

#ifndef VARNEL_P4_CLIENT_CLIENTAUTH_H
#define VARNEL_P4_CLIENT_CLIENTAUTH_H

class Client;
class Error;
class StrPtr;

void clientPrompt(Client *client, Error *e);
void clientCrypto(Client *client, Error *e);
void clientSetPassword(Client *client, Error *e);
void clientSingleSignon(Client *client, Error *e);

// True when a prompt asks for a secret: it turns echo off or its text
// mentions a password ("pass" in any case).  Only such a prompt may be
// answered with a stored password; the library's own answers keep to it,
// and a callback object that answers prompts should too.
bool PromptWantsSecret(const StrPtr &text, int noEcho);

#endif
