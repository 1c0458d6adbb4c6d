// The RPC byte stream over TLS on a connected TCP socket.
//
// The TCP transport's socket, selector, break callback, addresses and
// port parser stay; the handshake, the transfer loop, closing and the
// encryption queries are TLS's.  The connecting side does not check a
// certificate chain: the server is identified by the fingerprint of its
// public key, known as soon as DoHandshake returns and before a byte of
// ours has been sent, so that the trust check can stop the connection
// first (see docs/tls.md).

#ifndef VARNEL_P4_NET_NETSSLTRANSPORT_H
#define VARNEL_P4_NET_NETSSLTRANSPORT_H

#include <cstdint>

#include "p4/net/netsslcredentials.h"
#include "p4/net/nettcptransport.h"
#include "p4/support/strbuf.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

class DateTimeHighPrecision;

class NetSslTransport : public NetTcpTransport {
public:
    NetSslTransport(int fd, bool fromAccept);
    NetSslTransport(int fd, bool fromAccept, NetSslCredentials &cred);
    ~NetSslTransport() override;

    void ClientMismatch(Error *e) override;
    // The handshake, once; on the connecting side it leaves the server
    // key's fingerprint behind.
    void DoHandshake(Error *e) override;
    void Close() override;
    // "encrypted".
    void GetEncryptionType(StrBuf &value) override;
    void GetPeerFingerprint(StrBuf &value) override;
    int SendOrReceive(NetIoPtrs &io, Error *se, Error *re) override;

    // The process-wide client context, made on first use.
    void SslClientInit(Error *e);
    // The process-wide server context, made on first use.
    void SslServerInit(StrPtr *listenAddress, Error *e);
    static void ValidateRuntimeVsCompiletimeSSLVersion(Error *e);
    // Appends "major.minor.fix" of an OpenSSL version number (either
    // numbering: 1.x's 0xMNNFFPPS and 3.x's 0xMNN00PPS).
    static void GetVersionString(StrBuf &out, unsigned long version);
    bool SslHandshake(Error *e);

    // The secondary cipher choice for TLS 1.2 (ssl.secondary.suite).
    static const char *ServerCipherList();

private:
    void Init();
    void HandshakeFailed(Error *e);
    bool TransferFailed(int n, bool reading, bool sendWanted, Error *err);
    // Bytes the socket has carried either way so far (records in part
    // included).
    uint64_t SocketBytes() const;

    BIO *bio;
    SSL *ssl;
    StrBuf cipherSuite;
    bool clientNotSsl;
    bool readAgain;  // a read ahead ended the stream or failed
    NetSslCredentials credentials;

    static SSL_CTX *sClientCtx;
    static SSL_CTX *sServerCtx;
};

// The difference a - b in milliseconds.
long long MillisecondDifference(const DateTimeHighPrecision &a, const DateTimeHighPrecision &b);

#endif
