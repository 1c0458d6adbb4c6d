// Where the connection's settings, host facts and tickets come from.
//
// Settings are read from the process environment (an empty value counts
// as unset); the settings store joins here when it is built, and so does
// the shared tickets-file code.  The tickets file is one line per entry,
// "port=user:value", rewritten whole under a lock file beside it.

#ifndef VARNEL_P4_CLIENT_CLIENTSETTINGS_H
#define VARNEL_P4_CLIENT_CLIENTSETTINGS_H

#include "p4/support/strbuf.h"

class Enviro;
class Error;

class ClientSettings {
public:
    // The setting, or null when unset or empty.
    static const char *Get(Enviro *env, const char *name);
    // Writes a setting to the enviro file.  There is no enviro file yet:
    // always "no enviro file" (the caller still keeps the value).
    static void Set(Enviro *env, const char *name, const char *value, Error *e);

    static int GetHost(StrBuf &out);
    static void GetCwd(StrBuf &out, Enviro *env);
    static int GetUser(StrBuf &out, Enviro *env);
    static void GetTicketFile(StrBuf &out, Enviro *env);
    static void GetTrustFile(StrBuf &out, Enviro *env);
    // P4ENVIRO, else HOME + "/.p4enviro"; empty when neither is set.
    static void GetEnviroFile(StrBuf &out, Enviro *env);

    // The value stored for port and user; false when there is none.
    static bool GetTicket(const StrPtr &file, const StrPtr &port, const StrPtr &user,
                          StrBuf &value);
    // Adds, replaces or (remove) deletes the entry for port and user.
    static void UpdateTicket(const StrPtr &file, const StrPtr &port, const StrPtr &user,
                             const StrPtr &value, int remove, Error *e);
};

#endif
