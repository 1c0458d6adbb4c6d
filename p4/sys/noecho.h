// Terminal echo switched off on standard input for the lifetime of the
// object (while a password is typed).  An interrupt restores echo before
// the process ends.

#ifndef VARNEL_P4_SYS_NOECHO_H
#define VARNEL_P4_SYS_NOECHO_H

struct EchoContext;

class NoEcho {
public:
    NoEcho();
    ~NoEcho();

    NoEcho(const NoEcho &) = delete;
    NoEcho &operator=(const NoEcho &) = delete;

private:
    // Interrupt clean-up: gives the terminal its echo back.
    static void EchoCleanup(void *noecho);

    EchoContext *context;
};

#endif
