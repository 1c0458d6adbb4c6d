// HostEnv: facts about the machine and the user, for when nothing more
// specific is configured.  Every operation answers into the caller's
// StrBuf and returns 1 for an answer, 0 for none.  Settings are read
// through the given Enviro, or through a short-lived one when it is null.

#ifndef VARNEL_P4_SYS_HOSTENV_H
#define VARNEL_P4_SYS_HOSTENV_H

#include "p4/support/strbuf.h"

class Enviro;

class HostEnv {
public:
    // The system host name, always a terminated text; 0 when the system
    // cannot say (then `out` must not be used).
    int GetHost(StrBuf &out);
    // The working directory: PWD when it names the same directory as ".",
    // otherwise the process's current directory in full.  0 (and an empty
    // `out`) when it cannot be determined.
    int GetCwd(StrBuf &out, Enviro *e = nullptr);
    // The process's current directory, without looking at PWD.
    void GetCwdbyCS(StrBuf &out, int charset);
    // USER, else the login name of the real user id; 0 without either.
    int GetUser(StrBuf &out, Enviro *e = nullptr);
    // The real user id's passwd uid; 0 when there is no passwd entry.
    int GetUid(int &uid);
    // P4TICKETS / P4TRUST / P4ALIASES, else $HOME/.p4tickets and so on.
    int GetTicketFile(StrBuf &out, Enviro *e = nullptr);
    int GetTrustFile(StrBuf &out, Enviro *e = nullptr);
    int GetAliasesFile(StrBuf &out, Enviro *e = nullptr);

    int GetHomeName(const StrRef &name, StrBuf &out, Enviro *e, const char *variable);
};

#endif
