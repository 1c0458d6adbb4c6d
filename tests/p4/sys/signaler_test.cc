// Interrupt handling is tested in forked children: each child registers
// clean-ups that write a letter to a pipe, interrupts itself, and the
// parent checks the letters and the exit status.
#include "p4/sys/signaler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "p4/support/error.h"
#include "p4/sys/filesys.h"
#include "p4/sys/noecho.h"
#include "testsupport/tempdir.h"

namespace {

int reportFd = -1;

// A clean-up that writes its letter (async-signal-safe).
void Say(void* letter) {
    ssize_t n = write(reportFd, letter, 1);
    (void)n;
}

struct Outcome {
    int status = -1;
    std::string said;
};

// Runs fn in a child with reportFd open; bounded wait.
Outcome InChild(const std::function<void()>& fn) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        reportFd = p[1];
        fn();
        _exit(0);
    }
    close(p[1]);
    Outcome out;
    if (!testsupport::WaitChild(pid, testsupport::kFailureWaitMs, &out.status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &out.status, 0);
        ADD_FAILURE() << "child hung";
    }
    char buf[64];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.said.append(buf, (size_t)n);
    close(p[0]);
    return out;
}

bool Exited255(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 255; }

char A = 'a', B = 'b', C = 'c';

TEST(Signaler, HandlerIsInstalledBeforeMain) {
    Outcome o = InChild([] { raise(SIGINT); });
    EXPECT_TRUE(Exited255(o.status)) << o.status;
}

TEST(Signaler, CleanupsRunNewestFirstThenExit255) {
    Outcome o = InChild([] {
        signaler.OnIntr(Say, &A);
        signaler.OnIntr(Say, &B);
        signaler.OnIntr(Say, &C);
        signaler.DeleteOnIntr(&B);
        raise(SIGINT);
    });
    EXPECT_TRUE(Exited255(o.status));
    EXPECT_EQ(o.said, "ca");
}

TEST(Signaler, DeleteRemovesOnlyTheNewestOfTwo) {
    Outcome o = InChild([] {
        signaler.OnIntr(Say, &A);
        signaler.OnIntr(Say, &A);
        signaler.DeleteOnIntr(&A);
        signaler.DeleteOnIntr(&B);   // not registered: ignored
        raise(SIGINT);
    });
    EXPECT_EQ(o.said, "a");
}

TEST(Signaler, DisabledStillExits255WithoutCleanups) {
    Outcome o = InChild([] {
        signaler.OnIntr(Say, &A);
        signaler.Disable();
        signaler.OnIntr(Say, &B);
        raise(SIGINT);
    });
    EXPECT_TRUE(Exited255(o.status));
    EXPECT_EQ(o.said, "");
}

// A second interrupt during the clean-up gets the disposition that was
// there before ours: the default, which ends the process by the signal.
TEST(Signaler, SecondInterruptDuringCleanupGetsPriorDisposition) {
    Outcome o = InChild([] {
        signaler.OnIntr([](void*) { raise(SIGINT); }, nullptr);
        signaler.OnIntr(Say, &A);
        raise(SIGINT);
    });
    EXPECT_EQ(o.said, "a");
    EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGINT) << o.status;
}

// The editor ends its plugin with SIGTERM, a closed terminal sends SIGHUP:
// both run the same clean-ups as an interrupt.  A child writing a
// temporary file is ended by each signal from outside; the partial file
// is gone and the status is 255.
TEST(Signaler, TerminateAndHangupCleanUpLikeAnInterrupt) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        testsupport::TempDir dir;
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            FileSys* f = FileSys::Create(FST_TEXT);
            std::string target = dir / "target";
            f->MakeLocalTemp(&target[0]);
            f->SetDeleteOnClose();
            Error e;
            f->Open(FOM_WRITE, &e);
            f->Write("partial", 7, &e);
            std::string name = std::string(f->Name()) + "\n";
            if (e.Test() || write(p[1], name.data(), name.size()) != (ssize_t)name.size())
                _exit(1);
            for (;;) pause();
        }
        close(p[1]);
        std::string name;
        char c;
        while (read(p[0], &c, 1) == 1 && c != '\n') name += c;
        close(p[0]);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(access(name.c_str(), F_OK), 0);
        kill(pid, sig);
        int st = 0;
        if (!testsupport::WaitChild(pid, testsupport::kFailureWaitMs, &st)) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
        EXPECT_TRUE(Exited255(st)) << st;
        EXPECT_NE(access(name.c_str(), F_OK), 0) << name << " left behind";
    }
}

extern "C" void Foreign(int) { Say(&C); _exit(7); }

TEST(Signaler, CatchKeepsAForeignHandlerAndRearmsAfterBlock) {
    Outcome foreign = InChild([] {
        signal(SIGINT, Foreign);
        signaler.Catch();
        raise(SIGINT);
    });
    EXPECT_EQ(foreign.said, "c");
    EXPECT_TRUE(WIFEXITED(foreign.status) && WEXITSTATUS(foreign.status) == 7);

    Outcome blocked = InChild([] {
        signaler.OnIntr(Say, &A);
        signaler.Block();
        raise(SIGINT);   // ignored
        Say(&B);
        signaler.Catch();
        raise(SIGINT);
    });
    EXPECT_EQ(blocked.said, "ba");
    EXPECT_TRUE(Exited255(blocked.status));
}

// Echo is off while a NoEcho lives and comes back at its end or when an
// interrupt ends the process.
TEST(NoEcho, EchoOffAndRestoredByDestructorAndByInterrupt) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slaveName = ptsname(master);
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);

    auto echoOn = [&] {
        struct termios t;
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return (t.c_lflag & ECHO) != 0;
    };
    ASSERT_TRUE(echoOn());

    for (bool interrupt : {false, true}) {
        Outcome o = InChild([&] {
            dup2(slave, 0);
            int err = open("/dev/null", O_WRONLY);
            dup2(err, 2);   // the newline NoEcho writes
            {
                NoEcho ne;
                struct termios t;
                tcgetattr(0, &t);
                Say((t.c_lflag & (ECHO | ECHOE | ECHOK | ECHONL)) ? &A : &B);
                if (interrupt) raise(SIGINT);
            }
            Say(&C);
        });
        EXPECT_EQ(o.said, interrupt ? "b" : "bc");
        EXPECT_EQ(Exited255(o.status), interrupt);
        EXPECT_TRUE(echoOn()) << "interrupt " << interrupt;
    }
    close(slave);
    close(master);
}

TEST(NoEcho, HarmlessWithoutATerminal) {
    Outcome o = InChild([] {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        { NoEcho ne; }
        Say(&A);
    });
    EXPECT_EQ(o.said, "a");
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0);
}

}  // namespace
