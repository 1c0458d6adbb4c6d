// A fixed set of bits, also usable as a descriptor set for select().

#ifndef VARNEL_P4_SUPPORT_BITARRAY_H
#define VARNEL_P4_SUPPORT_BITARRAY_H

#include <cstdint>
#include <sys/select.h>

class BitArray {
public:
    // Room for bits 0 .. n (n / 64 + 1 words), all clear.  Indexes are not
    // checked: size the set for the largest index used.
    explicit BitArray(int n);
    BitArray(const BitArray &) = delete;
    BitArray &operator=(const BitArray &) = delete;
    ~BitArray() { delete[] w; }

    int operator[](int p) const { return (int)((w[p >> 6] >> (p & 63)) & 1); }

    // Test and set: 1 when the bit was already set.
    int tas(int p)
    {
        uint64_t m = (uint64_t)1 << (p & 63);
        if (w[p >> 6] & m) return 1;
        w[p >> 6] |= m;
        return 0;
    }

    // Clear the bit, returning its previous value.
    int clear(int p)
    {
        uint64_t m = (uint64_t)1 << (p & 63);
        int was = (w[p >> 6] & m) != 0;
        w[p >> 6] &= ~m;
        return was;
    }

    // The words as a descriptor set (bit p of the set is descriptor p).
    fd_set *fdset() { return reinterpret_cast<fd_set *>(w); }

    int Words() const { return nWords; }

private:
    uint64_t *w;
    int nWords;
};

#endif
