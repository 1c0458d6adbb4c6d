// RPC frame encode and parse throughput against memcpy of the same bytes,
// for values of 1 KiB, 64 KiB and 4 MiB.  Each is timed in alternating
// pairs with its memcpy baseline and the median pair ratio is reported.
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "p4/rpc/rpcbuffer.h"
#include "p4/rpc/rpctrans.h"
#include "p4/support/error.h"

namespace {
const int kPairs = 7;
}  // namespace

int main() {
    const size_t sizes[] = {1024, 64 * 1024, 4 * 1024 * 1024};
    const char* names[] = {"1k", "64k", "4m"};
    for (int s = 0; s < 3; ++s) {
        size_t n = sizes[s];
        std::string value(n, 'v');
        for (size_t i = 0; i < n; ++i) value[i] = (char)(i * 31);
        StrRef v(value.data(), (p4size_t)n);
        size_t total = 256u << 20;  // bytes moved per timed run
        int reps = (int)(total / n);
        std::vector<char> dst(n + 64);

        RpcSendBuffer sb;
        char hdr[5];
        auto encode = [&] {
            for (int i = 0; i < reps; ++i) {
                sb.Clear();
                sb.SetVar("data", v);
                sb.SetVar("func", StrRef("x"));
                RpcTransport::MakeHeader(sb.GetBufferSize(), hdr);
            }
        };
        auto copy = [&] {
            for (int i = 0; i < reps; ++i) {
                memcpy(dst.data(), value.data(), n);
                asm volatile("" : : "r"(dst.data()) : "memory");
            }
        };
        encode();  // the send buffer reaches its size once, as in a session

        RpcRecvBuffer rb;
        rb.CopyBuffer(sb.GetBuffer());
        auto parse = [&] {
            for (int i = 0; i < reps; ++i) {
                Error e;
                rb.Parse(&e);
            }
        };

        double mb = (double)reps * n / 1048576.0;
        std::string en = std::string("rpc_frame_encode_") + names[s];
        std::string pn = std::string("rpc_frame_parse_") + names[s];
        // Encoding copies the value once, as memcpy does: aim at half its
        // speed.  Parsing never touches the value: aim at memcpy's speed.
        bench::ReportPaired(en.c_str(), bench::RunPaired(kPairs, encode, copy), mb, "MB/s", 0.5);
        bench::ReportPaired(pn.c_str(), bench::RunPaired(kPairs, parse, copy), mb, "MB/s", 1.0);
    }
    return 0;
}
