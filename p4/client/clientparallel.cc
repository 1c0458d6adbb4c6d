/*
 * Starts as many child transfer processes as the server asks for, up to a local limit, and waits
 * for them. Each child is the command-line client running "transmit" with the server's token. It
 * gets the port, user and client as arguments and the password through its environment. If a child
 * cannot be started, no more are started and the command ends with ChildNotStarted. If any started
 * child fails, the number of failures is reported as an error. In either case, when the server
 * sent a confirm, it is told how many processes ran first.
 */
#include "p4/client/clientparallel.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "p4/client/client.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"

extern char **environ;

namespace {

const ErrorId ChildNotStarted = { ErrorOf(0, 0, E_FAILED, GEN_FAULT, 2),
    "Execution Failed: %command%: %reason%" };
const ErrorId ChildrenFailed = { ErrorOf(0, 0, E_FAILED, GEN_FAULT, 2),
    "%failed% of %count% parallel transfer processes failed." };

// One child: its arguments and its process id (0 until started).
struct TransmitChild {
    std::vector<std::string> args;
    pid_t pid = 0;
};

// The environment of this process with P4PASSWD set to the password (the
// password never travels among a child's arguments).
std::vector<std::string> ChildEnvironment(const StrPtr &password)
{
    std::vector<std::string> env;
    for (char **p = environ; p && *p; ++p) {
        // An inherited P4PASSWD is dropped only when there is a password to put in its place, so
        // the child sees exactly one entry; with an empty password the inherited one stays.
        if (password.Length() && !strncmp(*p, "P4PASSWD=", 9)) continue;
        env.emplace_back(*p);
    }
    if (password.Length())
        env.push_back("P4PASSWD=" + std::string(password.Text(), password.Length()));
    return env;
}

// Builds a null-terminated array of pointers into the strings, as argv and envp need; it is valid
// only while `v` lives and is not resized.
std::vector<char *> Pointers(std::vector<std::string> &v)
{
    std::vector<char *> p;
    for (auto &s : v) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

// Starts the child with /dev/null as standard input and standard error as
// its standard output: the host channel is never the child's.
int Start(TransmitChild &c, std::vector<std::string> &env)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Descriptor 2 is duplicated onto 1, so the child's output goes wherever this process's
    // standard error goes.
    posix_spawn_file_actions_adddup2(&fa, 2, 1);
    std::vector<char *> argv = Pointers(c.args);
    std::vector<char *> envp = Pointers(env);
    int rc = posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns an error number rather than setting errno; pid 0 marks the child as not
    // started, so it is never waited on.
    if (rc) c.pid = 0;
    return rc;
}

// The exit status, -1 when waiting failed or the child did not exit.
int Wait(TransmitChild &c)
{
    int status;
    pid_t r;
    // A wait interrupted by a signal is retried; any other failure gives -1.
    do r = waitpid(c.pid, &status, 0);
    while (r < 0 && errno == EINTR);
    // A child killed by a signal also gives -1, which the caller counts as a failure.
    if (r != c.pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string Str(const StrPtr &s) { return std::string(s.Text(), s.Length()); }

}  // namespace

void clientReceiveFiles(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *token = client->GetVar("token", e);
    StrPtr *peer = client->GetVar("peer", e);
    StrPtr *blockCount = client->GetVar("blockCount");
    StrPtr *scanSize = client->GetVar("scanSize");
    StrPtr *proxyload = client->GetVar("proxyload");
    StrPtr *proxyverbose = client->GetVar("proxyverbose");
    StrPtr *app = client->GetVar("app");
    StrPtr *clientSend = client->GetVar("clientSend");
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm);
    // Only token and peer are required; a fatal error stays in e and ends the command.
    if (e->Test()) {
        if (e->GetSeverity() != E_FATAL) client->OutputError(e);
        return;
    }

    long long asked = peer->Atoi64();
    // A peer of 0 or a non-numeric one starts nothing and sends no reply.
    if (asked < 1) return;
    // How many processes run is ours to bound, not the server's.
    int bound = p4tunable.GetLevel("net.parallel.max");
    // For example, peer 20 with net.parallel.max unset gives 16 children; with the tunable at 4,
    // it gives 4.
    if (bound < 1) bound = PARALLEL_CEILING;
    int count = asked > bound ? bound : static_cast<int>(asked);

    std::string exe = client->GetExecutable().Length() ? Str(client->GetExecutable()) : "p4";
    std::vector<std::string> args = { exe, "-p", Str(client->GetPort()), "-u",
        Str(client->GetUser()), "-c", Str(client->GetClient()) };
    if (proxyload) args.push_back("-Zproxyload");
    if (proxyverbose) args.push_back("-Zproxyverbose");
    if (app) args.push_back("-Zapp=" + Str(*app));
    args.push_back("transmit");
    args.push_back("-t");
    args.push_back(Str(*token));
    if (blockCount) {
        args.push_back("-b");
        args.push_back(Str(*blockCount));
    }
    if (scanSize) {
        args.push_back("-s");
        args.push_back(Str(*scanSize));
    }
    if (clientSend) args.push_back("-r");

    std::vector<std::string> env = ChildEnvironment(client->GetPassword());
    std::vector<TransmitChild> children(count);
    int started = 0, startError = 0;
    for (TransmitChild &c : children) {
        c.args = args;
        // The first start failure stops the loop; the remaining entries keep pid 0.
        if ((startError = Start(c, env))) break;
        ++started;
    }

    int failed = 0;
    // Every child that did start is reaped, even after a later start failed.
    for (int i = 0; i < started; ++i) {
        if (Wait(children[i])) ++failed;
    }

    if (startError) {
        // The server hears of it too, then the command ends.
        if (confirm) {
            client->SetVar("peer", started);
            client->Confirm(confirm);
        }
        e->Set(ChildNotStarted) << exe.c_str() << strerror(startError);
        return;
    }
    if (failed) {
        if (confirm) {
            client->SetVar("peer", count);
            client->Confirm(confirm);
        }
        Error report;
        report.Set(ChildrenFailed) << failed << count;
        client->OutputError(&report);
    }
}
