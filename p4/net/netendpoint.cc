// The endpoint interface and the factory that picks an endpoint class
// from a port string.

#include "p4/net/netendpoint.h"

#include "p4/msgs/msgrpc.h"
#include "p4/net/nettcpendpoint.h"
#include "p4/support/error.h"

namespace {

// Stands for a port whose kind of connection this build cannot make yet
// (TLS, command pipes).  Every attempt to use it fails with the same
// clear message, so a caller that overlooked the factory's error still
// gets it.
class NetUnavailableEndPoint : public NetEndPoint {
public:
    NetUnavailableEndPoint(bool tls, const char *addr, Error *e) : tls(tls), port(addr)
    {
        Report(e);
    }

    StrPtr *GetListenAddress(int) override { return &unknown; }
    StrPtr *GetHost() override
    {
        host.Set(ppaddr.Host());
        return &host;
    }
    void Listen(Error *e) override { Report(e); }
    void ListenCheck(Error *e) override { Report(e); }
    void Unlisten() override {}
    NetTransport *Connect(Error *e) override
    {
        Report(e);
        return nullptr;
    }
    NetTransport *Accept(KeepAlive *, Error *e) override
    {
        Report(e);
        return nullptr;
    }
    int IsSingle() override { return 0; }

private:
    void Report(Error *e)
    {
        if (!e) return;
        if (tls) {
            e->Set(E_FAILED, "TLS connections (port '%port%') are not available in this build.") << port;
            e->Set(MsgRpc::SslNoSsl);
        } else {
            e->Set(E_FAILED, "Command-pipe connections (port '%port%') are not available in this build.")
                << port;
            e->Set(MsgRpc::Stdio);
        }
    }

    bool tls;
    StrBuf port;
    StrBuf host;
    StrBuf unknown{"unknown"};
};

}  // namespace

NetEndPoint *NetEndPoint::Create(const char *addr, Error *e)
{
    NetPortParser parsed(addr ? addr : "");
    NetEndPoint *ep;
    if (parsed.MustRSH() || parsed.MustJSH())
        ep = new NetUnavailableEndPoint(false, parsed.String().Text(), e);
    else if (parsed.MustSSL())
        ep = new NetUnavailableEndPoint(true, parsed.String().Text(), e);
    else
        ep = new NetTcpEndPoint(e);
    ep->ppaddr = parsed;
    return ep;
}

NetEndPoint::NetEndPoint() : isAccepted(false) {}

NetEndPoint::~NetEndPoint() {}

void NetEndPoint::GetExpiration(StrBuf &buf)
{
    buf.Clear();
    if (buf.BufSize()) buf.Terminate();
}

StrBuf NetEndPoint::GetPrintableHost()
{
    StrPtr *h = GetHost();
    return h ? StrBuf(*h) : StrBuf();
}

void NetEndPoint::GetMyFingerprint(StrBuf &value)
{
    value.Clear();
    if (value.BufSize()) value.Terminate();
}

bool NetEndPoint::IsAccepted() { return isAccepted; }

int NetEndPoint::GetFd() { return -1; }
