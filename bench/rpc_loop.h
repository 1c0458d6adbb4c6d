// The loopback RPC pieces that the round-trip benchmarks share: a server
// (our own Rpc, run in a second thread) answering "ping" with "pong", and
// the raw invoke-and-dispatch loop against it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "p4/rpc/rpc.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/error.h"

namespace bench {

inline std::string Fmt(const Error& e) {
    StrBuf b;
    e.Fmt(b);
    return std::string(b.Text(), b.Length());
}

inline void Pong(Rpc* rpc, Error*) { rpc->Invoke("pong"); }
inline void GotPong(Rpc* rpc, Error*) { rpc->endDispatch = 1; }

// Listens on a free loopback port with `table` (and "ping"); Serve()
// accepts one connection and dispatches until the partner's "release2".
struct LoopbackServer {
    RpcService svc;
    std::string addr;
    explicit LoopbackServer(const RpcDispatch* table = nullptr) {
        static const RpcDispatch pingTable[] = {{"ping", Pong}, {nullptr, nullptr}};
        Error e;
        svc.SetEndpoint("127.0.0.1:0", &e);
        svc.Dispatcher(pingTable);
        if (table) svc.Dispatcher(table);
        svc.Listen(&e);
        if (e.Test()) {
            std::fprintf(stderr, "listen: %s\n", Fmt(e).c_str());
            std::exit(1);
        }
        addr = svc.GetListenAddress(2)->Text();
    }
    void Serve() {
        Rpc r(&svc);
        Error e;
        r.Connect(&e);
        if (e.Test()) {
            std::fprintf(stderr, "accept: %s\n", Fmt(e).c_str());
            return;
        }
        r.Dispatch(DfComplete, svc.GetDispatcher());
    }
};

// Calls per second of n "ping"/"pong" round trips through Rpc.
inline double RpcRoundTrips(int n) {
    static const RpcDispatch clientTable[] = {{"pong", GotPong}, {nullptr, nullptr}};
    LoopbackServer server;
    std::thread t([&] { server.Serve(); });
    RpcService svc;
    svc.Dispatcher(clientTable);
    Error e;
    svc.SetEndpoint(server.addr.c_str(), &e);
    Rpc r(&svc);
    r.Connect(&e);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        r.SetVar("seq", i);
        r.Invoke("ping");
        r.Dispatch(DfComplete, svc.GetDispatcher());
    }
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    r.ReleaseFinal();
    r.Disconnect();
    t.join();
    if (r.re.Test() || r.se.Test()) std::fprintf(stderr, "rpc: %s\n", Fmt(r.re).c_str());
    return n / d.count();
}

}  // namespace bench
