// Port strings: "1666", "host:1666", "ssl:host:1666",
// "tcp6:[fe80::1%eth0]:1666", "rsh:command line".
//
// NetPortParser splits such a text into transport prefix, host and port,
// narrows an unqualified tcp/ssl prefix to its IPv4 or IPv6 form when the
// host is a numeric address, and answers the address-family questions the
// TCP endpoint asks while resolving and connecting.  Parsing never fails;
// whether the result names a usable port is the separate question IsValid.

#ifndef VARNEL_P4_NET_NETPORTPARSER_H
#define VARNEL_P4_NET_NETPORTPARSER_H

#include "p4/support/strbuf.h"

class Error;

class NetPortParser {
public:
    // One row of a prefix table.  A table ends with a row whose name is
    // the empty text and whose type is 0.
    struct Prefix {
        const char *mName;
        int mType;
    };

    // The prefix types of the built-in table.
    enum PrefixType {
        PT_NONE = 0,  // no prefix: answers like "tcp"
        PT_JSH = 1,   // command over separate pipes
        PT_RSH = 2,   // command over its standard input and output
        PT_TCP = 3,
        PT_TCP4 = 4,
        PT_TCP6 = 5,
        PT_TCP46 = 6,
        PT_TCP64 = 7,
        PT_SSL = 8,
        PT_SSL4 = 9,
        PT_SSL6 = 10,
        PT_SSL46 = 11,
        PT_SSL64 = 12
    };

    // What String(PPOpts) writes.
    enum PPOpts {
        PPO_NONE = 0,       // host only
        PPO_TRANSPORT = 1,  // the transport prefix too
        PPO_PORT = 2,       // ":" and the port too
        PPO_BOTH = 3
    };

    NetPortParser();
    explicit NetPortParser(const char *portString);
    explicit NetPortParser(const StrRef &portString);
    NetPortParser(const StrRef &portString, const Prefix *extraTransports);
    NetPortParser(const NetPortParser &other);
    virtual ~NetPortParser();

    virtual NetPortParser &operator=(const NetPortParser &other);
    virtual bool operator==(const NetPortParser &other) const;
    virtual bool operator!=(const NetPortParser &other) const;

    // Parse mPortString (again); the second form replaces it first.
    void Parse();
    void Parse(const StrRef &text);

    const StrBuf &String() const { return mPortString; }
    const StrBuf &Transport() const { return mTransport; }
    const StrBuf &Host() const { return mHost; }
    const StrBuf &Port() const { return mPort; }
    const StrBuf &HostPort() const { return mHostPort; }
    const StrBuf &ZoneID() const { return mZoneID; }
    bool PortColon() const { return mPortColon; }
    const Prefix &GetPrefix() const { return mPrefix; }

    // A new port string with the parts that opts selects.
    StrBuf String(PPOpts opts) const;

    // True when the port string names a port (or a command); otherwise
    // MsgServer::PortMissing is added to e.
    bool IsValid(Error *e) const;

    // A port string that names a host: this one, or serverSpecAddr when
    // this one has no host and that one has.
    StrBuf GetQualifiedP4Port(StrBuf &serverSpecAddr, Error &e) const;

    // Address-family questions, answered from the prefix type and, for
    // the unqualified types, from the tunable net.rfc3484.
    bool MayIPv4() const;
    bool MayIPv6() const;
    bool MustIPv4() const;
    bool MustIPv6() const;
    bool PreferIPv4() const;
    bool PreferIPv6() const;
    bool WantIPv6() const;
    bool MustRfc3484() const;
    bool MustSSL() const;
    bool MustJSH() const;
    bool MayJSH() const;
    bool MustRSH() const;
    bool MayRSH() const;

    // The row for the first len characters of text (the end row when
    // none matches).
    const Prefix &FindPrefix(const char *text, int len) const;

private:
    StrBuf mPortString;
    StrBuf mTransport;
    StrBuf mHost;
    StrBuf mPort;
    StrBuf mHostPort;
    StrBuf mZoneID;
    bool mPortColon;
    Prefix mPrefix;
    const Prefix *mExtraTransports;  // not owned; may be null
};

// True when the tunable net.rfc3484 is non-zero.
bool HonorRFC3484();

#endif
