// The TCP endpoint: resolution, family order, socket options, connect,
// listen and accept.

#include "p4/net/nettcpendpoint.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "p4/msgs/msgrpc.h"
#include "p4/net/netaddrinfo.h"
#include "p4/net/nettcptransport.h"
#include "p4/net/netutils.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"

namespace {

// Both listening and the listen check count as listening, so both get AI_PASSIVE on a resolver
// retry and SO_REUSEADDR on the socket.
bool Listening(AddrType type) { return type == AT_LISTEN || type == AT_CHECK; }

// Keeps the descriptor out of any program this process later execs, such as a command-pipe child.
void SetCloseOnExec(int fd)
{
    int flags = fcntl(fd, F_GETFD, 0);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Logs the hints in use at debug level 1; with a retry tag the line also carries the prefix and
// says which retry this is.
void TraceResolve(const char *who, const char *prefix, const char *retry, const NetAddrInfo &ai)
{
    if (p4debug.GetLevel(DT_NET) < 1) return;
    StrBuf port;
    port << "[" << ai.Host() << "]:" << ai.Port();
    if (retry)
        p4debug.printf("%s %s(port=%s, family=%d, flags=0x%x) %s\n", prefix, who, port.Text(),
            ai.GetHintsFamily(), ai.GetHintsFlags(), retry);
    else
        p4debug.printf("%s(port=%s, family=%d, flags=0x%x)\n", who, port.Text(),
            ai.GetHintsFamily(), ai.GetHintsFlags());
}

// Resolves with the hints that pp and type call for, retrying as the
// system resolvers require: once without the flags a resolver rejects,
// once more without AI_ADDRCONFIG for a name that is then unknown.
bool Resolve(const NetPortParser &pp, AddrType type, NetAddrInfo &ai, Error *e, const char *who,
    const char *prefix)
{
    // Each attempt starts from a clear error, so only the last resolver failure is reported.
    e->Clear();

    // A numeric port must fit in 16 bits; a negative number never does.
    StrBuf port(ai.Port());
    if (port.IsNumeric() && (uint32_t)port.Atoi64() > 65535) {
        e->Set(MsgRpc::TcpPortInvalid) << port;
        return false;
    }

    // The family hint follows the port's hard requirement; without one, AF_UNSPEC lets the
    // resolver return both families.
    ai.SetHintsFamily(pp.MustIPv4() ? AF_INET : pp.MustIPv6() ? AF_INET6 : AF_UNSPEC);

    // Connecting asks for AI_ALL|AI_ADDRCONFIG, or only AI_ALL when IPv6 is wanted. Listening adds
    // AI_PASSIVE, plus AI_V4MAPPED when either family may serve. For example, a listen that may
    // use both and does not want IPv6 sends AI_PASSIVE|AI_ALL|AI_ADDRCONFIG|AI_V4MAPPED.
    int flags;
    if (type == AT_CONNECT) {
        flags = pp.WantIPv6() ? AI_ALL : (AI_ALL | AI_ADDRCONFIG);
    } else {
        flags = pp.WantIPv6() ? (AI_PASSIVE | AI_ALL) : (AI_PASSIVE | AI_ALL | AI_ADDRCONFIG);
        if (pp.MayIPv4() && pp.MayIPv6()) flags |= AI_V4MAPPED;
    }
    ai.SetHintsFlags(flags);
    TraceResolve(who, prefix, nullptr, ai);

    if (ai.GetInfo(e)) return true;

    // A resolver that rejects the flag set is asked again with only AI_PASSIVE (when listening)
    // and AI_ADDRCONFIG (unless IPv6 is wanted). AI_ALL and AI_V4MAPPED are dropped.
    if (ai.GetStatus() == EAI_BADFLAGS) {
        flags = (Listening(type) ? AI_PASSIVE : 0) | (pp.WantIPv6() ? 0 : AI_ADDRCONFIG);
        ai.SetHintsFlags(flags);
        TraceResolve(who, prefix, "[retry]", ai);
        e->Clear();
        if (ai.GetInfo(e)) return true;
    }

    // Uses the flags from the latest attempt. The name is asked once more without AI_ADDRCONFIG,
    // so a host whose families are not configured locally can still resolve.
    if (ai.GetStatus() == EAI_NONAME && (flags & AI_ADDRCONFIG)) {
        flags &= ~AI_ADDRCONFIG;
        ai.SetHintsFlags(flags);
        TraceResolve(who, prefix, "[retry-2]", ai);
        e->Clear();
        return ai.GetInfo(e);
    }
    return false;
}

}  // namespace

// Network start-up failure is reported through e only when e is given; the endpoint is still
// built.
NetTcpEndPoint::NetTcpEndPoint(Error *e) : s(-1)
{
    int r = NetUtils::InitNetwork();
    if (r && e) {
        StrNum n(r);
        e->Net("Network initialization failure", n);
    }
}

NetTcpEndPoint::~NetTcpEndPoint()
{
    Unlisten();
    NetUtils::CleanupNetwork();
}

void NetTcpEndPoint::MoreSocketSetup(int, AddrType, Error *) {}

// BindOrConnect has already put the cause in e; the connect message with host:port is added on top
// of it.
NetTransport *NetTcpEndPoint::Connect(Error *e)
{
    int fd = BindOrConnect(AT_CONNECT, e);
    if (fd < 0) {
        e->Set(MsgRpc::TcpConnect) << ppaddr.HostPort();
        return nullptr;
    }
    if (p4debug.GetLevel(DT_NET) >= 1)
        p4debug.printf("%s NetTcpEndpoint connect on %d\n", Prefix(), fd);

    // From the first connection on, a partner that goes away while we
    // write must be an error, never a signal that ends the process.
    signal(SIGPIPE, SIG_IGN);

    // The transport takes ownership of the connected descriptor and gets the same port parser as
    // the endpoint.
    NetTcpTransport *t = new NetTcpTransport(fd, false);
    t->SetPortParser(ppaddr);
    return t;
}

StrPtr *NetTcpEndPoint::GetHost()
{
    ipAddr.Set(ppaddr.Host());
    return &ipAddr;
}

// A bare IPv6 host is bracketed so that a following port can be told apart, e.g. "::1" becomes
// "[::1]"; other hosts are returned as they are.
StrBuf NetTcpEndPoint::GetPrintableHost()
{
    const StrBuf &host = ppaddr.Host();
    if (host.Length() && host[0] != '[' && NetUtils::IsIpV6Address(host.Text(), true)) {
        StrBuf b;
        b << "[" << host << "]";
        return b;
    }
    return host;
}

StrPtr *NetTcpEndPoint::GetListenAddress(int raf_flags)
{
    GetListenAddress(s, raf_flags, listenAddress);
    return &listenAddress;
}

void NetTcpEndPoint::GetListenAddress(int fd, int raf_flags, StrBuf &out)
{
    // A socket's own address, whether it listens or is connected.
    NetTcpTransport::GetAddress(fd, raf_flags, out);
}

void NetTcpEndPoint::Unlisten()
{
    if (s >= 0) {
        close(s);
        s = -1;
    }
}

// Hands the endpoint's own port parser to Resolve; the prefix tags the debug lines.
bool NetTcpEndPoint::GetAddrInfo(AddrType type, NetAddrInfo &ai, Error *e)
{
    return Resolve(ppaddr, type, ai, e, "NetTcpEndPoint::GetAddrInfo", Prefix());
}

// Returns a bound or connected descriptor, or -1 with e set. On success e is cleared, so a failed
// first family leaves no error behind.
int NetTcpEndPoint::BindOrConnect(AddrType type, Error *e)
{
    StrBuf host(ppaddr.Host());
    StrBuf port(ppaddr.Port());
    // The check resolves only a host: with no host part, the whole port string is used as the
    // host, and no port is given. Port validation is skipped here.
    if (type == AT_CHECK) {
        if (!host.Length()) host.Set(ppaddr.HostPort());
        port.Clear();
    } else if (!ppaddr.IsValid(e)) {
        return -1;
    }

    NetAddrInfo ai(host, port);
    if (!GetAddrInfo(type, ai, e)) return -1;

    // Under RFC 3484 order the resolver's first entry is tried, whatever its family; otherwise the
    // preferred family is tried first.
    int first = ppaddr.MustRfc3484() ? AF_UNSPEC : ppaddr.PreferIPv6() ? AF_INET6 : AF_INET;
    int fd = CreateSocket(type, ai, first, false, e);
    if (fd >= 0) {
        e->Clear();
        return fd;
    }

    // A second and last try. Under RFC 3484 it uses the family opposite the first entry's;
    // otherwise it uses the other family, but only when the port allows it.
    if (ppaddr.MustRfc3484())
        fd = CreateSocket(type, ai, AF_UNSPEC, true, e);
    else if (first == AF_INET6 && ppaddr.MayIPv4())
        fd = CreateSocket(type, ai, AF_INET, false, e);
    else if (first == AF_INET && ppaddr.MayIPv6())
        fd = CreateSocket(type, ai, AF_INET6, false, e);

    if (fd >= 0) {
        e->Clear();
        return fd;
    }
    return -1;
}

// Uses only the first resolved entry of the wanted family. For example, with entries [AF_INET6,
// AF_INET] and useAlternate set, want becomes AF_INET and the second entry is used.
int NetTcpEndPoint::CreateSocket(AddrType type, const NetAddrInfo &ai, int family,
    bool useAlternate, Error *e)
{
    const addrinfo *entry = nullptr;
    int want = family;
    if (useAlternate && family == AF_UNSPEC) {
        if (!ai.begin()) return -1;
        want = ai.begin()->ai_family == AF_INET ? AF_INET6 : AF_INET;
    }
    for (const addrinfo *p = ai.begin(); p != ai.end(); p = p->ai_next)
        if (want == AF_UNSPEC || p->ai_family == want) {
            entry = p;
            break;
        }
    // No entry of that family gives -1 with no new error text, so the caller keeps any earlier
    // one.
    if (!entry) return -1;

    StrBuf where;
    NetUtils::GetAddress(entry->ai_family, entry->ai_addr, NetUtils::RAF_PORT, where);
    if (p4debug.GetLevel(DT_NET) >= 1)
        p4debug.printf("%s NetTcpEndPoint try socket(%d, %d, %d, %s)\n", Prefix(), entry->ai_family,
            entry->ai_socktype, entry->ai_protocol, where.Text());

    int fd = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd < 0) {
        int err = errno;
        e->Net("socket", "create");
        if (p4debug.GetLevel(DT_NET) >= 1) {
            StrBuf why;
            Error::StrError(why, err);
            p4debug.printf("%s NetTcpEndPoint socket(%d, %d, %d) failed, error = %s\n", Prefix(),
                entry->ai_family, entry->ai_socktype, entry->ai_protocol, why.Text());
        }
        return -1;
    }

    // Options are set before connect or bind, so buffer sizes and address reuse are in place when
    // they apply.
    SetupSocket(fd, entry->ai_family, type, e);

    int r;
    if (type == AT_CONNECT)
        r = connect(fd, entry->ai_addr, entry->ai_addrlen);
    else
        r = bind(fd, entry->ai_addr, entry->ai_addrlen);

    // The message names the address tried. The descriptor is closed so that a failed try leaks
    // nothing.
    if (r < 0) {
        bool v6 = entry->ai_family == AF_INET6;
        if (type == AT_CONNECT)
            v6 ? e->Net2("connect (IPv6)", where) : e->Net("connect", where);
        else
            v6 ? e->Net2("bind (IPv6)", where) : e->Net("bind", where);
        close(fd);
        return -1;
    }
    return fd;
}

void NetTcpEndPoint::SetupSocket(int fd, int family, AddrType type, Error *e)
{
    const char *mod = "NetTcpEndPoint";
    SetCloseOnExec(fd);

    // Socket buffers are only ever raised to net.tcpsize, never lowered.
    int want = p4tunable.Get(P4TUNE_NET_TCPSIZE);
    int size = 0;
    socklen_t l = sizeof(size);
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &l) == 0 && size < want)
        NetUtils::setsockopt(mod, fd, SOL_SOCKET, SO_SNDBUF, &want, sizeof(want), "SO_SNDBUF");
    l = sizeof(size);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &l) == 0 && size < want)
        NetUtils::setsockopt(mod, fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof(want), "SO_RCVBUF");

    if (Listening(type)) {
        int one = 1;
        NetUtils::setsockopt(mod, fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one), "SO_REUSEADDR");
    }

    // V6ONLY is set to 1 only when the port demands IPv6. Otherwise the IPv6 listener also takes
    // IPv4 clients as mapped addresses.
    if (type == AT_LISTEN && family == AF_INET6) {
        int v6only = ppaddr.MustIPv6() ? 1 : 0;
        if (p4debug.GetLevel(DT_NET) >= 1)
            p4debug.printf("%s NetTcpEndPoint setsockopt(IPV6_V6ONLY, %d)\n", Prefix(), v6only);
        NetUtils::setsockopt(mod, fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof(v6only),
            "IPV6_V6ONLY");
    }

    // A hook that does nothing here, run after all of the options above.
    MoreSocketSetup(fd, type, e);
}

void NetTcpEndPoint::Listen(Error *e)
{
    // Marks the endpoint as the accepting side before binding, so transports it makes report that
    // they were accepted.
    isAccepted = true;
    s = BindOrConnect(AT_LISTEN, e);
    if (s < 0) {
        e->Set(MsgRpc::TcpListen) << ppaddr.HostPort();
        return;
    }
    // The backlog comes from net.backlog.
    if (listen(s, p4tunable.Get(P4TUNE_NET_BACKLOG)) < 0) {
        e->Net("listen", ppaddr.String());
        StrBuf where;
        GetListenAddress(s, NetUtils::RAF_PORT, where);
        close(s);
        s = -1;
        e->Set(MsgRpc::TcpListen) << where;
    }
    signal(SIGPIPE, SIG_IGN);
    if (p4debug.GetLevel(DT_NET) >= 1) {
        StrBuf where;
        GetListenAddress(s, NetUtils::RAF_PORT, where);
        p4debug.printf("%s NetTcpEndPoint %s listening\n", Prefix(), where.Text());
    }
}

// Only checks that the address can be bound; the descriptor is closed at once.
void NetTcpEndPoint::ListenCheck(Error *e)
{
    int fd = BindOrConnect(AT_CHECK, e);
    if (fd >= 0) close(fd);
}

NetTransport *NetTcpEndPoint::Accept(KeepAlive *breakCallback, Error *e)
{
    if (p4debug.GetLevel(DT_NET) >= 1)
        p4debug.printf("%s NetTcpEndpoint accept on %d\n", Prefix(), s);

    for (;;) {
        // With a break callback the endpoint polls in short steps and asks the callback between
        // them, so a caller that stops can end the wait. Without one, accept blocks.
        if (breakCallback) {
            for (;;) {
                if (!breakCallback->IsAlive()) {
                    e->Set(MsgRpc::Break);
                    return nullptr;
                }
                pollfd p;
                p.fd = s;
                p.events = POLLIN;
                p.revents = 0;
                timespec tick = { 0, 500000 };  // half a millisecond
                int r = ppoll(&p, 1, &tick, nullptr);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) {
                    e->Sys("select", "accept");
                    return nullptr;
                }
                if (r > 0) break;
            }
        }

        int fd = accept(s, nullptr, nullptr);
        if (fd < 0) {
            // An interrupted accept starts the loop again, including the break check.
            if (errno == EINTR) continue;
            e->Net("accept", "socket");
            e->Set(MsgRpc::TcpAccept);
            return nullptr;
        }
        SetCloseOnExec(fd);
        NetTcpTransport *t = new NetTcpTransport(fd, true);
        t->SetPortParser(ppaddr);
        return t;
    }
}

// Empty port strings, rsh or jsh ports and ports with no host count as local with no lookup.
bool NetTcpEndPoint::IsLocalHost(const StrPtr &portString, AddrType type)
{
    NetPortParser pp{ StrRef(portString) };
    if (!portString.Length() || pp.MustRSH() || pp.MustJSH() || !pp.Host().Length()) return true;

    const StrBuf &host = pp.Host();
    // An IPv6 literal (":..." or "[:...") is tested directly, without resolving it.
    if (host[0] == ':' || (host[0] == '[' && host.Length() > 1 && host[1] == ':'))
        return NetUtils::IsLocalAddress(host.Text());

    NetAddrInfo ai(host, pp.Port());
    Error e;
    // A name that cannot be resolved is treated as not local.
    if (!Resolve(pp, type, ai, &e, "NetTcpEndPoint::IsLocalHost", Prefix())) return false;

    // Any one local address among the resolved entries is enough.
    for (const addrinfo *p = ai.begin(); p != ai.end(); p = p->ai_next) {
        StrBuf text;
        NetUtils::GetAddress(p->ai_family, p->ai_addr, 0, text);
        bool local = NetUtils::IsLocalAddress(text.Text());
        if (p4debug.GetLevel(DT_NET) >= 1)
            p4debug.printf("NetTcpEndPoint::IsLocalAddress(%s) = %s\n", text.Text(),
                local ? "true" : "false");
        if (local) return true;
    }
    return false;
}

// Returns a connected descriptor or -1 with e set. The path must be non-empty, contain no NUL
// byte, and fit in sun_path with room for its terminator.
int NetTcpEndPoint::OpenUnixSocket(const StrBuf &path, Error &e)
{
    if (!path.Length()) {
        e.Set(MsgRpc::UnixDomainOpen) << "open"
                                      << "invalid filename";
        return -1;
    }
    sockaddr_un sun;
    memset(&sun, 0, sizeof(sun));
    // The path must fit with its NUL; a cut path would name another file.
    if (path.Length() >= sizeof(sun.sun_path) || memchr(path.Text(), 0, path.Length())) {
        e.Set(MsgRpc::UnixDomainOpen) << "open"
                                      << "invalid filename";
        return -1;
    }
    sun.sun_family = AF_UNIX;
    memcpy(sun.sun_path, path.Text(), path.Length());

    // Up to ten tries. A refused connection or a missing socket file waits one second and tries
    // again, so a server that is still starting gets about nine seconds. Any other error, or the
    // tenth failure, is final.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) {
            StrBuf why;
            Error::StrError(why);
            e.Set(MsgRpc::UnixDomainOpen) << "socket" << why;
            return -1;
        }
        if (connect(fd, (sockaddr *)&sun, sizeof(sun)) == 0) return fd;
        int err = errno;
        close(fd);
        if (attempt < 9 && (err == ECONNREFUSED || err == ENOENT)) {
            sleep(1);
            continue;
        }
        StrBuf why;
        Error::StrError(why, err);
        e.Set(MsgRpc::UnixDomainOpen) << "connect" << why;
        return -1;
    }
    return -1;
}
