// The endpoint of TLS port strings ("ssl", "ssl4", "ssl6", "ssl46",
// "ssl64"): the TCP endpoint for addresses and sockets, handing out TLS
// transports whose handshake the caller runs next.  On the serving side
// it owns the server's key and certificate.

#ifndef VARNEL_P4_NET_NETSSLENDPOINT_H
#define VARNEL_P4_NET_NETSSLENDPOINT_H

#include "p4/net/nettcpendpoint.h"

class NetSslCredentials;

class NetSslEndPoint : public NetTcpEndPoint {
public:
    explicit NetSslEndPoint(Error *e) : NetTcpEndPoint(e), serverCredentials(nullptr) {}
    ~NetSslEndPoint() override;

    void GetExpiration(StrBuf &buf) override;
    void GetMyFingerprint(StrBuf &value) override;
    void Listen(Error *e) override;
    void ListenCheck(Error *e) override;
    NetTransport *Connect(Error *e) override;
    NetTransport *Accept(KeepAlive *breakCallback, Error *e) override;

private:
    NetSslCredentials *serverCredentials;  // owned; serving side only
};

#endif
