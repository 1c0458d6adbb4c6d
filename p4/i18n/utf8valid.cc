// UTF-8 well-formedness.

#include "p4/i18n/utf8valid.h"

#include <stdint.h>
#include <string.h>

// Per byte value:
//   0x40        may start a character
//   0x07        continuation bytes that follow this lead byte
//   0x38        rule for the first continuation byte (0x30 after E0,
//               0x08 after ED, 0x20 after F0, 0x10 after F4)
//   0x80        is a continuation byte; with 0x20|0x10 for 80-8F and 0x10
//               for 90-9F
const unsigned char CharSetUTF8Valid::validmap[256] = {
#define R16(x) x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x
    // 00-7F
    R16(0x40),
    R16(0x40),
    R16(0x40),
    R16(0x40),
    R16(0x40),
    R16(0x40),
    R16(0x40),
    R16(0x40),
    // 80-8F, 90-9F, A0-BF
    R16(0xB0),
    R16(0x90),
    R16(0x80),
    R16(0x80),
    // C0-CF
    0,
    0,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    0x41,
    // D0-DF
    R16(0x41),
    // E0-EF
    0x72,
    0x42,
    0x42,
    0x42,
    0x42,
    0x42,
    0x42,
    0x42,
    0x42,
    0x42,
    0x42,
    0x42,
    0x42,
    0x4A,
    0x42,
    0x42,
    // F0-FF
    0x63,
    0x43,
    0x43,
    0x43,
    0x53,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
#undef R16
};

int CharSetUTF8Valid::Valid(const char *buf, int len, const char **retp)
{
    const unsigned char *p = (const unsigned char *)buf;
    const unsigned char *e = p + (len > 0 ? len : 0);
    const char *start = nullptr;  // start of the current character, when in this call

    for (; p < e; ++p) {
        if (followcnt == 0) {
            // Runs of ASCII, eight bytes at a time, up to the first byte
            // with the high bit (the lowest set bit is the first byte on
            // this little-endian platform).
            while (e - p >= 8) {
                uint64_t a;
                memcpy(&a, p, 8);
                uint64_t high = a & 0x8080808080808080ull;
                if (high) {
                    p += __builtin_ctzll(high) >> 3;
                    break;
                }
                p += 8;
            }
            while (p < e && *p < 0x80) ++p;
            if (p == e) break;
            // A whole character in the buffer is checked at once; the
            // byte-wise rules below settle anything else, errors included.
            unsigned c = *p;
            if (c >= 0xC2 && c <= 0xF4) {
                int n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                if (e - p >= n) {
                    unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
                    unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
                    bool ok = p[1] >= lo && p[1] <= hi;
                    for (int i = 2; ok && i < n; ++i) ok = (p[i] & 0xC0) == 0x80;
                    if (ok) {
                        p += n - 1;
                        continue;
                    }
                }
            }
        }
        unsigned char m = validmap[*p];
        if (followcnt == 0) {
            start = (const char *)p;
            if (retp) *retp = start;
            if (!(m & 0x40)) return 0;
            followcnt = m & 7;
            magic = m & 0x38;
            continue;
        }
        if (!(m & 0x80)) {
            if (retp && start) *retp = start;
            return 0;
        }
        --followcnt;
        bool ok = true;
        switch (magic) {
        case 0x30: ok = !(m & 0x10); break;      // after E0: A0-BF
        case 0x20: ok = !(m & 0x20); break;      // after F0: 90-BF
        case 0x08: ok = (m & 0x30) != 0; break;  // after ED: 80-9F
        case 0x10: ok = (m & 0x20) != 0; break;  // after F4: 80-8F
        }
        if (!ok) {
            if (retp && start) *retp = start;
            return 0;
        }
        magic = 0;
    }

    if (followcnt > 0) {
        if (retp && start) *retp = start;
        return 3;
    }
    if (retp) *retp = (const char *)e;
    return 1;
}
