// MD5 over libcrypto's block function (assembler on x86-64).

// The low-level MD5 calls are marked deprecated in OpenSSL 3 in favour of
// EVP; they remain supported, avoid EVP's per-object allocation and fetch,
// and are what the file layer's many small digests want.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "p4/support/md5.h"

MD5::MD5() { MD5_Init(&ctx); }

void MD5::Update(const StrPtr& data) { MD5_Update(&ctx, data.Text(), data.Length()); }

void MD5::Update(const void* data, size_t len) { MD5_Update(&ctx, data, len); }

void MD5::Final(unsigned char digest[16]) { MD5_Final(digest, &ctx); }

void MD5::Final(StrBuf& out) {
    static const char hex[] = "0123456789ABCDEF";
    unsigned char d[16];
    Final(d);
    out.Clear();
    char* p = out.Alloc(32);
    for (int i = 0; i < 16; ++i) {
        p[2 * i] = hex[d[i] >> 4];
        p[2 * i + 1] = hex[d[i] & 15];
    }
    out.Terminate();
}
