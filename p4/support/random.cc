// Pseudo-random numbers from the C library generator.

#include "p4/support/random.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

// Each thread seeds once, on its first call, from process id XOR time.
thread_local bool seeded = false;

void Seed()
{
    if (seeded) return;
    srandom((unsigned)getpid() ^ (unsigned)time(nullptr));
    seeded = true;
}

}  // namespace

int Random::Integer(int low, int high)
{
    Seed();
    int r = (int)random();
    // Span in 64 bits so high - low + 1 cannot overflow; low 3, high 7 gives span 5 and results 3
    // to 7; high below low returns low.
    long long span = (long long)high - low + 1;
    if (span <= 0) return low;
    return (int)(low + r % span);
}

void Random::String(StrBuf *out, int length, char lowchar, char hichar)
{
    Seed();
    out->Clear();
    out->Terminate();
    int span = hichar - lowchar + 1;
    for (int i = 0; i < length; ++i) {
        unsigned r = (unsigned)random();
        char c = span > 0 ? (char)(lowchar + r % (unsigned)span) : lowchar;
        out->Extend(c);
    }
    out->Terminate();
}
