// The process-wide interrupt handler.
//
// The clean-up list is only changed by the main flow, and every change is
// ordered so that the list is whole at each instruction: a new entry is
// complete before the head points at it, and an entry is unlinked before
// it is freed.  The handler, which may interrupt the main flow anywhere,
// therefore always walks a consistent list, and it never returns (it ends
// the process), so the main flow never sees a list the handler was
// walking.

#include "p4/sys/signaler.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

struct SignalMan {
    SignalMan* next;
    SignalFunc func;
    void* ptr;
};

Signaler signaler;

namespace {

// The SIGINT disposition that was in force before Catch() installed ours.
struct sigaction priorIntr;
volatile sig_atomic_t havePrior = 0;

extern "C" void onintr(int) {
    signaler.Intr();
    // _exit rather than exit: exit runs atexit handlers and flushes stdio,
    // neither of which is safe inside a signal handler.
    _exit(255);
}

// Installs the handler before main runs.
struct InstallAtStart {
    InstallAtStart() { signaler.Catch(); }
} installAtStart;

}  // namespace

void Signaler::Catch() {
    struct sigaction ours = {};
    ours.sa_handler = onintr;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = 0;

    struct sigaction prior = {};
    if (sigaction(SIGINT, &ours, &prior) != 0) return;

    // Our own handler found in place (Catch after Catch): keep the prior
    // disposition we recorded the first time.
    if (prior.sa_handler == onintr && !(prior.sa_flags & SA_SIGINFO)) return;

    priorIntr = prior;
    havePrior = 1;

    // A handler of someone else's stays in force.  The default action and
    // the ignore setting are replaced by ours (ignore: so that Catch after
    // Block re-arms the clean-up).
    bool isFunction = (prior.sa_flags & SA_SIGINFO) ||
                      (prior.sa_handler != SIG_DFL && prior.sa_handler != SIG_IGN);
    if (isFunction) sigaction(SIGINT, &prior, nullptr);
}

void Signaler::Block() { signal(SIGINT, SIG_IGN); }

void Signaler::Disable() { disable = 1; }

void Signaler::OnIntr(SignalFunc func, void* ptr) {
    if (disable) return;
    SignalMan* man = new SignalMan;
    man->next = list;
    man->func = func;
    man->ptr = ptr;
    // The entry must be complete before the handler can reach it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    list = man;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void Signaler::DeleteOnIntr(void* ptr) {
    if (disable) return;
    SignalMan* prev = nullptr;
    for (SignalMan* man = list; man; prev = man, man = man->next) {
        if (man->ptr != ptr) continue;
        if (prev)
            prev->next = man->next;
        else
            list = man->next;
        // Unlinked before it is freed.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        delete man;
        return;
    }
}

void Signaler::Intr() {
    if (disable) return;

    // A second interrupt during the clean-up gets the disposition that was
    // in force before ours (usually the default: the process ends).
    if (havePrior) {
        struct sigaction prior = priorIntr;
        sigaction(SIGINT, &prior, nullptr);
        // The handler runs with SIGINT blocked; unblock it now that the
        // prior disposition is back, so a second interrupt takes effect at
        // once (a clean-up that hangs can still be interrupted).
        sigset_t intr;
        sigemptyset(&intr);
        sigaddset(&intr, SIGINT);
        sigprocmask(SIG_UNBLOCK, &intr, nullptr);
    }

    for (SignalMan* man = list; man;) {
        SignalMan* next = man->next;
        man->func(man->ptr);
        man = next;
    }
}
