// What the client transfer benchmarks share: a server stand-in built on our
// own Rpc that plays the server's calls from a child process (so that this
// process's CPU time, getrusage RUSAGE_SELF, is the client's alone and the
// server's speed does not bound it), a quiet callback object, a scratch
// folder under /tmp that goes away afterwards, and the clocks.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "p4/client/clientapi.h"
#include "p4/client/clientuser.h"
#include "p4/rpc/rpc.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"

namespace bench {

inline std::string ErrorText(const Error& e) {
    StrBuf b;
    e.Fmt(b);
    return std::string(b.Text(), b.Length());
}

// CPU seconds (user and system) of this process, or of its waited-for
// children with RUSAGE_CHILDREN.
inline double CpuSeconds(int who = RUSAGE_SELF) {
    struct rusage ru;
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// User and system CPU seconds apart.
inline void CpuSplit(double* user, double* sys) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    *user = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
    *sys = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

inline double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of a shell command line run as a child (its children
// included), and its wall seconds in *wall when given.
inline double ChildCpu(const std::string& command, double* wall = nullptr) {
    double c0 = CpuSeconds(RUSAGE_CHILDREN), w0 = WallSeconds();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    if (wall) *wall = WallSeconds() - w0;
    return CpuSeconds(RUSAGE_CHILDREN) - c0;
}

// A callback object that keeps quiet and counts errors (the first few go
// to standard error).
struct QuietUser : ClientUser {
    int errors = 0;
    void OutputInfo(char, const char*) override {}
    void HandleError(Error* e) override {
        if (errors++ < 3) std::fprintf(stderr, "error: %s", ErrorText(*e).c_str());
    }
    void Message(Error* e) override {
        if (e->GetSeverity() > E_INFO) HandleError(e);
    }
    using ClientUser::OutputInfo;
};

// A folder under $TMPDIR (else /tmp), removed with everything in it.
struct ScratchDir {
    std::string path;
    explicit ScratchDir(const char* name) {
        const char* tmp = getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-" + name + "-XXXXXX";
        if (!mkdtemp(&path[0])) {
            std::perror("mkdtemp");
            std::exit(1);
        }
    }
    ~ScratchDir() {
        std::string cmd = "chmod -R u+w '" + path + "' && rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Writes `size` pseudo-random bytes to `path`.
inline void MakeFile(const std::string& path, size_t size, unsigned seed = 12345) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::vector<unsigned char> block(1 << 20);
    unsigned x = seed;
    for (size_t done = 0; done < size; done += block.size()) {
        size_t n = std::min(block.size(), size - done);
        for (size_t i = 0; i < n; ++i) block[i] = (unsigned char)((x = x * 1103515245 + 12345) >> 16);
        std::fwrite(block.data(), 1, n, f);
    }
    std::fclose(f);
}

// The server stand-in: listens on a free loopback port with `table` (and
// the RPC layer's own rows) and the protocol level 41.  Start() forks; the
// child accepts `connections` connections one after another, dispatches
// each until the client's final release, and exits.  The handlers run in
// the child, on the child's copy of whatever the benchmark prepared.
class PeerServer {
  public:
    explicit PeerServer(const RpcDispatch* table) {
        Error e;
        svc.SetEndpoint("127.0.0.1:0", &e);
        svc.Dispatcher(table);
        svc.SetProtocol("server2", "41");
        svc.SetProtocol("xfiles", "7");
        svc.Listen(&e);
        if (e.Test()) {
            std::fprintf(stderr, "listen: %s\n", ErrorText(e).c_str());
            std::exit(1);
        }
        addr = svc.GetListenAddress(2)->Text();
    }
    ~PeerServer() { Wait(); }

    void Start(int connections = 1) {
        std::fflush(nullptr);
        pid = fork();
        if (pid < 0) {
            std::perror("fork");
            std::exit(1);
        }
        if (pid > 0) return;
        // The stand-in gathers its calls into large sends, as a server
        // streaming files does, so the client is not woken for each call.
        p4tunable.Set("net.bufsize=262144");
        for (int i = 0; i < connections; ++i) {
            Rpc r(&svc);
            Error e;
            r.Connect(&e);
            if (e.Test()) {
                std::fprintf(stderr, "accept: %s\n", ErrorText(e).c_str());
                _exit(1);
            }
            r.Dispatch(DfComplete, svc.GetDispatcher());
            r.Disconnect();
        }
        _exit(0);
    }

    // Waits for the child; true when it ended well.
    bool Wait() {
        if (pid <= 0) return true;
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string addr;

  private:
    RpcService svc;
    pid_t pid = -1;
};

// Runs one command on a new connection to `addr` and answers Final's
// result (0 when all went well).
inline int RunClient(const std::string& addr, const char* cmd, ClientUser* ui) {
    ClientApi api;
    api.SetPort(addr.c_str());
    api.SetCharset("none");
    api.SetUser("bench");
    api.SetClient("ws");
    Error e;
    api.Init(&e);
    if (e.Test()) {
        std::fprintf(stderr, "init: %s\n", ErrorText(e).c_str());
        return 1;
    }
    api.Run(cmd, ui);
    return api.Final(&e);
}

// The stand-in's calls for one synced file under the handle "sync": the
// open, a write per piece of data, then the close with "commit" and the
// acknowledgement (answered with "dm-Ack" or "dm-Nack").
inline void OpenFile(Rpc* r, const char* path, const char* type, const char* digest) {
    r->SetVar("path", path);
    r->SetVar("handle", "sync");
    r->SetVar("type", type);
    r->SetVar("digest", digest);
    r->InvokeDuplex("client-OpenFile");
}

inline void WriteFile(Rpc* r, const char* data, size_t length) {
    r->SetVar("handle", "sync");
    r->SetVar("data", StrRef(data, (p4size_t)length));
    r->InvokeDuplex("client-WriteFile");
}

inline void CloseAndAck(Rpc* r) {
    r->SetVar("handle", "sync");
    r->SetVar("commit", "");
    r->InvokeDuplex("client-CloseFile");
    r->SetVar("handle", "sync");
    r->SetVar("confirm", "dm-Ack");
    r->SetVar("decline", "dm-Nack");
    r->InvokeDuplex("client-Ack");
}

// The best (least CPU) of several timed runs.
struct Times {
    double cpu = 1e300, user = 0, sys = 0, wall = 0;
    void Keep(double u, double s, double w) {
        if (u + s < cpu) {
            cpu = u + s;
            user = u;
            sys = s;
            wall = w;
        }
    }
};

// Runs the command `cmd` once through the client against a new stand-in
// playing `table`, and keeps the client's times in *t when they are the
// best so far; false when the command failed.
inline bool TimedClient(const RpcDispatch* table, const char* cmd, Times* t) {
    PeerServer server(table);
    server.Start();
    QuietUser ui;
    double u0, s0, u1, s1;
    CpuSplit(&u0, &s0);
    double w0 = WallSeconds();
    int r = RunClient(server.addr, cmd, &ui);
    double wall = WallSeconds() - w0;
    CpuSplit(&u1, &s1);
    if (r != 0 || ui.errors || !server.Wait()) return false;
    t->Keep(u1 - u0, s1 - s0, wall);
    return true;
}

// Tunables from VARNEL_BENCH_TUNABLES ("name=value,..."), for trying
// other settings; and no confinement or configuration file of the
// machine's settings.
inline void PrepareClient() {
    if (const char* t = getenv("VARNEL_BENCH_TUNABLES")) p4tunable.Set(t);
    unsetenv("P4CLIENTPATH");
    unsetenv("P4CONFIG");
}

// A size argument: argv[i] when given, else `fallback`.
inline long long Arg(int argc, char** argv, int i, long long fallback) {
    return argc > i ? std::atoll(argv[i]) : fallback;
}

}  // namespace bench
