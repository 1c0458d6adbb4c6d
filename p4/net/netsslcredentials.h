// A private key, a certificate and the fingerprint of the certificate's
// public key.
//
// On the connecting side it takes the certificate a TLS server presents,
// checks its validity dates and computes the fingerprint that identifies
// the server for the trust check.  On the accepting side it reads the
// server's key and certificate from the credentials directory (P4SSLDIR),
// checks that directory and the files for owner and permissions, and can
// generate a fresh self-signed pair.
//
// The fingerprint: SHA-1 over the DER form of the certificate's
// SubjectPublicKeyInfo, 20 upper-case hexadecimal pairs joined by ':'.
//
// Ownership: every key and certificate this object holds is a reference of
// its own (OpenSSL reference counts), released by the destructor; copies
// take references of their own.  A pointer handed out by GetCertificate or
// GetPrivateKey stays valid while this object holds it.

#ifndef VARNEL_P4_NET_NETSSLCREDENTIALS_H
#define VARNEL_P4_NET_NETSSLCREDENTIALS_H

#include "p4/support/strbuf.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

class Error;
class PathSys;

class NetSslCredentials {
public:
    explicit NetSslCredentials(bool isTest = false);
    NetSslCredentials(NetSslCredentials &rhs);
    NetSslCredentials &operator=(NetSslCredentials &rhs);
    ~NetSslCredentials();

    // Connecting side: takes (a reference to) the partner's certificate,
    // checks its dates and computes its fingerprint.  On failure nothing
    // is kept.
    void SetCertificate(X509 *cert, Error *e);

    const StrPtr *GetFingerprint() const { return &fingerprint; }
    X509 *GetCertificate() const { return certificate; }
    EVP_PKEY *GetPrivateKey() const { return privateKey; }

    // Accepting side.
    void ReadCredentials(Error *e);
    void GenerateCredentials(Error *e);
    void ValidateSslDir(Error *e);
    void ValidateCredentialFiles(Error *e);
    void ValidateCertDateRange(Error *e);
    void GetExpiration(StrBuf &buf);
    void HaveCredentials(Error *e);

    // Whether the destructor releases the key / the certificate.
    void SetOwnCert(bool b) { ownCert = b; }
    void SetOwnKey(bool b) { ownKey = b; }
    void SetCertC(StrBuf &v) { certC.Set(v); }
    void SetCertCN(StrBuf &v) { certCN.Set(v); }
    void SetCertL(StrBuf &v) { certL.Set(v); }
    void SetCertO(StrBuf &v) { certO.Set(v); }
    void SetCertST(StrBuf &v) { certST.Set(v); }
    void SetSslDir(StrPtr *dir);
    const StrPtr &GetSslDir() const { return sslDir; }

    void GetCredentialFilepaths(PathSys *keyFile, PathSys *certFile, Error *e);
    void CompareDirUid(Error *e);
    void CompareFileUids(Error *e);
    void ParseConfig(Error *e);
    void MakeSslCredentials(Error *e);
    void WriteCredentials(PathSys *keyFile, PathSys *certFile, Error *e);
    void GetFingerprintFromCert(Error *e);

private:
    void Copy(const NetSslCredentials &rhs);
    void ForgetCertificate();
    void ForgetKey();

    EVP_PKEY *privateKey;
    X509 *certificate;
    StrBuf fingerprint;
    StrBuf certC;
    StrBuf certCN;
    StrBuf certST;
    StrBuf certL;
    StrBuf certO;
    int certEX;
    int certSV;
    int certUNITS;
    bool ownKey;
    bool ownCert;
    StrBuf sslDir;
};

// The command-line utility entries of the TLS credentials.
enum RpcUtilityType {
    Generate_Uninitialized = 0,
    Generate_Credentials = 1,
    Generate_Fingerprint = 2
};

class RpcUtility {
public:
    // Generate_Credentials makes a key pair in P4SSLDIR;
    // Generate_Fingerprint reads it and prints "Fingerprint: ..." (to
    // standard error: standard output carries the host protocol).
    static void Generate(RpcUtilityType type, Error *e);
};

#endif
