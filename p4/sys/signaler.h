// The process-wide interrupt handler and its list of clean-ups.
//
// Objects that would leave debris behind when the process is interrupted
// (files marked for removal, a terminal with echo switched off) register a
// clean-up with the global `signaler`.  On SIGINT, SIGTERM or SIGHUP the
// clean-ups run newest first, inside the signal handler, and the process
// ends with status 255.
//
// Because they run inside a signal handler, clean-ups must restrict
// themselves to async-signal-safe calls (close, unlink, write, tcsetattr,
// ...): no malloc/free, no stdio, no locks.  Work that needs more than that
// does not belong in a clean-up.

#ifndef VARNEL_P4_SYS_SIGNALER_H
#define VARNEL_P4_SYS_SIGNALER_H

#include <signal.h>

typedef void (*SignalFunc)(void *ptr);

struct SignalMan;

class Signaler {
public:
    // Constant-initialised, so registrations made by other static
    // initialisers are never lost; the handler itself is installed by a
    // static initialiser in signaler.cc.
    constexpr Signaler() : list(nullptr), disable(0) {}
    ~Signaler() {}

    Signaler(const Signaler &) = delete;
    Signaler &operator=(const Signaler &) = delete;

    // Installs the handler for SIGINT, SIGTERM and SIGHUP, keeping a
    // foreign handler that is already in place (and an ignored SIGTERM or
    // SIGHUP).
    void Catch();
    // SIGINT is ignored until the next Catch().
    void Block();
    // Switches registration and the clean-up run off for good.
    void Disable();
    int IsDisabled() const { return disable; }

    // Registers func(ptr) at the head of the list (no-op when disabled).
    void OnIntr(SignalFunc func, void *ptr);
    // Removes the newest registration with this pointer (no-op when
    // disabled or not registered).
    void DeleteOnIntr(void *ptr);

    // The clean-up run: restores the handlers found by Catch() and calls
    // every registered clean-up, newest first.  Async-signal-safe.
    void Intr();

private:
    SignalMan *volatile list;
    volatile int disable;
};

extern Signaler signaler;

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread while it lives,
// then puts the thread's mask back.  The clean-ups must interrupt the main
// flow, never run on a thread beside it while the main flow changes their
// list, so every thread the library starts is started inside one of these:
// it inherits the blocked signals at its birth and keeps them for its
// whole life, and the kernel delivers them to the main thread.
//
//     { InterruptsBlocked held; worker = std::thread(...); }
class InterruptsBlocked {
public:
    InterruptsBlocked();
    ~InterruptsBlocked();

    InterruptsBlocked(const InterruptsBlocked &) = delete;
    InterruptsBlocked &operator=(const InterruptsBlocked &) = delete;

private:
    sigset_t saved;
    bool blocked;
};

#endif
