// What a server presents and what the trust file holds come from outside:
// the input is taken as a certificate (DER, else PEM) for the credentials,
// and as a trust file for the key check.  The fingerprint of any accepted
// certificate has its fixed form; the check answers or fails cleanly.
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "p4/net/netsslcredentials.h"
#include "p4/rpc/rpc.h"
#include "p4/support/error.h"

namespace {

void Check(bool ok)
{
    if (!ok) abort();
}

void AsCertificate(const uint8_t* data, size_t size)
{
    const unsigned char* p = data;
    X509* cert = d2i_X509(nullptr, &p, (long)size);
    if (!cert) {
        BIO* b = BIO_new_mem_buf(data, (int)size);
        cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        BIO_free(b);
    }
    if (!cert) return;
    NetSslCredentials cred;
    Error e;
    cred.SetCertificate(cert, &e);
    X509_free(cert);
    const StrPtr* fp = cred.GetFingerprint();
    if (e.Test()) {
        Check(fp->Length() == 0 && !cred.GetCertificate());
        return;
    }
    Check(fp->Length() == 59);
    for (int i = 0; i < 59; ++i)
        Check(i % 3 == 2 ? fp->Text()[i] == ':' : strchr("0123456789ABCDEF", fp->Text()[i]) != nullptr);
    StrBuf when;
    cred.GetExpiration(when);
}

void AsTrustFile(const uint8_t* data, size_t size)
{
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/varnel-trust-fuzz.XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) return;
        close(fd);
        path = tmpl;
        atexit([] {
            unlink(path.c_str());
            unlink((path + ".lck").c_str());
        });
    }
    unlink(path.c_str());
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);

    Error e;
    Rpc::CheckKnownHost(&e, StrRef(path.c_str()), StrRef("127.0.0.1:1666"),
                        StrRef("0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AsCertificate(data, size);
    AsTrustFile(data, size);
    return 0;
}
