// Invoke-and-dispatch round trips against a raw socket ping-pong on
// loopback, and a bulk duplex transfer at the default flow-control marks
// against the same with raised marks.  Both ends are our own Rpc, the
// accepting one in a second thread.
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "bench_util.h"
#include "rpc_bulk.h"
#include "rpc_loop.h"
#include "p4/rpc/rpc.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"

namespace {

using bench::Fmt;
using bench::RpcRoundTrips;
using Server = bench::LoopbackServer;

void Bulk(Rpc*, Error*) {}
const RpcDispatch bulkTable[] = {{"bulk", Bulk}, {nullptr, nullptr}};

double RawRoundTrips(int n) {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(ls, (sockaddr*)&a, sizeof a);
    listen(ls, 1);
    socklen_t al = sizeof a;
    getsockname(ls, (sockaddr*)&a, &al);
    const int msg = 40;  // about the size of a small call
    std::thread t([&] {
        int s = accept(ls, nullptr, nullptr);
        int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buf[msg];
        for (int i = 0; i < n; ++i) {
            if (recv(s, buf, msg, MSG_WAITALL) != msg) break;
            send(s, buf, msg, 0);
        }
        close(s);
    });
    int c = socket(AF_INET, SOCK_STREAM, 0);
    connect(c, (sockaddr*)&a, sizeof a);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buf[msg] = {0};
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        send(c, buf, msg, 0);
        if (recv(c, buf, msg, MSG_WAITALL) != msg) break;
    }
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    close(c);
    t.join();
    close(ls);
    return n / d.count();
}

// MB/s of `total` bytes sent as 64 KiB duplex calls.
double Duplex(size_t total) {
    Server server(bulkTable);
    std::thread t([&] { server.Serve(); });
    RpcService svc;
    Error e;
    svc.SetEndpoint(server.addr.c_str(), &e);
    Rpc r(&svc);
    r.Connect(&e);
    double secs = bench::SendBulk(r, total);
    r.ReleaseFinal();
    r.Disconnect();
    t.join();
    if (r.re.Test() || r.se.Test()) std::fprintf(stderr, "duplex: %s\n", Fmt(r.re).c_str());
    return total / 1048576.0 / secs;
}

}  // namespace

int main() {
    const int n = 20000;
    double rpc = 0, raw = 0;
    for (int i = 0; i < 3; ++i) {
        rpc = std::max(rpc, RpcRoundTrips(n));
        raw = std::max(raw, RawRoundTrips(n));
    }
    bench::Report("rpc_roundtrip", rpc, raw, "calls/s", true, 0.5);

    // At the default marks every 64 KiB call is followed by a marker and a
    // wait for its answer, so that run is kept short.
    double def = Duplex(8u << 20);
    // Raised marks: up to 4 MB unacknowledged in flight.
    p4tunable.Set("rpc.himark=4000000");
    double raised = 0;
    for (int i = 0; i < 3; ++i) raised = std::max(raised, Duplex(256u << 20));
    bench::Report("rpc_duplex_default_vs_raised_marks", def, raised, "MB/s", true, 0.5);
    return 0;
}
