// MD5 over libcrypto (assembler block function on x86-64).

#include "p4/support/md5.h"

#include <cstdlib>

#include <openssl/evp.h>

#include "p4/support/cryptoinit.h"
#include "p4/support/strops.h"

namespace {

// Fetched once, from a context with the default provider alone (no
// configuration file, no legacy name tables): the implicit fetch behind
// EVP_md5() would otherwise be repeated for every digest, and the default
// context's start-up costs more than the rest of the program's.  Kept for
// the life of the process.
const EVP_MD *Md5Method()
{
    static const EVP_MD *md = [] {
        const EVP_MD *m = EVP_MD_fetch(CryptoInit::DigestContext(), "MD5", nullptr);
        return m ? m : EVP_md5();
    }();
    return md;
}

EVP_MD_CTX *Ctx(void *p) { return static_cast<EVP_MD_CTX *>(p); }

}  // namespace

MD5::MD5()
{
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    // Out of memory, or a library without MD5: no digest can be made, and
    // a wrong digest must never be handed out.
    if (!c || EVP_DigestInit_ex(c, Md5Method(), nullptr) != 1) std::abort();
    ctx = c;
}

MD5::~MD5() { EVP_MD_CTX_free(Ctx(ctx)); }

void MD5::Update(const StrPtr &data) { Update(data.Text(), data.Length()); }

void MD5::Update(const void *data, size_t len)
{
    if (len) EVP_DigestUpdate(Ctx(ctx), data, len);
}

void MD5::Final(unsigned char digest[16])
{
    unsigned int n = 16;
    EVP_DigestFinal_ex(Ctx(ctx), digest, &n);
}

void MD5::Final(StrBuf &out)
{
    unsigned char d[16];
    Final(d);
    out.Clear();
    StrOps::OtoX(d, 16, out);
}
