// Round trips of a small user command through the client library (connect
// once, then command after command, each sent with the client's
// environment and ended by the server's "release") against the RPC
// layer's raw invoke-and-dispatch loop over the same loopback.  The server
// is our own Rpc in a second thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_util.h"
#include "rpc_loop.h"
#include "p4/client/clientapi.h"

namespace {

using bench::Fmt;

void Command(Rpc* rpc, Error*) { rpc->Invoke("release"); }
const RpcDispatch commandTable[] = {{"user-x", Command}, {nullptr, nullptr}};

// A command object that keeps what it is given, as the plugin's do.
struct Quiet : ClientUser {
    void OutputInfo(char, const char*) override {}
    void HandleError(Error* e) override { std::fprintf(stderr, "error: %s\n", Fmt(*e).c_str()); }
    using ClientUser::OutputInfo;
};

double ClientCommands(int n) {
    bench::LoopbackServer server(commandTable);
    std::thread t([&] { server.Serve(); });
    ClientApi api;
    api.SetPort(server.addr.c_str());
    api.SetCharset("none");
    api.SetUser("bench");
    api.SetClient("ws");
    Error e;
    api.Init(&e);
    if (e.Test()) {
        std::fprintf(stderr, "init: %s\n", Fmt(e).c_str());
        std::exit(1);
    }
    Quiet ui;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        api.Run("x", &ui);
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    api.Final(&e);
    t.join();
    return n / d.count();
}

}  // namespace

int main() {
    const int n = 10000;
    double ours = 0, raw = 0;
    for (int i = 0; i < 3; ++i) {
        ours = std::max(ours, ClientCommands(n));
        raw = std::max(raw, bench::RpcRoundTrips(n));
    }
    bench::Report("client_command_roundtrip", ours, raw, "commands/s", true, 0.7);
    return 0;
}
