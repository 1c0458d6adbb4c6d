// A name-resolution request: host and service to a list of socket
// addresses, with its hints.

#ifndef VARNEL_P4_NET_NETADDRINFO_H
#define VARNEL_P4_NET_NETADDRINFO_H

#include <netdb.h>

#include "p4/support/strbuf.h"

class Error;

class NetAddrInfo {
public:
    enum SockType { SockTypeStream = 0, SockTypeDatagram = 1 };

    // Keeps references to host and port: the caller keeps the texts alive.
    NetAddrInfo(const StrPtr &host, const StrPtr &port);
    ~NetAddrInfo();

    NetAddrInfo(const NetAddrInfo &) = delete;
    NetAddrInfo &operator=(const NetAddrInfo &) = delete;

    int GetHintsFamily() const { return m_hints.ai_family; }
    void SetHintsFamily(int family) { m_hints.ai_family = family; }
    int GetHintsFlags() const { return m_hints.ai_flags; }
    void SetHintsFlags(int flags) { m_hints.ai_flags = flags; }
    SockType GetHintsSockType() const;
    void SetHintsSockType(SockType type);

    // Resolves (an empty host or port is passed as absent); on failure
    // MsgRpc::NameResolve with the resolver's text and false.
    bool GetInfo(Error *e);

    int GetStatus() const { return m_status; }
    const StrPtr &Host() const { return m_hostname; }
    const StrPtr &Port() const { return m_portname; }
    const addrinfo *begin() const { return m_serverinfo; }
    const addrinfo *end() const { return nullptr; }

private:
    addrinfo *m_serverinfo;
    addrinfo m_hints;
    StrRef m_hostname;
    StrRef m_portname;
    int m_status;
};

#endif
