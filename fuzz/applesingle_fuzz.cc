// The AppleSingle/AppleDouble parser over arbitrary bytes, every entry
// collected and the stream rebuilt.
#include <cstddef>
#include <cstdint>

#include "p4/support/error.h"
#include "p4/sys/applefork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the piece size, 1 to 40 bytes (a byte of 85 gives 1 + 85 % 40 = 6); the
    // rest is the stream.
    size_t step = 1 + data[0] % 40;
    data += 1;
    size -= 1;

    AppleForkSplit split;
    AppleForkCombine combine;
    split.AddHandler(&combine);
    Error e;
    // Writing stops at the first error, and the last piece takes only the bytes left.
    for (size_t i = 0; i < size && !e.Test(); i += step)
        split.Write((const char*)data + i, (int)(size - i < step ? size - i : step), &e);
    split.Done(&e);

    char buf[512];
    Error r;
    // Reads stop after 100000 turns even if Read keeps returning data.
    for (int guard = 0; guard < 100000 && combine.Read(buf, sizeof(buf), &r) > 0; ++guard) {
    }
    return 0;
}
