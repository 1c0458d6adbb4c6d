// Port strings come from settings and the user: every text must split
// without reading outside its bytes, and the pieces must hang together.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "p4/net/netipaddr.h"
#include "p4/net/netportparser.h"
#include "p4/net/netutils.h"
#include "p4/support/error.h"

namespace {

void Check(bool ok)
{
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StrBuf text;
    text.Set((const char*)data, (p4size_t)size);

    NetPortParser p{StrRef(text)};
    Check(p.String().Length() == size);
    Check(p.Host().Length() <= size && p.Port().Length() <= size && p.HostPort().Length() <= size);
    Check(p.ZoneID().Length() <= p.Host().Length());
    Check(p.Transport() == p.GetPrefix().mName);

    Error e;
    p.IsValid(&e);
    for (int o = 0; o < 4; ++o) p.String((NetPortParser::PPOpts)o);
    StrBuf spec("server:1666");
    p.GetQualifiedP4Port(spec, e);
    bool answers[] = {p.MayIPv4(), p.MayIPv6(), p.MustIPv4(), p.MustIPv6(), p.PreferIPv4(),
                      p.PreferIPv6(), p.WantIPv6(), p.MustRfc3484(), p.MustSSL(), p.MustJSH(),
                      p.MustRSH()};
    (void)answers;
    Check(!(p.MustIPv4() && p.MustIPv6()));

    NetPortParser copy(p);
    Check(copy == p);
    copy.Parse(StrRef("1666"));
    copy = p;
    Check(!(copy != p));

    // The host as an address literal and as a network.
    const char* host = p.Host().Text();
    NetUtils::IsIpV4Address(host, false);
    NetUtils::IsIpV4Address(host, true);
    NetUtils::IsIpV6Address(host, true);
    NetIPAddr a(p.Host(), (int)(size % 140) - 5);
    StrBuf shown;
    a.ToString(shown);
    a.Match(NetIPAddr(StrRef("10.0.0.0"), 8));
    a.Match(NetIPAddr(StrRef("::1"), -1));
    a.MapV4toV6();
    NetUtils::IsLocalAddress(p.Host().Text());
    return 0;
}
