// The endpoint interface and the factory that picks an endpoint class
// from a port string.

#include "p4/net/netendpoint.h"

#include "p4/net/netsslendpoint.h"
#include "p4/net/netstdendpoint.h"
#include "p4/net/nettcpendpoint.h"
#include "p4/support/error.h"

NetEndPoint *NetEndPoint::Create(const char *addr, Error *e)
{
    // A null addr is parsed as empty text rather than rejected.
    NetPortParser parsed(addr ? addr : "");
    NetEndPoint *ep;
    // rsh and jsh share the command-pipe class; the flag tells it which of the two it is.
    if (parsed.MustRSH() || parsed.MustJSH())
        ep = new NetStdioEndPoint(parsed.MustJSH(), e);
    else if (parsed.MustSSL())
        ep = new NetSslEndPoint(e);
    else
        ep = new NetTcpEndPoint(e);
    // The parsed port is stored only after construction. It is stored even when construction set
    // e.
    ep->ppaddr = parsed;
    return ep;
}

NetEndPoint::NetEndPoint() : isAccepted(false) {}

NetEndPoint::~NetEndPoint() {}

void NetEndPoint::GetExpiration(StrBuf &buf)
{
    buf.Clear();
    // Terminate is called only when the buffer has storage.
    if (buf.BufSize()) buf.Terminate();
}

StrBuf NetEndPoint::GetPrintableHost()
{
    StrPtr *h = GetHost();
    // A null host gives empty text.
    return h ? StrBuf(*h) : StrBuf();
}

void NetEndPoint::GetMyFingerprint(StrBuf &value)
{
    value.Clear();
    if (value.BufSize()) value.Terminate();
}

bool NetEndPoint::IsAccepted() { return isAccepted; }

// -1 means the endpoint exposes no descriptor.
int NetEndPoint::GetFd() { return -1; }
