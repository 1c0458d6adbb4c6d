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
#include <pthread.h>
#include <unistd.h>

struct SignalMan {
    SignalMan *next;
    SignalFunc func;
    void *ptr;
};

Signaler signaler;

namespace {

// The signals that end the process through the clean-up run: an interrupt,
// and the terminate and hang-up signals with which an editor or a closed
// terminal ends its plugin.
const int kSignals[] = { SIGINT, SIGTERM, SIGHUP };
const int kCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The disposition of each signal that was in force before Catch()
// installed ours.
struct sigaction prior[kCount];
volatile sig_atomic_t havePrior[kCount];

extern "C" void onintr(int)
{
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

void Signaler::Catch()
{
    struct sigaction ours = {};
    ours.sa_handler = onintr;
    // One clean-up run at a time: the others wait while it starts.
    sigemptyset(&ours.sa_mask);
    for (int sig : kSignals) sigaddset(&ours.sa_mask, sig);
    ours.sa_flags = 0;

    for (int i = 0; i < kCount; ++i) {
        int sig = kSignals[i];
        struct sigaction was = {};
        if (sigaction(sig, &ours, &was) != 0) continue;

        // Our own handler found in place (Catch after Catch): keep the
        // prior disposition we recorded the first time.
        if (was.sa_handler == onintr && !(was.sa_flags & SA_SIGINFO)) continue;

        prior[i] = was;
        havePrior[i] = 1;

        // A handler of someone else's stays in force.  The default action
        // is replaced by ours.  An ignored SIGINT is too (so that Catch
        // after Block re-arms the clean-up); an ignored SIGTERM or SIGHUP
        // stays ignored (nohup, a parent that asked for it).
        bool isFunction = (was.sa_flags & SA_SIGINFO) ||
                          (was.sa_handler != SIG_DFL && was.sa_handler != SIG_IGN);
        bool keepIgnored = sig != SIGINT && !(was.sa_flags & SA_SIGINFO) &&
                           was.sa_handler == SIG_IGN;
        if (isFunction || keepIgnored) sigaction(sig, &was, nullptr);
    }
}

void Signaler::Block() { signal(SIGINT, SIG_IGN); }

void Signaler::Disable() { disable = 1; }

void Signaler::OnIntr(SignalFunc func, void *ptr)
{
    if (disable) return;
    SignalMan *man = new SignalMan;
    man->next = list;
    man->func = func;
    man->ptr = ptr;
    // The entry must be complete before the handler can reach it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    list = man;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void Signaler::DeleteOnIntr(void *ptr)
{
    if (disable) return;
    SignalMan *prev = nullptr;
    for (SignalMan *man = list; man; prev = man, man = man->next) {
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

void Signaler::Intr()
{
    if (disable) return;

    // A second signal during the clean-up gets the disposition that was
    // in force before ours (usually the default: the process ends).
    sigset_t ending;
    sigemptyset(&ending);
    for (int i = 0; i < kCount; ++i) {
        if (!havePrior[i]) continue;
        struct sigaction was = prior[i];
        sigaction(kSignals[i], &was, nullptr);
        sigaddset(&ending, kSignals[i]);
    }
    // The handler runs with these signals blocked; unblock them now that
    // the prior dispositions are back, so a second one takes effect at
    // once (a clean-up that hangs can still be interrupted).
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);

    for (SignalMan *man = list; man;) {
        SignalMan *next = man->next;
        man->func(man->ptr);
        man = next;
    }
}

InterruptsBlocked::InterruptsBlocked() : blocked(false)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    blocked = pthread_sigmask(SIG_BLOCK, &set, &saved) == 0;
}

InterruptsBlocked::~InterruptsBlocked()
{
    if (blocked) pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}
