// Bit sets.

#include "p4/support/bitarray.h"

#include <cstring>

BitArray::BitArray(int n)
{
    if (n < 0) n = 0;
    nWords = n / 64 + 1;
    // Never smaller than a whole fd_set, so that the set is safe to hand
    // to the FD_* macros as well as to select().
    int alloc = nWords;
    int fdWords = (int)(sizeof(fd_set) / sizeof(uint64_t));
    if (alloc < fdWords) alloc = fdWords;
    w = new uint64_t[alloc];
    memset(w, 0, sizeof(uint64_t) * alloc);
}
