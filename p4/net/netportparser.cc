// Port strings: splitting, prefix narrowing, family questions.

#include "p4/net/netportparser.h"

#include <cstring>

#include "p4/msgs/msgrpc.h"
#include "p4/msgs/msgserver.h"
#include "p4/net/netutils.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"

namespace {

// The built-in prefix table.  Every four-character name's first three
// characters and every five-character name's first four are themselves
// names placed earlier, so a search by length finds the exact name first.
const NetPortParser::Prefix prefixes[] = {
    { "jsh", NetPortParser::PT_JSH },
    { "rsh", NetPortParser::PT_RSH },
    { "tcp", NetPortParser::PT_TCP },
    { "tcp4", NetPortParser::PT_TCP4 },
    { "tcp6", NetPortParser::PT_TCP6 },
    { "tcp46", NetPortParser::PT_TCP46 },
    { "tcp64", NetPortParser::PT_TCP64 },
    { "ssl", NetPortParser::PT_SSL },
    { "ssl4", NetPortParser::PT_SSL4 },
    { "ssl6", NetPortParser::PT_SSL6 },
    { "ssl46", NetPortParser::PT_SSL46 },
    { "ssl64", NetPortParser::PT_SSL64 },
    { "", NetPortParser::PT_NONE },
};

// The table's last row: empty name, type PT_NONE. It serves as the "no prefix" answer of the
// lookups and as the starting prefix of every constructor.
const NetPortParser::Prefix &EndRow()
{
    return prefixes[sizeof(prefixes) / sizeof(prefixes[0]) - 1];
}

// The first built-in row with this type. The loop stops at the empty-name row, so any type not in
// the table, PT_NONE included, gets that end row back.
const NetPortParser::Prefix &Row(int type)
{
    for (const NetPortParser::Prefix *p = prefixes; *p->mName; ++p)
        if (p->mType == type) return *p;
    return EndRow();
}

// Search one table for the first row whose name equals text over len
// characters; null when none does.  The comparison stops at a NUL, so a
// row name shorter than len never matches.
const NetPortParser::Prefix *Search(const NetPortParser::Prefix *table, const char *text, int len)
{
    // Example: for "tcp6:h", with len 4, "tcp" fails because its NUL meets '6', "tcp4" fails on
    // its last character, and "tcp6" matches.
    for (const NetPortParser::Prefix *p = table; *p->mName; ++p)
        if (strncmp(p->mName, text, len) == 0 && strlen(p->mName) >= (size_t)len) return p;
    return nullptr;
}

// Empty a buffer so that its text reads empty too (Clear alone leaves the
// old bytes behind the length).
void Empty(StrBuf &b)
{
    b.Clear();
    // Terminate is called only when the buffer has storage to hold the NUL.
    if (b.BufSize()) b.Terminate();
}

// Counts the ':' characters in [p, end). Parse uses the count to tell an IPv4-looking host from an
// IPv6 one.
int CountColons(const char *p, const char *end)
{
    int n = 0;
    for (; p < end; ++p)
        if (*p == ':') ++n;
    return n;
}

}  // namespace

// The tunable is read again on every call, so a change takes effect at the next family question.
bool HonorRFC3484() { return p4tunable.Get(P4TUNE_NET_RFC3484) != 0; }

// Parse is not called here, so every part stays empty until Parse(text) is called.
NetPortParser::NetPortParser() : mPortColon(false), mPrefix(EndRow()), mExtraTransports(nullptr) {}

// A null portString is parsed as the empty text.
NetPortParser::NetPortParser(const char *portString)
    : mPortString(portString ? portString : ""),
      mPortColon(false),
      mPrefix(EndRow()),
      mExtraTransports(nullptr)
{
    Parse();
}

NetPortParser::NetPortParser(const StrRef &portString)
    : mPortString(portString), mPortColon(false), mPrefix(EndRow()), mExtraTransports(nullptr)
{
    Parse();
}

// extraTransports is searched only after the built-in table. The pointer is kept, not the rows, so
// the table must outlive this parser and its copies.
NetPortParser::NetPortParser(const StrRef &portString, const Prefix *extraTransports)
    : mPortString(portString),
      mPortColon(false),
      mPrefix(EndRow()),
      mExtraTransports(extraTransports)
{
    Parse();
}

// The copy shares the same mExtraTransports table pointer.
NetPortParser::NetPortParser(const NetPortParser &other)
    : mPortString(other.mPortString),
      mTransport(other.mTransport),
      mHost(other.mHost),
      mPort(other.mPort),
      mHostPort(other.mHostPort),
      mZoneID(other.mZoneID),
      mPortColon(other.mPortColon),
      mPrefix(other.mPrefix),
      mExtraTransports(other.mExtraTransports)
{
}

NetPortParser::~NetPortParser() {}

// The self-check keeps a self-assignment from doing needless work.
NetPortParser &NetPortParser::operator=(const NetPortParser &other)
{
    if (this == &other) return *this;
    mPortString = other.mPortString;
    mTransport = other.mTransport;
    mHost = other.mHost;
    mPort = other.mPort;
    mHostPort = other.mHostPort;
    // The zone belongs to the host it was cut from; a copy without it
    // would disagree with its own host text.
    mZoneID = other.mZoneID;
    mPortColon = other.mPortColon;
    mPrefix = other.mPrefix;
    mExtraTransports = other.mExtraTransports;
    return *this;
}

bool NetPortParser::operator==(const NetPortParser &other) const
{
    if (this == &other) return true;
    // mZoneID is left out of the comparison: it is cut from mHost, which is compared.
    return mPortString == other.mPortString && mTransport == other.mTransport &&
           mHost == other.mHost && mPort == other.mPort && mHostPort == other.mHostPort &&
           mPortColon == other.mPortColon && mPrefix.mType == other.mPrefix.mType &&
           mExtraTransports == other.mExtraTransports;
}

bool NetPortParser::operator!=(const NetPortParser &other) const { return !(*this == other); }

const NetPortParser::Prefix &NetPortParser::FindPrefix(const char *text, int len) const
{
    // Only names of 3 to 5 characters are ever looked up, in either table. Any other length gives
    // the end row without a search.
    if (len < 3 || len > 5) return EndRow();
    if (const Prefix *p = Search(prefixes, text, len)) return *p;
    if (!mExtraTransports) return EndRow();
    if (const Prefix *p = Search(mExtraTransports, text, len)) return *p;
    // With no match in the extra table, that table's own terminator is returned. By the table rule
    // its type is 0, like EndRow.
    const Prefix *p = mExtraTransports;
    while (*p->mName) ++p;
    return *p;
}

void NetPortParser::Parse(const StrRef &text)
{
    // The pointer comparison lets Parse(String()) re-parse in place without copying the text onto
    // itself.
    if (text.Text() != mPortString.Text()) mPortString.Set(text);
    Parse();
}

void NetPortParser::Parse()
{
    // A re-parse starts from scratch: nothing of an earlier text survives.
    Empty(mTransport);
    Empty(mHost);
    Empty(mPort);
    Empty(mHostPort);
    Empty(mZoneID);
    mPortColon = false;

    const char *p = mPortString.Text();
    const char *pend = p + mPortString.Length();
    // cand starts as "no prefix", and r marks where the host:port part begins. Both move only when
    // the text before the first colon names a prefix.
    const Prefix *cand = &EndRow();
    const char *r = p;

    // Only the first colon can end a prefix. "tcp6:[::1]:1666" gives "tcp6" (PT_TCP6), but
    // "host:1666" gives "host", which matches no row. In that case r stays at the start and the
    // whole text becomes host:port.
    if (const char *colon = (const char *)memchr(p, ':', pend - p)) {
        const Prefix &row = FindPrefix(p, (int)(colon - p));
        if (row.mType != PT_NONE) {
            cand = &row;
            r = colon + 1;
        }
        // For jsh and rsh, everything after the colon is a command, kept whole as host and
        // hostport. The port stays empty and no split follows.
        if (row.mType == PT_JSH || row.mType == PT_RSH) {
            mPrefix = row;
            mHost.Set(r, (p4size_t)(pend - r));
            mHostPort.Set(r, (p4size_t)(pend - r));
            mTransport.Set(mPrefix.mName);
            return;
        }
    } else if (mPortString == "jsh" || mPortString == "rsh") {
        // The search must succeed: both names are rows of the built-in table.
        mPrefix = *Search(prefixes, p, 3);
        mHost.Set(mPortString);
        mHostPort.Set(mPortString);
        mTransport.Set(mPrefix.mName);
        return;
    }

    // Split R into host and port.
    int colons;
    const char *lastBracket = nullptr;
    // A bracketed host takes the last ']' in the text as its end, so a ']' inside the host text
    // does not cut it short. With no ']' at all, the text is split like an unbracketed one.
    if (r < pend && *r == '[') {
        for (const char *q = pend - 1; q > r; --q)
            if (*q == ']') {
                lastBracket = q;
                break;
            }
    }
    if (lastBracket) {
        // Example: "[fe80::1%eth0]:1666" gives the host "fe80::1%eth0" (brackets stripped), the
        // port "1666", and mPortColon set.
        mHost.Set(r + 1, (p4size_t)(lastBracket - r - 1));
        mHostPort.Set(r, (p4size_t)(pend - r));
        const char *after = lastBracket + 1;
        if (after < pend && *after == ':') {
            mPortColon = true;
            ++after;
        }
        mPort.Set(after, (p4size_t)(pend - after));
        colons = CountColons(r + 1, pend);
    } else {
        const char *last = nullptr;
        for (const char *q = pend; q > r; --q)
            if (q[-1] == ':') {
                last = q - 1;
                break;
            }
        mHostPort.Set(r, (p4size_t)(pend - r));
        if (last) {
            mHost.Set(r, (p4size_t)(last - r));
            mPort.Set(last + 1, (p4size_t)(pend - last - 1));
            mPortColon = true;
        } else {
            mPort.Set(r, (p4size_t)(pend - r));
        }
        colons = CountColons(r, pend);
    }
    if (mPortColon) --colons;

    // An IPv6 zone suffix stays on the host but is also kept apart.
    if (NetUtils::IsIpV6Address(mHost.Text(), true)) {
        // Scans from the end down to index 1, so a '%' at index 0 is never taken. The zone keeps
        // its '%': "fe80::1%eth0" gives "%eth0".
        for (p4size_t i = mHost.Length(); i-- > 1;)
            if (mHost[i] == '%') {
                mZoneID.Set(mHost.Text() + i, mHost.Length() - i);
                break;
            }
    }

    mPrefix = *cand;
    if (mPrefix.mType == PT_NONE || mPrefix.mType == PT_TCP || mPrefix.mType == PT_SSL) {
        bool ssl = mPrefix.mType == PT_SSL;
        if (colons <= 1 && NetUtils::IsIpV4Address(mHost.Text(), false))
            mPrefix = Row(ssl ? PT_SSL4 : PT_TCP4);
        else if (colons >= 2 && NetUtils::IsIpV6Address(mHost.Text(), true))
            mPrefix = Row(ssl ? PT_SSL6 : PT_TCP6);
    }
    // A text without a prefix still gets a transport name when narrowed, such as "tcp4". Otherwise
    // it gets the end row's empty name.
    mTransport.Set(mPrefix.mName);
}

StrBuf NetPortParser::String(PPOpts opts) const
{
    StrBuf out;
    // An empty transport and "tcp" are both omitted. PPO_BOTH turns "tcp:h:1666" into "h:1666" but
    // keeps "ssl:h:1666" whole. PPO_PORT writes ":" even without a host, as in ":1666".
    if ((opts & PPO_TRANSPORT) && mTransport.Length() && mTransport != "tcp")
        out << mTransport << ":";
    if (mHost.Length()) out << mHost;
    if (opts & PPO_PORT) out << ":" << mPort;
    return out;
}

bool NetPortParser::IsValid(Error *e) const
{
    // jsh and rsh need no port. Otherwise a port text or a colon is enough, so "h:" passes and the
    // empty text fails.
    if (MustRSH() || MustJSH() || mPortColon || mPort.Length()) return true;
    if (e) e->Set(MsgServer::PortMissing) << mPortString;
    return false;
}

StrBuf NetPortParser::GetQualifiedP4Port(StrBuf &serverSpecAddr, Error &e) const
{
    // A missing port is an error, and the caller still gets its own text back.
    if (!mPort.Length()) {
        e.Set(MsgRpc::BadP4Port) << mPortString;
        return mPortString;
    }
    if (mHost.Length()) return mPortString;
    if (serverSpecAddr.Length()) {
        // "1666" with a serverSpecAddr of "srv:1666" returns "srv:1666". The error is set only
        // when neither text has a host.
        NetPortParser other{ StrRef(serverSpecAddr) };
        if (other.Host().Length()) return serverSpecAddr;
    }
    e.Set(MsgRpc::NoHostnameForPort);
    return mPortString;
}

// Family questions.  Types 0 (none), 3 (tcp) and 8 (ssl) follow
// net.rfc3484: without it they are IPv4 only, with it either family in
// the resolver's order.

namespace {

bool Unqualified(int t)
{
    // The types whose answers depend on net.rfc3484.
    return t == NetPortParser::PT_NONE || t == NetPortParser::PT_TCP || t == NetPortParser::PT_SSL;
}

}  // namespace

bool NetPortParser::MayIPv4() const
{
    // The unqualified types and the 4, 46 and 64 forms allow IPv4 whatever the tunable says. jsh,
    // rsh, tcp6 and ssl6 do not.
    switch (mPrefix.mType) {
    case PT_NONE:
    case PT_TCP:
    case PT_TCP4:
    case PT_TCP46:
    case PT_TCP64:
    case PT_SSL:
    case PT_SSL4:
    case PT_SSL46:
    case PT_SSL64: return true;
    default: return false;
    }
}

bool NetPortParser::MayIPv6() const
{
    // With the tunable on, an unqualified prefix allows IPv6 too. With it off, such a prefix is
    // IPv4 only.
    if (Unqualified(mPrefix.mType)) return HonorRFC3484();
    switch (mPrefix.mType) {
    case PT_TCP6:
    case PT_TCP46:
    case PT_TCP64:
    case PT_SSL6:
    case PT_SSL46:
    case PT_SSL64: return true;
    default: return false;
    }
}

bool NetPortParser::MustIPv4() const
{
    if (Unqualified(mPrefix.mType)) return !HonorRFC3484();
    // Only the explicit 4 forms force IPv4 regardless of the tunable.
    return mPrefix.mType == PT_TCP4 || mPrefix.mType == PT_SSL4;
}

bool NetPortParser::MustIPv6() const
{
    return mPrefix.mType == PT_TCP6 || mPrefix.mType == PT_SSL6;
}

bool NetPortParser::PreferIPv4() const
{
    // The 46 forms prefer IPv4 and the 64 forms do not. Unqualified prefixes prefer IPv4 only with
    // the tunable off.
    if (Unqualified(mPrefix.mType)) return !HonorRFC3484();
    switch (mPrefix.mType) {
    case PT_TCP4:
    case PT_TCP46:
    case PT_SSL4:
    case PT_SSL46: return true;
    default: return false;
    }
}

bool NetPortParser::PreferIPv6() const
{
    // The unqualified types never prefer IPv6 here. Under the tunable, the resolver's order
    // decides instead.
    switch (mPrefix.mType) {
    case PT_TCP6:
    case PT_TCP64:
    case PT_SSL6:
    case PT_SSL64: return true;
    default: return false;
    }
}

bool NetPortParser::WantIPv6() const
{
    // Like MayIPv6, but without the tunable: only an explicit 6, 46 or 64 form asks for IPv6.
    switch (mPrefix.mType) {
    case PT_TCP6:
    case PT_TCP46:
    case PT_TCP64:
    case PT_SSL6:
    case PT_SSL46:
    case PT_SSL64: return true;
    default: return false;
    }
}

bool NetPortParser::MustRfc3484() const { return Unqualified(mPrefix.mType) && HonorRFC3484(); }

// Relies on the SSL types being the contiguous run 8 to 12 of PrefixType.
bool NetPortParser::MustSSL() const { return mPrefix.mType >= PT_SSL && mPrefix.mType <= PT_SSL64; }

bool NetPortParser::MustJSH() const { return mPrefix.mType == PT_JSH; }
// jsh and rsh have no optional form, so May and Must give the same answer.
bool NetPortParser::MayJSH() const { return MustJSH(); }
bool NetPortParser::MustRSH() const { return mPrefix.mType == PT_RSH; }
bool NetPortParser::MayRSH() const { return MustRSH(); }
