// Parsed IP addresses and network matching.

#include "p4/net/netipaddr.h"

#include <arpa/inet.h>

#include <cstring>

#include "p4/net/netutils.h"

// Lengths above 128 are clamped. For example, 20 gives bytes ff ff f0 and zeros after, since 0xff
// << 4 = 0xff0 keeps only f0 in a byte.
void Netmask6FromPrefixLen(in6_addr *mask, unsigned prefixlen)
{
    if (prefixlen > 128) prefixlen = 128;
    memset(mask, 0, sizeof(*mask));
    for (unsigned i = 0; i < 16; ++i) {
        if (prefixlen >= 8) {
            mask->s6_addr[i] = 0xff;
            prefixlen -= 8;
        } else {
            mask->s6_addr[i] = (unsigned char)(0xff << (8 - prefixlen));
            break;
        }
    }
}

// A null address never matches. A negative length compares all 128 bits.
bool NetEqualsV6(const in6_addr *a, const in6_addr *b, int prefixlen)
{
    if (!a || !b) return false;
    if (prefixlen < 0) prefixlen = 128;
    in6_addr mask;
    Netmask6FromPrefixLen(&mask, (unsigned)prefixlen);
    for (int i = 0; i < 16; ++i)
        if ((a->s6_addr[i] & mask.s6_addr[i]) != (b->s6_addr[i] & mask.s6_addr[i])) return false;
    return true;
}

// A default address is invalid, with length -1 and zeroed storage.
NetIPAddr::NetIPAddr() : m_prefixlen(-1), m_type(IPADDR_INVALID)
{
    memset(&m_addr, 0, sizeof(m_addr));
}

NetIPAddr::NetIPAddr(const StrPtr &text, int prefixlen)
    : m_text(text), m_prefixlen(prefixlen), m_type(IPADDR_INVALID)
{
    memset(&m_addr, 0, sizeof(m_addr));
    Parse();
}

NetIPAddr::NetIPAddr(const NetIPAddr &other)
    : m_text(other.m_text),
      m_prefixlen(other.m_prefixlen),
      m_type(other.m_type),
      m_addr(other.m_addr)
{
}

NetIPAddr &NetIPAddr::operator=(const NetIPAddr &other)
{
    if (this != &other) {
        m_text = other.m_text;
        m_prefixlen = other.m_prefixlen;
        m_type = other.m_type;
        m_addr = other.m_addr;
    }
    return *this;
}

void NetIPAddr::Set(const StrPtr &text, int prefixlen)
{
    m_text.Set(text);
    m_prefixlen = prefixlen;
    Parse();
}

// Everything is reset first, so text that fails both parses leaves an invalid type and zeroed
// address.
void NetIPAddr::Parse()
{
    m_type = IPADDR_INVALID;
    m_zoneid.Clear();
    if (m_zoneid.BufSize()) m_zoneid.Terminate();
    memset(&m_addr, 0, sizeof(m_addr));
    // inet_aton and inet_pton need NUL-ended text.
    m_text.Terminate();

    in_addr in4;
    // IPv4 is tried first. Text accepted by both checks becomes IPv4.
    if (NetUtils::IsIpV4Address(m_text.Text(), true) && inet_aton(m_text.Text(), &in4)) {
        sockaddr_in *sin = (sockaddr_in *)&m_addr;
        sin->sin_family = AF_INET;
        sin->sin_port = 0;
        sin->sin_addr = in4;
        m_type = IPADDR_V4;
        return;
    }
    if (!NetUtils::IsIpV6Address(m_text.Text(), false)) return;

    StrBuf t(m_text);
    // Brackets are stripped: "[fe80::1%eth0]" becomes "fe80::1%eth0".
    if (t.Length() >= 2 && t[0] == '[' && t[t.Length() - 1] == ']') {
        StrBuf inner;
        inner.Set(t.Text() + 1, t.Length() - 2);
        t = inner;
    }
    // The text is scanned from the end for the last '%'. The zone id keeps its '%' (for example
    // "%eth0") and is cut off before inet_pton sees the address.
    for (p4size_t i = t.Length(); i-- > 0;)
        if (t[i] == '%') {
            m_zoneid.Set(t.Text() + i, t.Length() - i);
            t.SetLength(i);
            t.Terminate();
            break;
        }
    in6_addr in6;
    if (inet_pton(AF_INET6, t.Text(), &in6) == 1) {
        sockaddr_in6 *sin6 = (sockaddr_in6 *)&m_addr;
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = 0;
        sin6->sin6_addr = in6;
        m_type = IPADDR_V6;
    }
}

NetIPAddr NetIPAddr::MapV4toV6() const
{
    if (m_type != IPADDR_V4) return *this;
    NetIPAddr r;
    r.m_text.Set("::FFFF:");
    r.m_text.Append(m_text);
    r.m_prefixlen = m_prefixlen == -1 ? -1 : m_prefixlen + 96;
    r.m_type = IPADDR_V6;
    sockaddr_in6 *sin6 = (sockaddr_in6 *)&r.m_addr;
    sin6->sin6_family = AF_INET6;
    sin6->sin6_addr.s6_addr[10] = 0xff;
    sin6->sin6_addr.s6_addr[11] = 0xff;
    memcpy(&sin6->sin6_addr.s6_addr[12], &((const sockaddr_in *)&m_addr)->sin_addr, 4);
    return r;
}

// The prefix length comes from target, not from this address. Mixed families are compared after
// mapping the IPv4 side to IPv6. A length of 0 matches anything valid.
bool NetIPAddr::Match(const NetIPAddr &target) const
{
    if (!IsTypeValid() || !target.IsTypeValid()) return false;
    if (IsTypeV4() && target.IsTypeV6()) return MapV4toV6().Match(target);
    if (IsTypeV6() && target.IsTypeV4()) return Match(target.MapV4toV6());

    int prefix = target.m_prefixlen;
    if (prefix == 0) return true;
    if (IsTypeV4()) {
        // A length outside 1..32 compares the whole address.
        if (prefix < 0 || prefix > 32) prefix = 32;
        uint32_t a = ntohl(((const sockaddr_in *)&m_addr)->sin_addr.s_addr);
        uint32_t b = ntohl(((const sockaddr_in *)&target.m_addr)->sin_addr.s_addr);
        // With 24, 0xffffffff >> 24 = 0xff, whose complement is 0xffffff00. 32 is handled
        // separately because shifting by the full width is undefined.
        uint32_t mask = prefix == 32 ? 0xffffffffu : ~(0xffffffffu >> prefix);
        return (a & mask) == (b & mask);
    }
    // NetEqualsV6 treats a negative length as 128 and clamps larger ones.
    return NetEqualsV6(&((const sockaddr_in6 *)&m_addr)->sin6_addr,
        &((const sockaddr_in6 *)&target.m_addr)->sin6_addr, prefix);
}

bool NetIPAddr::Match(const StrPtr &text, int prefixlen) const
{
    if (!IsTypeValid()) return false;
    return Match(NetIPAddr(text, prefixlen));
}

// The texts must match byte for byte, so two spellings of one address compare unequal. Two invalid
// addresses with equal text, length and type are equal.
bool NetIPAddr::operator==(const NetIPAddr &other) const
{
    if (this == &other) return true;
    if (m_text.Length() != other.m_text.Length() ||
        memcmp(m_text.Text(), other.m_text.Text(), m_text.Length()) != 0)
        return false;
    if (m_prefixlen != other.m_prefixlen || m_type != other.m_type) return false;
    if (!IsTypeValid()) return true;
    int size = NetUtils::GetAddrSize(Addr());
    if (size != NetUtils::GetAddrSize(other.Addr())) return false;
    int bytes = IsTypeV4() ? 4 : 16;
    return memcmp(NetUtils::GetInAddr(Addr()), NetUtils::GetInAddr(other.Addr()), bytes) == 0;
}

const char *NetIPAddr::TypeName(IPAddrType type)
{
    switch (type) {
    case IPADDR_V4: return "IPv4";
    case IPADDR_V6: return "IPv6";
    case IPADDR_INVALID: return "<invalid>";
    }
    // Reached only for a value outside the enumerators.
    return "<unknown>";
}

void NetIPAddr::ToString(StrBuf &out) const
{
    out.Set("<");
    out << m_text << "/" << m_prefixlen;
    out << (m_type == IPADDR_V4 ? "%v4" : m_type == IPADDR_V6 ? "%v6" : "%!!") << ">";
}
