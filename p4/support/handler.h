// Handles: objects that live across several remote calls of one exchange
// (a file being written in pieces, a merge, a progress display), kept by
// a name the server chooses.
//
// The object derives from LastChance.  When it is deleted, by the last call
// of its exchange, by another object installed under its name, at the end
// of its command or when the registry goes away, it detaches itself from
// its entry and leaves behind whether it failed, so that a later call can
// ask (AnyErrors) whether anything went wrong under that name.

#ifndef VARNEL_P4_SUPPORT_HANDLER_H
#define VARNEL_P4_SUPPORT_HANDLER_H

#include "p4/msgs/msgos.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"

class LastChance;

// One registry entry.
struct Handler {
    StrBuf name;
    int anyErrors = 0;
    LastChance *lastChance = nullptr;
};

class LastChance {
public:
    LastChance() : handler(nullptr), isError(0) {}
    virtual ~LastChance();

    void SetError() { isError = 1; }
    void SetError(Error *e);
    int IsError() const { return isError; }

    LastChance(const LastChance &) = delete;
    LastChance &operator=(const LastChance &) = delete;

private:
    friend class Handlers;
    Handler *handler;
    int isError;
};

class Handlers {
public:
    enum { maxHandlers = 10 };

    Handlers();
    ~Handlers();

    void Install(const StrPtr *name, LastChance *lastChance, Error *e);
    LastChance *Get(const StrPtr *name, Error *e = nullptr);
    Handler *Find(const StrPtr *name, Error *e = nullptr);
    int AnyErrors(const StrPtr *name);
    void SetError(const StrPtr *name, Error *e);
    // The exchange's end (its command is over, or its connection): every
    // object still installed ends as a failure and is deleted, and every
    // name is forgotten with its errors.
    void EndAll();

    Handlers(const Handlers &) = delete;
    Handlers &operator=(const Handlers &) = delete;

private:
    Handler *Entry(const StrPtr *name, Error *e);

    int numHandlers;
    Handler table[maxHandlers];
};

// The object installed under `name` as a T: null, with the reason in e,
// when there is none, it was deleted, or it is of another kind.
template <class T>
T *FindHandle(Handlers &handlers, const StrPtr *name, Error *e)
{
    LastChance *lc = handlers.Get(name, e);
    if (e->Test()) return nullptr;
    T *t = dynamic_cast<T *>(lc);
    if (!t) e->Set(MsgOs::NoSuch) << *name;  // bound to something else
    return t;
}

#endif
