// Pseudo-random integers and strings from the C library generator, seeded
// once per thread from the process id and the time.

#ifndef VARNEL_P4_SUPPORT_RANDOM_H
#define VARNEL_P4_SUPPORT_RANDOM_H

#include "p4/support/strbuf.h"

class Random {
public:
    // low + r % (high - low + 1); callers pass low <= high.
    static int Integer(int low, int high);
    // `out` becomes `length` characters from lowchar to hichar.
    static void String(StrBuf *out, int length, char lowchar, char hichar);
};

#endif
