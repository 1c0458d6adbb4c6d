// Start-up of libcrypto for this program.
//
// The digests need no configuration file (reading it costs more than the
// program's own start-up) and no clean-up at exit; TLS wants the
// configuration file as the library would load it by default.  Whichever
// comes first, each gets what it needs.

#ifndef VARNEL_P4_SUPPORT_CRYPTOINIT_H
#define VARNEL_P4_SUPPORT_CRYPTOINIT_H

#include <openssl/types.h>

namespace CryptoInit {

// The library context of the digests: the default provider alone, loaded
// on first use without the configuration file.  Null when it could not be
// set up (the caller then falls back to the library's default context).
OSSL_LIB_CTX *DigestContext();

// Loads the configuration file the library would have loaded by default,
// when the lean start-up above skipped it.  Call before setting up TLS.
void LoadConfigForTls();

}  // namespace CryptoInit

#endif
