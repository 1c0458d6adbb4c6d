// The endpoint of every TCP port string: resolves the parsed address,
// picks the address family, sets the socket options, and connects (or
// listens and accepts), handing out NetTcpTransports.

#ifndef VARNEL_P4_NET_NETTCPENDPOINT_H
#define VARNEL_P4_NET_NETTCPENDPOINT_H

#include "p4/net/netendpoint.h"
#include "p4/support/strbuf.h"

class Error;
class NetAddrInfo;

// What a socket is for.
enum AddrType {
    AT_LISTEN = 0,  // bind for listening
    AT_CHECK = 1,   // bind only, to test that an address can be listened on
    AT_CONNECT = 2  // connect to a server
};

class NetTcpEndPoint : public NetEndPoint {
public:
    explicit NetTcpEndPoint(Error *e);
    ~NetTcpEndPoint() override;

    NetTcpEndPoint(const NetTcpEndPoint &) = delete;
    NetTcpEndPoint &operator=(const NetTcpEndPoint &) = delete;

    StrPtr *GetListenAddress(int raf_flags) override;
    StrPtr *GetHost() override;
    StrBuf GetPrintableHost() override;
    bool IsAccepted() override { return isAccepted; }
    void Listen(Error *e) override;
    void ListenCheck(Error *e) override;
    void Unlisten() override;
    NetTransport *Connect(Error *e) override;
    NetTransport *Accept(KeepAlive *breakCallback, Error *e) override;
    int IsSingle() override { return 0; }
    int GetFd() override { return s; }

    // Called at the end of socket set-up; nothing here.
    virtual void MoreSocketSetup(int fd, AddrType type, Error *e);

    static void GetListenAddress(int fd, int raf_flags, StrBuf &out);

    // Does the port string name this machine?  True for an empty port
    // string, a command port, or one without a host.
    bool IsLocalHost(const StrPtr &portString, AddrType type);

    // A connected Unix-domain stream socket for path, or -1 with
    // MsgRpc::UnixDomainOpen.
    static int OpenUnixSocket(const StrBuf &path, Error &e);

    // The endpoint's parsed port string (the factory copies it in).
    void SetPortParser(const NetPortParser &p) { ppaddr = p; }

protected:
    bool GetAddrInfo(AddrType type, NetAddrInfo &ai, Error *e);
    int BindOrConnect(AddrType type, Error *e);
    int CreateSocket(AddrType type, const NetAddrInfo &ai, int family, bool useAlternate, Error *e);
    void SetupSocket(int fd, int family, AddrType type, Error *e);

    const char *Prefix() const { return isAccepted ? "->" : "<-"; }

    int s;                 // the listening socket; -1 when none
    StrBuf listenAddress;  // scratch for GetListenAddress
    StrBuf ipAddr;         // scratch for GetHost
};

#endif
