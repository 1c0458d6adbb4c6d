// The TLS endpoint.

#include "p4/net/netsslendpoint.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "p4/msgs/msgrpc.h"
#include "p4/net/netsslcredentials.h"
#include "p4/net/netssltransport.h"
#include "p4/net/netutils.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"

NetSslEndPoint::~NetSslEndPoint() { delete serverCredentials; }

// Left empty when this endpoint holds no credentials, as on the connecting side.
void NetSslEndPoint::GetExpiration(StrBuf &buf)
{
    buf.Clear();
    if (serverCredentials) serverCredentials->GetExpiration(buf);
}

void NetSslEndPoint::GetMyFingerprint(StrBuf &value)
{
    value.Clear();
    if (serverCredentials && serverCredentials->GetFingerprint()->Length())
        value.Set(*serverCredentials->GetFingerprint());
}

NetTransport *NetSslEndPoint::Connect(Error *e)
{
    // As the TCP endpoint connects, without its final "connect failed"
    // line: the resolution or connect error says it already.
    int fd = BindOrConnect(AT_CONNECT, e);
    // Null with e already set by the resolve or connect step.
    if (fd < 0) {
        if (p4debug.GetLevel(DT_SSL) >= 1)
            p4debug.printf("%s NetSslEndpoint::Connect In fail error code.\n", Prefix());
        return nullptr;
    }
    if (p4debug.GetLevel(DT_SSL) >= 4)
        p4debug.printf("%s NetSslEndpoint setup connect socket on %d\n", Prefix(), fd);

    // Ignoring SIGPIPE makes a write to a closed peer fail with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    NetSslTransport *t = new NetSslTransport(fd, false);
    t->SetPortParser(ppaddr);
    // Builds the shared client context only on the first call; the handshake itself runs on the
    // transport's first SendOrReceive.
    t->SslClientInit(e);
    return t;
}

void NetSslEndPoint::Listen(Error *e)
{
    // The first Listen loads the key and certificate; later ones only check that they are still
    // held, so a failure returns before any TCP socket is opened.
    if (!serverCredentials) {
        serverCredentials = new NetSslCredentials(false);
        serverCredentials->ReadCredentials(e);
        if (e->Test()) return;
    } else {
        serverCredentials->HaveCredentials(e);
        if (e->Test()) return;
    }
    NetTcpEndPoint::Listen(e);
}

void NetSslEndPoint::ListenCheck(Error *e) { e->Set(MsgRpc::SslInvalid) << ppaddr.String(); }

NetTransport *NetSslEndPoint::Accept(KeepAlive *, Error *e)
{
    if (p4debug.GetLevel(DT_SSL) >= 4)
        p4debug.printf("%s NetSslEndpoint accept on %d\n", Prefix(), s);
    int fd;
    // Accept is retried when a signal interrupts it.
    do {
        fd = accept(s, nullptr, nullptr);
    } while (fd < 0 && errno == EINTR);
    // Without credentials no handshake is possible, so the accepted socket is closed and this
    // counts as an accept failure.
    if (fd < 0 || !serverCredentials) {
        if (fd >= 0) close(fd);
        e->Net("accept", "socket");
        if (p4debug.GetLevel(DT_SSL) >= 1)
            p4debug.printf("NetSslEndpoint::Accept In fail error code.\n");
        e->Set(MsgRpc::SslAccept) << ppaddr.String();
        return nullptr;
    }
    // Close-on-exec keeps the connection out of child processes; if F_GETFD fails, the flags are
    // left alone.
    int flags = fcntl(fd, F_GETFD, 0);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);

    NetSslTransport *t = new NetSslTransport(fd, true, *serverCredentials);
    t->SetPortParser(ppaddr);
    t->SslServerInit(GetListenAddress(NetUtils::RAF_PORT), e);
    return t;
}
