// The 128-bit block scrambler used for password exchanges.
//
// A sixteen-round Feistel network: each round XORs one half with a
// function of the other half and eight key bytes, so deciphering is the
// same rounds with the key schedule reversed.
//
// The five tables below are this system's own choice (any values with the
// stated shapes work, as long as the side that reads a scrambled value uses
// the same ones).  They are chosen here, once:
//   o   diffusion offsets, one per bit position (a permutation of 0-7)
//   pr  bit permutation of each substituted byte (a permutation of 0-7)
//   s0  first substitution box (a permutation of 0-15)
//   s1  second substitution box (a permutation of 0-15)
//   s2  the entries 4-11 of s1 used when deciphering; they equal s1's own
//       entries, which is what makes deciphering undo enciphering.

#include "p4/support/mangle.h"

#include <cctype>
#include <cstring>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/strops.h"

namespace {

const int kO[8] = { 3, 6, 1, 4, 7, 2, 5, 0 };
const int kPr[8] = { 5, 2, 7, 0, 3, 6, 1, 4 };
const int kS0[16] = { 12, 5, 9, 2, 14, 0, 7, 11, 3, 15, 6, 8, 1, 10, 4, 13 };
const int kS1[16] = { 7, 13, 0, 10, 3, 9, 14, 4, 11, 1, 6, 15, 2, 12, 8, 5 };
const int kS2[8] = { 3, 9, 14, 4, 11, 1, 6, 15 };

inline int Bit(const int *bits, int byte, int bit) { return bits[byte * 8 + bit]; }

// Exactly 32 hexadecimal characters: a 16-byte value in text form.
bool IsHex32(const StrPtr &s)
{
    if (s.Length() != 32) return false;
    for (p4size_t i = 0; i < 32; ++i)
        if (!isxdigit((unsigned char)s.Text()[i])) return false;
    return true;
}

}  // namespace

Mangle::Mangle()
{
    memcpy(o, kO, sizeof(o));
    memcpy(pr, kPr, sizeof(pr));
    memcpy(s0, kS0, sizeof(s0));
    memcpy(s1, kS1, sizeof(s1));
    memcpy(s2, kS2, sizeof(s2));
}

void Mangle::Getdval(int decipher, int *message, int *key)
{
    if (decipher)
        for (int i = 0; i < 4; ++i) s1[8 + i] = s2[4 + i];

    // The halves as byte offsets into the message: L is written, R read.
    int l = 0, r = 8;
    int c = decipher ? 8 : 0;

    for (int round = 0; round < 16; ++round) {
        if (decipher) c = (c + 1) % 16;
        int k = c;
        for (int j = 0; j < 8; ++j) {
            int v = 0;
            for (int b = 0; b < 8; ++b) v |= Bit(message, r + j, b) << b;
            int x = v & 15, y = v >> 4;
            int sub = Bit(key, c, j) ? s1[y] * 16 + s0[x] : s1[x] * 16 + s0[y];

            for (int bit = 0; bit < 8; ++bit) {
                int p = pr[bit];
                int target = l + (j + o[bit]) % 8;
                message[target * 8 + bit] ^= ((sub >> p) & 1) ^ Bit(key, k, p);
            }
            if (decipher || j < 7) k = (k + 1) % 16;
        }
        int t = l;
        l = r;
        r = t;
        c = k;
    }

    // Exchange the two halves.
    for (int i = 0; i < 64; ++i) {
        int t = message[i];
        message[i] = message[64 + i];
        message[64 + i] = t;
    }
}

void Mangle::DoIt(const StrPtr &data, const StrPtr &key, StrBuf &result, int decipher, int digest,
    Error *e)
{
    if (e->Test()) return;

    bool ok = decipher ? data.Length() == 32 : digest ? data.Length() == 32 : data.Length() <= 16;
    if (!ok) {
        e->Set(MsgSupp::BadMangleParams);
        return;
    }

    unsigned char block[16] = { 0 };
    unsigned char keyBytes[16] = { 0 };
    memcpy(keyBytes, key.Text(), key.Length() < 16 ? key.Length() : 16);
    if (decipher || digest)
        StrOps::XtoO(data.Text(), block, 16);
    else
        memcpy(block, data.Text(), data.Length());

    int message[128], keyBits[128];
    for (int i = 0; i < 128; ++i) {
        message[i] = (block[i / 8] >> (i % 8)) & 1;
        keyBits[i] = (keyBytes[i / 8] >> (i % 8)) & 1;
    }

    if (decipher)
        for (int i = 0; i < 4; ++i) s1[4 + i] = s2[i];

    Getdval(decipher, message, keyBits);

    unsigned char out[16] = { 0 };
    for (int i = 0; i < 128; ++i) out[i / 8] |= (unsigned char)(message[i] << (i % 8));

    result.Clear();
    result.Terminate();
    if (!decipher || digest) {
        StrOps::OtoX(out, 16, result);
    } else {
        p4size_t n = 0;
        while (n < 16 && out[n]) ++n;
        result.Set((const char *)out, n);
    }
}

void Mangle::In(const StrPtr &in, const StrPtr &key, StrBuf &result, Error *e)
{
    StrBuf all, piece;
    for (p4size_t off = 0; off < in.Length(); off += 16) {
        p4size_t n = in.Length() - off < 16 ? in.Length() - off : 16;
        DoIt(StrRef(in.Text() + off, n), key, piece, 0, 0, e);
        if (e->Test()) return;
        all.Append(piece);
    }
    result.Set(all);
}

void Mangle::Out(const StrPtr &out, const StrPtr &key, StrBuf &result, Error *e)
{
    StrBuf all, piece;
    for (p4size_t off = 0; off < out.Length(); off += 32) {
        p4size_t n = out.Length() - off < 32 ? out.Length() - off : 32;
        // Each piece deciphers with a fresh set of tables.
        Mangle fresh;
        fresh.DoIt(StrRef(out.Text() + off, n), key, piece, 1, 0, e);
        if (e->Test()) return;
        all.Append(piece);
    }
    result.Set(all);
}

void Mangle::XOR(StrBuf &data, const StrPtr &key, Error *e)
{
    if (!IsHex32(data) || !IsHex32(key)) {
        e->Set(MsgSupp::BadMangleParams);
        return;
    }
    unsigned char a[16], b[16];
    StrOps::XtoO(data.Text(), a, 16);
    StrOps::XtoO(key.Text(), b, 16);
    for (int i = 0; i < 16; ++i) a[i] ^= b[i];
    data.Clear();
    StrOps::OtoX(a, 16, data);
}
