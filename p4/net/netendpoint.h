// An endpoint stands for one port string: it knows the parsed address
// and makes transports, by connecting (client side) or accepting (server
// side).  NetEndPoint::Create picks the endpoint class from the port
// string's transport prefix.

#ifndef VARNEL_P4_NET_NETENDPOINT_H
#define VARNEL_P4_NET_NETENDPOINT_H

#include "p4/net/netportparser.h"
#include "p4/net/nettransport.h"
#include "p4/support/strbuf.h"

class Error;

class NetEndPoint {
public:
    // Parses addr and makes the endpoint its prefix asks for: a command
    // pipe for "rsh" and "jsh", TLS for the "ssl" family, else TCP.  Never
    // null: a failure is reported in e and the endpoint returned all the
    // same.  Owned by the caller.
    static NetEndPoint *Create(const char *addr, Error *e);

    NetEndPoint();

    // Accepting side's certificate expiry text (TLS only).
    virtual void GetExpiration(StrBuf &buf);
    virtual ~NetEndPoint();

    virtual StrPtr *GetListenAddress(int raf_flags) = 0;
    virtual StrPtr *GetHost() = 0;
    virtual StrBuf GetPrintableHost();
    virtual void GetMyFingerprint(StrBuf &value);
    virtual bool IsAccepted();

    virtual void Listen(Error *e) = 0;
    virtual void ListenCheck(Error *e) = 0;
    virtual void Unlisten() = 0;
    // A new transport owned by the caller, or null with e set.
    virtual NetTransport *Connect(Error *e) = 0;
    // Waits for one partner on a listening endpoint, polling
    // breakCallback.
    virtual NetTransport *Accept(KeepAlive *breakCallback, Error *e) = 0;
    // Non-zero when the endpoint serves exactly one partner.
    virtual int IsSingle() = 0;
    virtual int GetFd();

    // The parsed host-and-port text.
    const StrPtr &GetAddress() const { return ppaddr.HostPort(); }
    const NetPortParser &GetPortParser() const { return ppaddr; }

protected:
    NetPortParser ppaddr;
    bool isAccepted;
};

#endif
