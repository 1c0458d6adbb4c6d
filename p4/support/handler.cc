// Handles: objects kept between remote calls under a server-chosen name.

#include "p4/support/handler.h"

#include "p4/msgs/msgos.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"

static bool HandleDebug() { return p4debug.GetLevel(DT_HANDLE) > 0; }

LastChance::~LastChance()
{
    // Only the object an entry points at may update it: an entry may have
    // been handed to another object since.
    if (handler && handler->lastChance == this) {
        if (HandleDebug()) p4debug.printf("finish handle %s\n", handler->name.Text());
        handler->anyErrors |= isError;
        handler->lastChance = nullptr;
    }
}

void LastChance::SetError(Error *e)
{
    if (e && e->Test()) isError = 1;
}

Handlers::Handlers() : numHandlers(0) {}

Handlers::~Handlers()
{
    // Deleting an object detaches it from its entry.
    for (int i = 0; i < numHandlers; i++)
        if (table[i].lastChance) delete table[i].lastChance;
}

// The entry for `name`: the entry that already has the name, else the first
// free one (no object, no remembered errors), else a new one.  The name is
// searched over all entries first, so that a free entry earlier in the
// table cannot hide a failure remembered under the same name.  An entry
// taken for a new name starts without errors: old errors belong to the
// old name.
Handler *Handlers::Entry(const StrPtr *name, Error *e)
{
    for (int i = 0; i < numHandlers; i++)
        if (!strcmp(table[i].name.Text(), name->Text())) return &table[i];

    Handler *h = nullptr;
    for (int i = 0; i < numHandlers && !h; i++)
        if (!table[i].lastChance && !table[i].anyErrors) h = &table[i];

    if (!h) {
        if (numHandlers == maxHandlers) {
            if (e) e->Set(MsgOs::TooMany) << *name;
            return nullptr;
        }
        h = &table[numHandlers++];
        h->lastChance = nullptr;
    }

    h->name.Set(*name);
    h->anyErrors = 0;
    return h;
}

void Handlers::Install(const StrPtr *name, LastChance *lastChance, Error *e)
{
    if (HandleDebug()) p4debug.printf("set handle %s\n", name->Text());

    if (!lastChance) return;

    Handler *h = Entry(name, e);
    if (!h) return;

    // The object installed before never finished its exchange: it ends as
    // a failure (a file's temporary goes with it) and leaves that failure
    // on the name.
    if (h->lastChance && h->lastChance != lastChance) {
        LastChance *old = h->lastChance;
        old->isError = 1;
        delete old;  // detaches itself
    }

    // An object moved from another entry leaves that entry.
    if (lastChance->handler && lastChance->handler != h &&
        lastChance->handler->lastChance == lastChance)
        lastChance->handler->lastChance = nullptr;

    h->lastChance = lastChance;
    lastChance->handler = h;
}

void Handlers::EndAll()
{
    for (int i = 0; i < numHandlers; i++) {
        if (LastChance *lc = table[i].lastChance) {
            lc->isError = 1;
            delete lc;  // detaches itself
        }
        table[i].name.Clear();
        table[i].anyErrors = 0;
    }
    numHandlers = 0;
}

Handler *Handlers::Find(const StrPtr *name, Error *e)
{
    for (int i = 0; i < numHandlers; i++)
        if (!strcmp(table[i].name.Text(), name->Text())) return &table[i];

    if (e) e->Set(MsgOs::NoSuch) << *name;
    return nullptr;
}

LastChance *Handlers::Get(const StrPtr *name, Error *e)
{
    if (HandleDebug()) p4debug.printf("get handle %s\n", name->Text());

    Handler *h = Find(name, e);
    if (!h) return nullptr;

    if (h->lastChance) return h->lastChance;

    if (e) e->Set(MsgOs::Deleted) << *name;
    h->anyErrors++;
    return nullptr;
}

int Handlers::AnyErrors(const StrPtr *name)
{
    Handler *h = Find(name, nullptr);
    if (!h) return 0;

    int errors = h->anyErrors;
    h->anyErrors = 0;

    if (HandleDebug()) p4debug.printf("anyError handle %s = %d\n", name->Text(), errors);
    return errors;
}

void Handlers::SetError(const StrPtr *name, Error *e)
{
    Handler *h = Entry(name, e);
    if (!h) return;
    h->anyErrors = 1;
}
