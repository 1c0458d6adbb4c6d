// Address literals, parsed addresses and network matching, printable
// socket addresses, name resolution.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "p4/net/netaddrinfo.h"
#include "p4/net/netipaddr.h"
#include "p4/net/netutils.h"
#include "p4/support/error.h"
#include "peer_util.h"

namespace {

// Copies Length() bytes, so it does not rely on a terminating null.
std::string S(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

// The second argument of IsIpV4Address admits shortened forms such as "10.1", "10" and even "";
// strict mode needs four dotted parts.
TEST(NetUtils, RecognisesAddressLiterals)
{
    struct {
        const char* text;
        bool v4strict, v4prefix, v6;
    } cases[] = {
        {"192.168.1.10", true, true, false},
        {"10.1", false, true, false},
        {"10", false, true, false},
        {"", false, true, false},
        {"1.2.3.4:1666", false, false, false},
        {"1.2.3.4.5", false, false, false},
        {"::1", false, false, true},
        {"[::1]", false, false, true},
        {"fe80::1%eth0", false, false, true},
        {"::ffff:1.2.3.4", false, false, true},
        {"::1.2", false, false, false},      // one dot
        {"1:2", false, false, false},        // one colon
        {"1.2:3::4", false, false, false},   // colon after a dot
        {"fe80::1%eth-0", false, false, false},
        {"::1]", false, false, false},       // closing bracket without opening
        {"[::1]x", false, false, false},
        {"host", false, false, false},
    };
    // SCOPED_TRACE tags each failure with the text of the failing row.
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NetUtils::IsIpV4Address(c.text, false), c.v4strict);
        EXPECT_EQ(NetUtils::IsIpV4Address(c.text, true), c.v4prefix);
        EXPECT_EQ(NetUtils::IsIpV6Address(c.text, true), c.v6);
        // Every row expects the same IPv6 answer for both flag values.
        EXPECT_EQ(NetUtils::IsIpV6Address(c.text, false), c.v6);
    }
}

// ToString shows the text as given, the prefix, and a kind tag: v4, v6, or "!!" for text that did
// not parse.
TEST(NetIPAddr, ParsesPrintsAndCompares)
{
    struct {
        const char* text;
        int prefix;
        const char* shown;
        const char* zone;
    } cases[] = {
        {"10.1.2.3", 8, "<10.1.2.3/8%v4>", ""},
        {"10.1", -1, "<10.1/-1%v4>", ""},          // shortened dotted form
        {"::1", 128, "<::1/128%v6>", ""},
        {"[::1]", -1, "<[::1]/-1%v6>", ""},
        {"fe80::1%eth0", 64, "<fe80::1%eth0/64%v6>", "%eth0"},
        {"host", 0, "<host/0%!!>", ""},
        {"1.2.3.4.5", 0, "<1.2.3.4.5/0%!!>", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        NetIPAddr a(StrRef(c.text), c.prefix);
        StrBuf out;
        a.ToString(out);
        EXPECT_EQ(S(out), c.shown);
        // The zone keeps its leading '%'; addresses without one give an empty zone.
        EXPECT_EQ(S(a.ZoneID()), c.zone);
    }
    StrBuf out;
    NetIPAddr().ToString(out);
    EXPECT_EQ(S(out), "</-1%!!>");

    NetIPAddr a(StrRef("10.1"), -1);
    sockaddr_in* sin = (sockaddr_in*)a.Addr();
    EXPECT_EQ(ntohl(sin->sin_addr.s_addr), 0x0a000001u);

    EXPECT_TRUE(a == NetIPAddr(StrRef("10.1"), -1));
    EXPECT_TRUE(a != NetIPAddr(StrRef("10.0.0.1"), -1));  // same address, other text
    EXPECT_TRUE(a != NetIPAddr(StrRef("10.1"), 8));
    // A value within the type's range (0-3) that names no kind.
    EXPECT_STREQ(NetIPAddr::TypeName((NetIPAddr::IPAddrType)3), "<unknown>");
}

// Prefix -1 demands an exact address, prefix 0 matches any parsed address, and unparsed text never
// matches.
TEST(NetIPAddr, MatchesNetworksAcrossFamilies)
{
    struct {
        const char* addr;
        const char* net;
        int prefix;
        bool match;
    } cases[] = {
        {"10.1.2.3", "10.0.0.0", 8, true},
        {"11.1.2.3", "10.0.0.0", 8, false},
        {"10.1.2.3", "10.1.2.0", 24, true},
        {"10.1.2.3", "10.1.2.0", 31, false},
        {"10.1.2.3", "10.1.2.3", -1, true},
        {"10.1.2.3", "10.1.2.4", -1, false},
        {"1.2.3.4", "9.9.9.9", 0, true},
        {"2001:db8::1", "2001:db8::", 32, true},
        {"2001:db9::1", "2001:db8::", 32, false},
        {"::1", "::1", -1, true},
        {"127.0.0.5", "::ffff:127.0.0.1", 104, true},    // IPv4 against a mapped network
        {"::ffff:127.9.0.1", "127.0.0.1", 8, true},      // mapped against an IPv4 network
        {"::ffff:128.0.0.1", "127.0.0.1", 8, false},
        {"host", "10.0.0.0", 8, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.addr) + " in " + c.net + "/" + std::to_string(c.prefix));
        // The address's own prefix is 0; only the network prefix given to Match takes part.
        NetIPAddr a(StrRef(c.addr), 0);
        EXPECT_EQ(a.Match(StrRef(c.net), c.prefix), c.match);
    }

    // Mapping prefixes the text with "::FFFF:" and adds 96 to the prefix, so 8 becomes 104, while
    // the stored address becomes ::ffff:10.0.0.1.
    NetIPAddr mapped = NetIPAddr(StrRef("10.1"), 8).MapV4toV6();
    StrBuf out;
    mapped.ToString(out);
    EXPECT_EQ(S(out), "<::FFFF:10.1/104%v6>");
    char text[64];
    inet_ntop(AF_INET6, &((sockaddr_in6*)mapped.Addr())->sin6_addr, text, sizeof(text));
    EXPECT_STREQ(text, "::ffff:10.0.0.1");

    in6_addr m;
    // A 12-bit mask sets the first byte fully and the top four bits of the second (0xf0); the rest
    // stay zero.
    Netmask6FromPrefixLen(&m, 12);
    EXPECT_EQ(m.s6_addr[0], 0xff);
    EXPECT_EQ(m.s6_addr[1], 0xf0);
    EXPECT_EQ(m.s6_addr[2], 0);
    // A prefix past 128 still yields a mask whose last byte is 0xff.
    Netmask6FromPrefixLen(&m, 500);
    EXPECT_EQ(m.s6_addr[15], 0xff);
    // A null address never equals a network.
    EXPECT_FALSE(NetEqualsV6(nullptr, &m, 8));
}

TEST(NetUtils, LocalAddresses)
{
    // Any 127.x address, ::1 with or without brackets, a mapped 127.x address and the empty string
    // count as local; the name "localhost" does not.
    for (const char* yes : {"127.1.2.3", "127.0.0.1", "::1", "[::1]", "::ffff:127.0.0.5", ""})
        EXPECT_TRUE(NetUtils::IsLocalAddress(yes)) << yes;
    for (const char* no : {"128.0.0.1", "::2", "::ffff:128.0.0.1", "localhost", "10.0.0.1"})
        EXPECT_FALSE(NetUtils::IsLocalAddress(no)) << no;
}

TEST(NetUtils, PrintsSocketAddresses)
{
    // Zeroed first so that fields not set below hold no stray bytes; ports go in network byte
    // order.
    sockaddr_in v4;
    memset(&v4, 0, sizeof(v4));
    v4.sin_family = AF_INET;
    v4.sin_port = htons(1666);
    inet_pton(AF_INET, "10.0.0.1", &v4.sin_addr);
    sockaddr_in6 v6;
    memset(&v6, 0, sizeof(v6));
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(1666);
    inet_pton(AF_INET6, "::1", &v6.sin6_addr);

    StrBuf out;
    // RAF_PORT appends ":port"; IPv6 text is bracketed with or without a port, and an unhandled
    // family prints "unknown".
    NetUtils::GetAddress(AF_INET, (sockaddr*)&v4, NetUtils::RAF_PORT, out);
    EXPECT_EQ(S(out), "10.0.0.1:1666");
    NetUtils::GetAddress(AF_INET6, (sockaddr*)&v6, NetUtils::RAF_PORT, out);
    EXPECT_EQ(S(out), "[::1]:1666");
    NetUtils::GetAddress(AF_INET6, (sockaddr*)&v6, 0, out);
    EXPECT_EQ(S(out), "[::1]");
    NetUtils::GetAddress(AF_UNIX, (sockaddr*)&v6, 3, out);
    EXPECT_EQ(S(out), "unknown");

    // A name where one can be found; a loopback IPv4 address has one.
    inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr);
    NetUtils::GetAddress(AF_INET, (sockaddr*)&v4, NetUtils::RAF_NAME | NetUtils::RAF_PORT, out);
    EXPECT_EQ(S(out), "localhost:1666");

    EXPECT_EQ(NetUtils::GetInPort((sockaddr*)&v6), 1666);
    // 16 and 28 are the sizes of sockaddr_in and sockaddr_in6.
    EXPECT_EQ(NetUtils::GetAddrSize((sockaddr*)&v4), 16);
    EXPECT_EQ(NetUtils::GetAddrSize((sockaddr*)&v6), 28);
    EXPECT_FALSE(NetUtils::IsAddrUnspecified((sockaddr*)&v6));
    // Only IP families can be set unspecified; for AF_UNIX the setter fails, the port reads -1 and
    // the address pointer is null.
    EXPECT_TRUE(NetUtils::SetAddrUnspecified((sockaddr*)&v6));
    EXPECT_TRUE(NetUtils::IsAddrUnspecified((sockaddr*)&v6));
    sockaddr other;
    memset(&other, 0, sizeof(other));
    other.sa_family = AF_UNIX;
    EXPECT_FALSE(NetUtils::SetAddrUnspecified(&other));
    EXPECT_EQ(NetUtils::GetInPort(&other), -1);
    EXPECT_EQ(NetUtils::GetInAddr(&other), nullptr);
}

TEST(NetAddrInfo, ResolvesAndReportsTheResolverText)
{
    StrBuf host("127.0.0.1"), port("1666");
    // The hints default to a stream socket; AI_NUMERICHOST below keeps lookup from consulting name
    // services.
    NetAddrInfo ai(host, port);
    EXPECT_EQ(ai.GetHintsSockType(), NetAddrInfo::SockTypeStream);
    ai.SetHintsFamily(AF_INET);
    ai.SetHintsFlags(AI_NUMERICHOST);
    Error e;
    ASSERT_TRUE(ai.GetInfo(&e));
    ASSERT_NE(ai.begin(), ai.end());
    EXPECT_EQ(NetUtils::GetInPort(ai.begin()->ai_addr), 1666);
    EXPECT_EQ(ai.begin()->ai_socktype, SOCK_STREAM);
    // A second resolution replaces the first list.
    ASSERT_TRUE(ai.GetInfo(&e));

    StrBuf bad("no-such-host.invalid");
    NetAddrInfo none(bad, port);
    // With numeric-only hints this name cannot resolve, so GetInfo fails, its status is the
    // resolver's code, the error text equals gai_strerror of that code, and the list is empty.
    none.SetHintsFlags(AI_NUMERICHOST);
    EXPECT_FALSE(none.GetInfo(&e));
    EXPECT_NE(none.GetStatus(), 0);
    EXPECT_EQ(nettest::Text(e), gai_strerror(none.GetStatus()));
    EXPECT_EQ(none.begin(), nullptr);
}

}  // namespace
