// A parsed IP address with an optional prefix length, for matching an
// address against a network.

#ifndef VARNEL_P4_NET_NETIPADDR_H
#define VARNEL_P4_NET_NETIPADDR_H

#include <netinet/in.h>
#include <sys/socket.h>

#include "p4/support/strbuf.h"

// 128 bytes: room for any socket address.
typedef sockaddr_storage ipaddr_storage;

class NetIPAddr {
public:
    enum IPAddrType { IPADDR_V4 = 0, IPADDR_V6 = 1, IPADDR_INVALID = 2 };

    NetIPAddr();
    NetIPAddr(const StrPtr &text, int prefixlen);
    // The zone id is not copied.
    NetIPAddr(const NetIPAddr &other);
    NetIPAddr &operator=(const NetIPAddr &other);

    void Set(const StrPtr &text, int prefixlen);
    void Parse();

    // The IPv4-mapped IPv6 form (::FFFF:a.b.c.d) of an IPv4 address; a
    // copy for any other.
    NetIPAddr MapV4toV6() const;

    // Does this address lie in the network that target names (with the
    // target's prefix length)?
    bool Match(const NetIPAddr &target) const;
    bool Match(const StrPtr &text, int prefixlen) const;

    bool operator==(const NetIPAddr &other) const;
    bool operator!=(const NetIPAddr &other) const { return !(*this == other); }

    static const char *TypeName(IPAddrType type);
    const char *TypeName() const { return TypeName(m_type); }
    // "<text/prefix%v4>" and the like.
    void ToString(StrBuf &out) const;

    bool IsTypeV4() const { return m_type == IPADDR_V4; }
    bool IsTypeV6() const { return m_type == IPADDR_V6; }
    bool IsTypeValid() const { return m_type != IPADDR_INVALID; }
    const StrBuf &ZoneID() const { return m_zoneid; }
    const StrBuf &Text() const { return m_text; }
    int PrefixLen() const { return m_prefixlen; }
    IPAddrType Type() const { return m_type; }
    const sockaddr *Addr() const { return (const sockaddr *)&m_addr; }

private:
    StrBuf m_text;
    StrBuf m_zoneid;
    int m_prefixlen;
    IPAddrType m_type;
    ipaddr_storage m_addr;
};

// A mask whose first prefixlen bits are set (above 128 counts as 128).
void Netmask6FromPrefixLen(in6_addr *mask, unsigned prefixlen);
// Masked equality of two IPv6 addresses; prefix -1 counts as 128; false
// when either is null.
bool NetEqualsV6(const in6_addr *a, const in6_addr *b, int prefixlen);

#endif
