// See cryptoinit.h.

#include "p4/support/cryptoinit.h"

#include <atomic>
#include <mutex>

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>

namespace {

std::once_flag leanOnce;
std::atomic<bool> leanStart{ false };
OSSL_LIB_CTX *digestCtx = nullptr;

void LeanStart()
{
    // Only the first initialisation of the library decides; when TLS has
    // already started it, these options are simply ignored.  No clean-up
    // at exit: the process ends and the memory with it.
    // The legacy name tables stay: certificate checks in TLS look digests
    // up by their legacy names.
    leanStart = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT,
                    nullptr) == 1;
    OSSL_LIB_CTX *c = OSSL_LIB_CTX_new();
    if (c && OSSL_PROVIDER_load(c, "default")) {
        digestCtx = c;
        return;
    }
    OSSL_LIB_CTX_free(c);
}

}  // namespace

OSSL_LIB_CTX *CryptoInit::DigestContext()
{
    std::call_once(leanOnce, LeanStart);
    return digestCtx;
}

void CryptoInit::LoadConfigForTls()
{
    static std::once_flag configOnce;
    std::call_once(configOnce, [] {
        // The library's own default: the file named by OPENSSL_CONF or the
        // system's, a missing file being no error.
        if (leanStart)
            CONF_modules_load_file(nullptr, nullptr,
                CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
                    CONF_MFLAGS_IGNORE_RETURN_CODES);
    });
}
