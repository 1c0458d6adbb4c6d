// The hand-over points of the reconcile match variants.  The reconcile
// services replace these; until then the match rows are not in the
// dispatch table, so nothing reaches them.

#include "p4/client/clientfile.h"

void clientOpenMatch(Client *, ClientFile *, Error *) {}

void clientCloseMatch(Client *, ClientFile *f, Error *) { delete f; }
