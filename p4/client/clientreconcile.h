// The client half of reconcile: checks of files the server knows, the
// list of them kept between calls, and the search for a file of a given
// content among candidates.  Every path goes through ClientSvc's
// confinement.

#ifndef VARNEL_P4_CLIENT_CLIENTRECONCILE_H
#define VARNEL_P4_CLIENT_CLIENTRECONCILE_H

#include "p4/support/handler.h"

class Client;
class Error;
class StrArray;

// The known files found on disk, kept under the handle "skipAdd".
class ReconcileHandle : public LastChance {
public:
    ReconcileHandle();
    ~ReconcileHandle() override;
    StrArray *pathArray;
    int delCount;
};

void clientReconcileEdit(Client *client, Error *e);
void clientReconcileFlush(Client *client, Error *e);
void clientExactMatch(Client *client, Error *e);

#endif
