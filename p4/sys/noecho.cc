// Terminal echo switched off on standard input while a password is typed.

#include "p4/sys/noecho.h"

#include <termios.h>
#include <unistd.h>

#include "p4/sys/signaler.h"

struct EchoContext {
    struct termios tio;   // in force while echo is off
    struct termios tio2;  // saved on entry
    int haveTerminal;     // standard input is a terminal
};

NoEcho::NoEcho()
{
    context = new EchoContext;
    context->haveTerminal = tcgetattr(0, &context->tio) == 0;
    if (context->haveTerminal) {
        context->tio2 = context->tio;
        context->tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
        tcsetattr(0, TCSANOW, &context->tio);
    }
    signaler.OnIntr(EchoCleanup, this);
}

NoEcho::~NoEcho()
{
    if (context->haveTerminal) tcsetattr(0, TCSANOW, &context->tio2);
    // The typed newline was not echoed; give the user one.  Standard error,
    // as standard output carries the host protocol.
    ssize_t n = write(2, "\n", 1);
    (void)n;
    signaler.DeleteOnIntr(this);
    delete context;
}

// Runs inside the signal handler: restores echo with async-signal-safe
// calls only (no destructor, no free), as the process is about to end.
void NoEcho::EchoCleanup(void *p)
{
    NoEcho *self = static_cast<NoEcho *>(p);
    if (!self || !self->context) return;
    if (self->context->haveTerminal) tcsetattr(0, TCSANOW, &self->context->tio2);
    ssize_t n = write(2, "\n", 1);
    (void)n;
}
