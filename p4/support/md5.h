// The message digest of RFC 1321, written as 32 upper-case hexadecimal
// characters.  One object digests one message; after Final it is spent.

#ifndef VARNEL_P4_SUPPORT_MD5_H
#define VARNEL_P4_SUPPORT_MD5_H

#include <cstddef>

#include "p4/support/strbuf.h"

class MD5 {
public:
    MD5();
    ~MD5();

    MD5(const MD5 &) = delete;
    MD5 &operator=(const MD5 &) = delete;

    void Update(const StrPtr &data);
    void Update(const void *data, size_t len);

    // The 16-byte digest.
    void Final(unsigned char digest[16]);
    // `out` becomes the digest as 32 upper-case hexadecimal characters.
    void Final(StrBuf &out);

private:
    // libcrypto's digest context (EVP_MD_CTX); kept opaque here because
    // OpenSSL's own md5.h declares a function named MD5.
    void *ctx;
};

#endif
