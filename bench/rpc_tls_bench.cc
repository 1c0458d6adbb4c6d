// RPC bulk transfer over TLS against the same transfer over plain TCP on
// loopback.  Both ends are our own Rpc, the accepting one in a second
// thread; the TLS server's key and certificate are generated into a
// temporary credentials folder first.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_util.h"
#include "rpc_bulk.h"
#include "p4/net/netsslcredentials.h"
#include "p4/rpc/rpc.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"

namespace {

void Bulk(Rpc*, Error*) {}
const RpcDispatch serverTable[] = {{"bulk", Bulk}, {nullptr, nullptr}};

std::string Fmt(const Error& e) {
    StrBuf b;
    e.Fmt(b);
    return std::string(b.Text(), b.Length());
}

void Fail(const char* what, const Error& e) {
    std::fprintf(stderr, "%s: %s\n", what, Fmt(e).c_str());
    std::exit(1);
}

// MB/s of `total` bytes sent as 64 KiB duplex calls to a server listening
// on `prefix` + "127.0.0.1:0".
double Transfer(const std::string& prefix, size_t total) {
    RpcService server;
    Error e;
    server.SetEndpoint((prefix + "127.0.0.1:0").c_str(), &e);
    server.Dispatcher(serverTable);
    server.Listen(&e);
    if (e.Test()) Fail("listen", e);
    std::string addr = prefix + server.GetListenAddress(2)->Text();
    std::thread t([&] {
        Rpc r(&server);
        Error se;
        r.Connect(&se);
        if (!se.Test()) r.Dispatch(DfComplete, server.GetDispatcher());
    });

    RpcService svc;
    svc.SetEndpoint(addr.c_str(), &e);
    Rpc r(&svc);
    r.Connect(&e);
    r.DoHandshake(&e);
    if (e.Test()) Fail("connect", e);
    double secs = bench::SendBulk(r, total);
    r.ReleaseFinal();
    r.Disconnect();
    t.join();
    if (r.re.Test() || r.se.Test()) Fail("transfer", r.re.Test() ? r.re : r.se);
    return total / 1048576.0 / secs;
}

}  // namespace

int main() {
    char dir[] = "/tmp/varnel-tls-bench.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    chmod(dir, 0700);
    {
        NetSslCredentials cred;
        StrBuf d(dir);
        cred.SetSslDir(&d);
        Error e;
        cred.GenerateCredentials(&e);
        if (e.Test()) Fail("credentials", e);
    }
    setenv("P4SSLDIR", dir, 1);

    // Up to 4 MB unacknowledged in flight, so that the transfer, not the
    // flow-control wait, is measured.
    p4tunable.Set("rpc.himark=4000000");
    const size_t total = 256u << 20;
    double tls = 0, tcp = 0;
    for (int i = 0; i < 3; ++i) {
        tls = std::max(tls, Transfer("ssl:", total));
        tcp = std::max(tcp, Transfer("", total));
    }
    bench::Report("rpc_bulk_tls_vs_tcp", tls, tcp, "MB/s", true, 0.5);

    std::string rm = std::string("rm -rf '") + dir + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
