// Port strings: how they split, which prefix governs them, what the
// family questions answer.

#include "p4/net/netportparser.h"

#include <gtest/gtest.h>

#include <string>

#include "p4/support/error.h"
#include "peer_util.h"

namespace {

// Checks how NetPortParser splits a port string into transport prefix, host, port and IPv6 zone.
// It also checks how the parser picks a prefix row whose type governs the address family, and how
// it answers family and transport questions from that row and the net.rfc3484 tunable. The kSplit
// and kFamily tables drive the main tests with one row per input, and S turns each parsed piece
// into a std::string for comparison. Later tests cover writing strings back, adding a host, an
// extra prefix table, copying, comparison and reparsing.
std::string S(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

struct SplitCase {
    const char* in;
    int type;
    const char* transport;
    const char* host;
    const char* port;
    const char* hostPort;
    const char* zone;
    bool colon;
};

// Every row expects String() to return the input unchanged, whatever the split.
const SplitCase kSplit[] = {
    {"1666", 0, "", "", "1666", "1666", "", false},
    {"host:1666", 0, "", "host", "1666", "host:1666", "", true},
    {"tcp:host:1666", 3, "tcp", "host", "1666", "host:1666", "", true},
    {"ssl:host:1666", 8, "ssl", "host", "1666", "host:1666", "", true},
    {"tcp64:host:1666", 7, "tcp64", "host", "1666", "host:1666", "", true},
    {"ssl46:host:p4", 11, "ssl46", "host", "p4", "host:p4", "", true},
    // Numeric hosts narrow the unqualified prefixes.
    {"tcp:10.0.0.1:1666", 4, "tcp4", "10.0.0.1", "1666", "10.0.0.1:1666", "", true},
    {"10.0.0.1:1666", 4, "tcp4", "10.0.0.1", "1666", "10.0.0.1:1666", "", true},
    {"ssl:10.0.0.1:1666", 9, "ssl4", "10.0.0.1", "1666", "10.0.0.1:1666", "", true},
    {"[::1]:1666", 5, "tcp6", "::1", "1666", "[::1]:1666", "", true},
    {"ssl:[::1]:1666", 10, "ssl6", "::1", "1666", "[::1]:1666", "", true},
    {"[fe80::1%eth0]:1666", 5, "tcp6", "fe80::1%eth0", "1666", "[fe80::1%eth0]:1666", "%eth0", true},
    // Explicit prefixes are never narrowed.
    {"tcp46:[::1]:1666", 6, "tcp46", "::1", "1666", "[::1]:1666", "", true},
    {"tcp4:[::1]:1666", 4, "tcp4", "::1", "1666", "[::1]:1666", "", true},
    // Prefixes are case-sensitive and 3 to 5 characters long.
    {"TCP:host:1666", 0, "", "TCP:host", "1666", "TCP:host:1666", "", true},
    {"ab:1666", 0, "", "ab", "1666", "ab:1666", "", true},
    {"abcdef:1666", 0, "", "abcdef", "1666", "abcdef:1666", "", true},
    // Commands.
    {"rsh:server -i", 2, "rsh", "server -i", "", "server -i", "", false},
    {"jsh:testserver --stdio -r /x:y", 1, "jsh", "testserver --stdio -r /x:y", "", "testserver --stdio -r /x:y", "", false},
    {"jsh", 1, "jsh", "jsh", "", "jsh", "", false},
    {"rsh", 2, "rsh", "rsh", "", "rsh", "", false},
    // Odd shapes still split somehow.
    {"", 0, "", "", "", "", "", false},
    {"[::1]", 5, "tcp6", "::1", "", "[::1]", "", false},
    {"[::1]:", 5, "tcp6", "::1", "", "[::1]:", "", true},
    {"host:", 0, "", "host", "", "host:", "", true},
    {"[::1", 0, "", "[:", "1", "[::1", "", true},
    {"::1:1666", 5, "tcp6", "::1", "1666", "::1:1666", "", true},
    {"fe80::1", 0, "", "fe80:", "1", "fe80::1", "", true},
    {"1.2.3.4", 0, "", "", "1.2.3.4", "1.2.3.4", "", false},
    {"tcp:1666", 3, "tcp", "", "1666", "1666", "", false},
};

TEST(NetPortParser, SplitsEveryShape)
{
    for (const SplitCase& c : kSplit) {
        SCOPED_TRACE(c.in);
        NetPortParser p(c.in);
        EXPECT_EQ(p.GetPrefix().mType, c.type);
        EXPECT_EQ(S(p.Transport()), c.transport);
        EXPECT_EQ(S(p.Host()), c.host);
        EXPECT_EQ(S(p.Port()), c.port);
        EXPECT_EQ(S(p.HostPort()), c.hostPort);
        EXPECT_EQ(S(p.ZoneID()), c.zone);
        EXPECT_EQ(p.PortColon(), c.colon);
        EXPECT_EQ(S(p.String()), c.in);
    }
}

TEST(NetPortParser, ValidityNeedsAPortOrACommand)
{
    struct {
        const char* in;
        bool valid;
    } cases[] = {{"1666", true}, {"host:", true},  {"[::1]:", true}, {"rsh:cmd", true},
                 {"jsh", true},  {"", false},      {"[::1]", false}, {"tcp:", false}};
    // An empty port after a colon still counts as valid ("host:", "[::1]:"), while "[::1]" and
    // "tcp:" have no port and fail; each invalid answer also sets the error.
    for (auto& c : cases) {
        SCOPED_TRACE(c.in);
        Error e;
        EXPECT_EQ(NetPortParser(c.in).IsValid(&e), c.valid);
        EXPECT_EQ(e.Test() != 0, !c.valid);
    }
    Error e;
    NetPortParser("[::1]").IsValid(&e);
    EXPECT_EQ(nettest::Text(e),
              "This network address '[::1]' does not include a port name or number.");
}

TEST(NetPortParser, WritesPortStringsBack)
{
    using P = NetPortParser;
    EXPECT_EQ(S(P("ssl:host:1666").String(P::PPO_BOTH)), "ssl:host:1666");
    // PPO_BOTH drops a plain tcp prefix but names a narrowed tcp6 one, writing the IPv6 host
    // without brackets.
    EXPECT_EQ(S(P("tcp:host:1666").String(P::PPO_BOTH)), "host:1666");
    EXPECT_EQ(S(P("[::1]:1666").String(P::PPO_BOTH)), "tcp6:::1:1666");
    EXPECT_EQ(S(P("ssl:host:1666").String(P::PPO_NONE)), "host");
    EXPECT_EQ(S(P("ssl:host:1666").String(P::PPO_TRANSPORT)), "ssl:host");
    // PPO_PORT puts a colon before a bare port and keeps "host:" as written.
    EXPECT_EQ(S(P("1666").String(P::PPO_PORT)), ":1666");
    EXPECT_EQ(S(P("host:").String(P::PPO_PORT)), "host:");
}

TEST(NetPortParser, QualifiesAPortWithAHost)
{
    struct {
        const char* port;
        const char* spec;
        const char* out;
        const char* err;
    } cases[] = {
        {"host:1666", "other:1", "host:1666", ""},
        {"1666", "server:1666", "server:1666", ""},
        {"1666", "", "1666", "Cannot find hostname to use for P4PORT."},
        {"1666", "1666", "1666", "Cannot find hostname to use for P4PORT."},
        {"host:", "server:1666", "host:", "P4PORT for this server is not valid: host:."},
    };
    // A port that already names a host is kept, and a bare port takes its host from spec. When
    // spec has no host, the port comes back unchanged with an error; a port with no number fails
    // as invalid first.
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.spec);
        Error e;
        StrBuf spec(c.spec);
        EXPECT_EQ(S(NetPortParser(c.port).GetQualifiedP4Port(spec, e)), c.out);
        EXPECT_EQ(nettest::Text(e), c.err);
    }
}

// The family table: for each port string the answers of MayIPv4, MayIPv6,
// MustIPv4, MustIPv6, PreferIPv4, PreferIPv6, WantIPv6, MustRfc3484,
// MustSSL, MustJSH and MustRSH, without and with net.rfc3484.
struct FamilyCase {
    // off and on hold one y or n per question, in the order Answers asks them, without and with
    // net.rfc3484.
    const char* in;
    const char* off;
    const char* on;
};

// Traced from the table: "host:1" reads ynynynnnnnn, so it may and must use IPv4 and prefers it.
// With net.rfc3484 it reads yynnnnnynnn: either family is allowed and RFC 3484 ordering is
// required. Only the unqualified tcp and ssl rows change; explicit families ignore the tunable.
const FamilyCase kFamily[] = {
    {"host:1", "ynynynnnnnn", "yynnnnnynnn"},
    {"jsh:c", "nnnnnnnnnyn", "nnnnnnnnnyn"},
    {"rsh:c", "nnnnnnnnnny", "nnnnnnnnnny"},
    {"tcp:host:1", "ynynynnnnnn", "yynnnnnynnn"},
    {"tcp4:host:1", "ynynynnnnnn", "ynynynnnnnn"},
    {"tcp6:host:1", "nynynyynnnn", "nynynyynnnn"},
    {"tcp46:host:1", "yynnynynnnn", "yynnynynnnn"},
    {"tcp64:host:1", "yynnnyynnnn", "yynnnyynnnn"},
    {"ssl:host:1", "ynynynnnynn", "yynnnnnyynn"},
    {"ssl4:host:1", "ynynynnnynn", "ynynynnnynn"},
    {"ssl6:host:1", "nynynyynynn", "nynynyynynn"},
    {"ssl46:host:1", "yynnynynynn", "yynnynynynn"},
    {"ssl64:host:1", "yynnnyynynn", "yynnnyynynn"},
};

// Builds one y or n per question, in the column order of kFamily.
std::string Answers(const NetPortParser& p)
{
    std::string r;
    for (bool b : {p.MayIPv4(), p.MayIPv6(), p.MustIPv4(), p.MustIPv6(), p.PreferIPv4(),
                   p.PreferIPv6(), p.WantIPv6(), p.MustRfc3484(), p.MustSSL(), p.MustJSH(),
                   p.MustRSH()})
        r += b ? 'y' : 'n';
    return r;
}

TEST(NetPortParser, FamilyQuestionsFollowPrefixAndRfc3484)
{
    for (const FamilyCase& c : kFamily) {
        SCOPED_TRACE(c.in);
        NetPortParser p(c.in);
        EXPECT_EQ(Answers(p), c.off);
        // MayJSH and MayRSH agree with their Must forms on every row, so they stay out of the
        // table.
        EXPECT_EQ(p.MayJSH(), p.MustJSH());
        EXPECT_EQ(p.MayRSH(), p.MustRSH());
    }
    // The guard holds the tunable for the rest of this test only.
    nettest::TunableGuard rfc("net.rfc3484=1");
    EXPECT_TRUE(HonorRFC3484());
    for (const FamilyCase& c : kFamily) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Answers(NetPortParser(c.in)), c.on);
    }
}

TEST(NetPortParser, ExtraPrefixTableIsSearchedAfterTheBuiltIn)
{
    // The empty-name row ends the extra table, and its mType is what a search that matches nothing
    // returns.
    static const NetPortParser::Prefix extra[] = {{"xyz", 20}, {"tcp", 21}, {"", 99}};
    NetPortParser p(StrRef("xyz:host:1"), extra);
    EXPECT_EQ(p.GetPrefix().mType, 20);
    EXPECT_EQ(S(p.Transport()), "xyz");
    EXPECT_EQ(S(p.Host()), "host");
    EXPECT_EQ(Answers(p), "nnnnnnnnnnn");
    // The built-in row wins over an extra row of the same name.
    EXPECT_EQ(NetPortParser(StrRef("tcp:h:1"), extra).GetPrefix().mType, 3);
    // No match in either table: the extra table's own end row.
    EXPECT_EQ(p.FindPrefix("abcd", 4).mType, 99);
    // Without an extra table an unknown prefix gives 0. FindPrefix compares only the given length,
    // so "tcp4" searched with length 3 finds tcp.
    EXPECT_EQ(NetPortParser().FindPrefix("abcd", 4).mType, 0);
    EXPECT_EQ(NetPortParser().FindPrefix("tcp46", 5).mType, 6);
    EXPECT_EQ(NetPortParser().FindPrefix("tcp4", 3).mType, 3);
}

TEST(NetPortParser, CopiesCompareAndReparseStartsClean)
{
    NetPortParser a("[fe80::1%eth0]:1666");
    NetPortParser b(a);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_EQ(S(b.ZoneID()), "%eth0");

    NetPortParser c;
    EXPECT_TRUE(c != a);
    c = a;
    EXPECT_TRUE(c == a);
    // Assigning c to itself through a reference must leave it equal to a.
    NetPortParser &self = c;
    c = self;  // assignment to itself
    EXPECT_TRUE(c == a);

    // Same text, different prefix rows compare unequal.
    EXPECT_TRUE(NetPortParser("tcp:h:1") != NetPortParser("h:1"));

    // A second parse does not keep pieces of the first text.
    NetPortParser d("[fe80::1%eth0]:1666");
    d.Parse(StrRef("1666"));
    EXPECT_EQ(S(d.Host()), "");
    EXPECT_EQ(S(d.ZoneID()), "");
    EXPECT_FALSE(d.PortColon());
    EXPECT_EQ(d.GetPrefix().mType, 0);
    EXPECT_TRUE(d == NetPortParser("1666"));
}

}  // namespace
