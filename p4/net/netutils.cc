// Small tools over socket addresses and address text.

#include "p4/net/netutils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>

#include "p4/net/netipaddr.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"

// The trace shows the option's int value, or 0 when optval is null, and names the option by the
// given name text.
int NetUtils::setsockopt(const char *module, int fd, int level, int optname, const int *optval,
    socklen_t optlen, const char *name)
{
    int r = ::setsockopt(fd, level, optname, optval, optlen);
    if (r < 0 && p4debug.GetLevel(DT_NET) > 0) {
        StrBuf why;
        Error::StrNetError(why);
        p4debug.printf("%s setsockopt(%s, %d) failed, error = %s\n", module, name,
            optval ? *optval : 0, why.Text());
    }
    return r;
}

const void *NetUtils::GetInAddr(const sockaddr *sa)
{
    if (!sa) return nullptr;
    // The sa_family field alone picks which structure layout the pointer is read through.
    if (sa->sa_family == AF_INET) return &((const sockaddr_in *)sa)->sin_addr;
    if (sa->sa_family == AF_INET6) return &((const sockaddr_in6 *)sa)->sin6_addr;
    return nullptr;
}

int NetUtils::GetAddrSize(const sockaddr *sa)
{
    if (!sa) return 0;
    if (sa->sa_family == AF_INET) return (int)sizeof(sockaddr_in);
    if (sa->sa_family == AF_INET6) return (int)sizeof(sockaddr_in6);
    return 0;
}

int NetUtils::GetInPort(const sockaddr *sa)
{
    if (!sa) return -1;
    if (sa->sa_family == AF_INET) return ntohs(((const sockaddr_in *)sa)->sin_port);
    if (sa->sa_family == AF_INET6) return ntohs(((const sockaddr_in6 *)sa)->sin6_port);
    return -1;
}

bool NetUtils::IsAddrUnspecified(const sockaddr *sa)
{
    if (sa && sa->sa_family == AF_INET)
        return ((const sockaddr_in *)sa)->sin_addr.s_addr == htonl(INADDR_ANY);
    if (sa && sa->sa_family == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&((const sockaddr_in6 *)sa)->sin6_addr);
    // A null pointer also counts as unspecified, so GetAddress skips the name lookup for it.
    return true;
}

bool NetUtils::SetAddrUnspecified(sockaddr *sa)
{
    if (sa && sa->sa_family == AF_INET) {
        ((sockaddr_in *)sa)->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (sa && sa->sa_family == AF_INET6) {
        ((sockaddr_in6 *)sa)->sin6_addr = in6addr_any;
        return true;
    }
    return false;
}

bool NetUtils::IsAddrIPv6(const sockaddr *sa) { return sa && sa->sa_family == AF_INET6; }

// Only digits and dots are allowed, and only dots are counted. For example, "10.1" passes only
// with allowPrefix, "10.1.2.3.4" always fails, and empty text returns allowPrefix.
bool NetUtils::IsIpV4Address(const char *text, bool allowPrefix)
{
    int dots = 0;
    for (const char *p = text; *p; ++p) {
        if (isdigit((unsigned char)*p)) continue;
        if (*p != '.') return false;
        ++dots;
    }
    if (dots > 3) return false;
    return allowPrefix || dots == 3;
}

// A leading "[" lets one "]" appear, but only as the last character. A "%" ends the scan, and
// everything after it must be letters or digits.
bool NetUtils::IsIpV6Address(const char *text, bool allowPrefix)
{
    const char *p = text;
    bool bracketed = *p == '[';
    if (bracketed) ++p;
    int dots = 0, colons = 0;
    for (; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (isxdigit(c)) continue;
        if (c == '.') {
            ++dots;
        } else if (c == ':') {
            if (dots) return false;
            ++colons;
        } else if (c == ']') {
            if (!bracketed || p[1]) return false;
        } else if (c == '%') {
            for (const char *z = p + 1; *z; ++z)
                if (!isalnum((unsigned char)*z)) return false;
            break;
        } else {
            return false;
        }
    }
    // At least two colons are needed, and the dotted part, if any, needs all three of its dots.
    return (dots == 0 || dots == 3) && colons >= 2;
}

bool NetUtils::IsLocalAddress(const char *text)
{
    // The loopback networks; made once and kept for the process.
    static const NetIPAddr v4loop(StrRef("127.0.0.1"), 8);
    static const NetIPAddr v6loop(StrRef("::1"), 128);
    static const NetIPAddr v4mapped(StrRef("::ffff:127.0.0.1"), 104);

    // Null or empty text counts as local.
    if (!text || !*text) return true;
    NetIPAddr addr(StrRef(text), 0);
    // The 104-bit prefix is the 96-bit IPv4-mapped prefix plus the 8 bits of 127/8. So
    // ::ffff:127.x.x.x matches as loopback, like 127.x.x.x for IPv4.
    if (addr.IsTypeV4()) return addr.Match(v4loop);
    if (addr.IsTypeV6()) return addr.Match(v6loop) || addr.Match(v4mapped);
    return false;
}

void NetUtils::GetAddress(int family, const sockaddr *sa, int raf_flags, StrBuf &out)
{
    // For any other family, only "unknown" is written, with no port even when RAF_PORT is set.
    if (family != AF_INET && family != AF_INET6) {
        out.Set("unknown");
        return;
    }
    out.Clear();
    out.Terminate();

    bool named = false;
    if ((raf_flags & RAF_NAME) && !IsAddrUnspecified(sa)) {
        char host[1025];
        // An IPv4 lookup may answer the numeric form; an IPv6 one must
        // find a name, so that the numeric form below gets its brackets.
        int flags = family == AF_INET6 ? NI_NAMEREQD : 0;
        if (getnameinfo(sa, (socklen_t)GetAddrSize(sa), host, sizeof(host), nullptr, 0, flags) ==
            0) {
            out.Set(host);
            named = true;
        }
    }
    if (!named) {
        // 46 bytes hold the longest IPv6 text form plus its terminator. If conversion fails the
        // text stays empty, so IPv6 yields "[]".
        char buf[46];
        const void *in = GetInAddr(sa);
        if (!in || !inet_ntop(family, in, buf, sizeof(buf))) buf[0] = 0;
        // The brackets keep a following ":port" from being read as part of the address, as in
        // "[::1]:1666". A host name found by lookup gets no brackets.
        if (family == AF_INET6)
            out << "[" << buf << "]";
        else
            out << buf;
    }
    // The port is appended whether a name or the numeric form was written.
    if (raf_flags & RAF_PORT) out << ":" << GetInPort(sa);
}
