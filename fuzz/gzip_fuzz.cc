// The gzip reader over arbitrary bytes, in input and output pieces whose
// sizes the first two bytes choose.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "p4/support/error.h"
#include "p4/zlib/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t inStep = 1 + data[0] % 64;
    size_t outStep = 1 + data[1] * 16;
    data += 2;
    size -= 2;

    Gzip g;
    Error e;
    std::vector<char> out(outStep);
    size_t pos = 0;
    g.is = g.ie = (const char*)data;
    for (int guard = 0; guard < 1000000; ++guard) {
        if (g.InputEmpty()) {
            if (pos >= size) break;
            size_t l = size - pos < inStep ? size - pos : inStep;
            g.is = (const char*)data + pos;
            g.ie = g.is + l;
            pos += l;
        }
        g.os = out.data();
        g.oe = out.data() + outStep;
        if (!g.Uncompress(&e)) break;
    }
    return 0;
}
