// RPC frame encode and parse throughput against memcpy of the same bytes,
// for values of 1 KiB, 64 KiB and 4 MiB; and the parse of frames of many
// one-byte positional arguments (100,000 and 300,000: 14 s and over 150 s
// when the argument table grew ten entries at a time), against copying
// the frame.  Each is timed in alternating pairs with its memcpy baseline
// and the median pair ratio is reported.
#include <cstdio>
#include <cstring>
#include <malloc.h>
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
    // Tables of several MB come from the heap, not from fresh mappings: on
    // a virtual machine the first touch of a fresh page can cost tens of
    // microseconds, which would swamp the parse being measured here.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    for (int count : {100000, 300000}) {
        RpcSendBuffer sb;
        for (int i = 0; i < count; ++i) sb.SetVar(StrRef(""), StrRef("a"));
        sb.SetVar("func", StrRef("x"));
        size_t n = sb.GetBufferSize();
        std::vector<char> dst(n);
        int argc = 0;
        // A fresh receive buffer each time: the table grows from empty.
        auto parse = [&] {
            RpcRecvBuffer rb;
            rb.CopyBuffer(sb.GetBuffer());
            Error e;
            rb.Parse(&e);
            argc = rb.GetArgc();
        };
        auto copy = [&] {
            memcpy(dst.data(), sb.GetBuffer()->Text(), n);
            asm volatile("" : : "r"(dst.data()) : "memory");
        };
        bench::Paired p = bench::RunPaired(kPairs, parse, copy);
        if (argc != count) std::printf("parsed %d arguments of %d\n", argc, count);
        std::string name = "rpc_frame_parse_" + std::to_string(count / 1000) + "k_args";
        // Each 7-byte argument becomes a 16-byte table entry, written and
        // copied as the table doubles: aim at a fiftieth of copying the
        // frame, that is linear time.
        bench::ReportPaired(name.c_str(), p, n / 1048576.0, "MB/s", 0.02);
        std::printf("%s: %.2f ms per frame of %zu bytes\n", name.c_str(), p.ours * 1000, n);
    }
    return 0;
}
