// The bulk transfer shared by the RPC benchmarks.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "p4/rpc/rpc.h"

namespace bench {

// Sends `total` bytes as 64 KiB duplex calls of "bulk" on a connected Rpc,
// waits until all are acknowledged and returns the seconds taken.
inline double SendBulk(Rpc& r, size_t total) {
    std::string chunk(64 * 1024, 'd');
    StrRef v(chunk.data(), (p4size_t)chunk.size());
    auto t0 = std::chrono::steady_clock::now();
    for (size_t sent = 0; sent < total; sent += chunk.size()) {
        r.SetVar("data", v);
        r.InvokeDuplex("bulk");
    }
    r.FlushDuplex();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}

}  // namespace bench
