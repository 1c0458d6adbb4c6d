// RPC frame encode and parse throughput against memcpy of the same bytes,
// for values of 1 KiB, 64 KiB and 4 MiB.
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "p4/rpc/rpcbuffer.h"
#include "p4/rpc/rpctrans.h"
#include "p4/support/error.h"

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
        double enc = bench::BestOf(3, [&] {
            for (int i = 0; i < reps; ++i) {
                sb.Clear();
                sb.SetVar("data", v);
                sb.SetVar("func", StrRef("x"));
                RpcTransport::MakeHeader(sb.GetBufferSize(), hdr);
            }
        });
        double cpy = bench::BestOf(3, [&] {
            for (int i = 0; i < reps; ++i) {
                memcpy(dst.data(), value.data(), n);
                asm volatile("" : : "r"(dst.data()) : "memory");
            }
        });

        RpcRecvBuffer rb;
        rb.CopyBuffer(sb.GetBuffer());
        double parse = bench::BestOf(3, [&] {
            for (int i = 0; i < reps; ++i) {
                Error e;
                rb.Parse(&e);
            }
        });

        double mb = (double)reps * n / 1048576.0;
        std::string en = std::string("rpc_frame_encode_") + names[s];
        std::string pn = std::string("rpc_frame_parse_") + names[s];
        // Encoding copies the value once, as memcpy does: aim at half its
        // speed.  Parsing never touches the value: aim at memcpy's speed.
        bench::Report(en.c_str(), mb / enc, mb / cpy, "MB/s", true, 0.5);
        bench::Report(pn.c_str(), mb / parse, mb / cpy, "MB/s", true, 1.0);
    }
    return 0;
}
