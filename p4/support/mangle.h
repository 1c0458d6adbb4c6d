// The library's 128-bit block scrambler for password exchanges with the
// server.  The five tables are this system's own (see mangle.cc); a
// scrambled value must be read again with the same tables.

#ifndef VARNEL_P4_SUPPORT_MANGLE_H
#define VARNEL_P4_SUPPORT_MANGLE_H

#include "p4/support/strbuf.h"

class Error;

class Mangle {
public:
    Mangle();

    // One 16-byte block through the scrambler.  Enciphering takes at most
    // 16 bytes of text (plain) or 32 hex characters (digest); deciphering
    // takes 32 hex characters.  Results are 32 upper-case hex characters,
    // except plain deciphering, which gives the text up to the first zero
    // byte.  Wrong lengths set MsgSupp::BadMangleParams.
    void DoIt(const StrPtr &data, const StrPtr &key, StrBuf &result, int decipher, int digest,
        Error *e);

    // Enciphers a text of any length, 16 bytes at a time.
    void In(const StrPtr &in, const StrPtr &key, StrBuf &result, Error *e);
    // Deciphers what In produced, 32 characters at a time.
    void Out(const StrPtr &out, const StrPtr &key, StrBuf &result, Error *e);
    // data = data XOR key, both 32 hex characters.
    void XOR(StrBuf &data, const StrPtr &key, Error *e);

    // The sixteen rounds on one block: message holds 128 bits (bit b of
    // byte i at index i * 8 + b, bit 0 the least significant), key the
    // 16 key bytes as 128 bits in the same layout.
    void Getdval(int decipher, int *message, int *key);

private:
    int o[8];
    int pr[8];
    int s0[16];
    int s1[16];
    int s2[8];
};

#endif
