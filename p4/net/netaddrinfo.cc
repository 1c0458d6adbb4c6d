// Name resolution with hints.

#include "p4/net/netaddrinfo.h"

#include <cstring>

#include "p4/msgs/msgrpc.h"
#include "p4/support/error.h"

// Zeroed hints leave the family at 0 (AF_UNSPEC, so any family) and the flags at 0. Stream sockets
// are the default socket type.
NetAddrInfo::NetAddrInfo(const StrPtr &host, const StrPtr &port)
    : m_serverinfo(nullptr), m_hostname(host), m_portname(port), m_status(0)
{
    memset(&m_hints, 0, sizeof(m_hints));
    m_hints.ai_socktype = SOCK_STREAM;
}

NetAddrInfo::~NetAddrInfo()
{
    // The list exists only after a successful GetInfo, so an object that never resolved frees
    // nothing.
    if (m_serverinfo) freeaddrinfo(m_serverinfo);
}

NetAddrInfo::SockType NetAddrInfo::GetHintsSockType() const
{
    // Any socket type other than SOCK_DGRAM reads back as stream.
    return m_hints.ai_socktype == SOCK_DGRAM ? SockTypeDatagram : SockTypeStream;
}

void NetAddrInfo::SetHintsSockType(SockType type)
{
    m_hints.ai_socktype = type == SockTypeDatagram ? SOCK_DGRAM : SOCK_STREAM;
}

bool NetAddrInfo::GetInfo(Error *e)
{
    // A repeated GetInfo frees the previous list before resolving again.
    if (m_serverinfo) {
        freeaddrinfo(m_serverinfo);
        m_serverinfo = nullptr;
    }
    // The texts are views; copy them so that the resolver sees NUL-ended
    // strings whatever they point into.
    StrBuf host(m_hostname), port(m_portname);
    // An empty text becomes a null argument, so getaddrinfo treats that part as absent.
    m_status = getaddrinfo(host.Length() ? host.Text() : nullptr,
        port.Length() ? port.Text() : nullptr, &m_hints, &m_serverinfo);
    if (m_status != 0) {
        // After a failure begin() equals end(), so iterating yields nothing.
        m_serverinfo = nullptr;
        if (e) e->Set(MsgRpc::NameResolve) << gai_strerror(m_status);
        return false;
    }
    return true;
}
