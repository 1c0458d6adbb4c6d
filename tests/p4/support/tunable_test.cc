// Tunables and debug levels: the table, the setting grammar with suffixes,
// clamping, rounding and saturation, and the debug output channel.

#include "p4/support/debug.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "p4/support/strbuf.h"
#include "p4/support/vararray.h"

namespace {

// Every test starts from the compiled table and leaves it so.
class Tunables : public testing::Test {
  protected:
    void SetUp() override
    {
        // The copy includes the null-named sentinel row at P4TUNE_LAST, so the whole table, values
        // and isSet flags alike, comes back in TearDown.
        saved.assign(P4Tunable::list, P4Tunable::list + P4TUNE_LAST + 1);
    }
    void TearDown() override
    {
        std::copy(saved.begin(), saved.end(), P4Tunable::list);
        // A test that installs a P4DebugConfig leaves this pointing at it if it fails midway, so
        // it is cleared to keep later output from going through it.
        p4debughelp = nullptr;
    }
    std::vector<P4Tunable::tunable> saved;
};

TEST_F(Tunables, TableLayout)
{
    // The debug levels fill indexes 0 to DT_LAST-1 and the first ordinary tunable follows at 26.
    // Each debug row runs from -1 to 10 with -1 as its default.
    EXPECT_EQ(DT_LAST, 26);
    EXPECT_EQ(P4TUNE_LAST, 223);
    EXPECT_EQ(P4Tunable::list[P4TUNE_LAST].name, nullptr);

    struct {
        int index;
        const char *name;
        int def, lo, hi, mod, k;
    } rows[] = {
        { DT_DB, "db", -1, -1, 10, 1, 1 },
        { DT_RECORDS, "records", -1, -1, 10, 1, 1 },
        { DT_DVCS, "dvcs", -1, -1, 10, 1, 1 },
        { P4TUNE_CLUSTER_JOURNAL_SHARED, "cluster.journal.shared", 0, 0, 1, 1, 1 },
        { P4TUNE_DIFF_SLIMIT1, "diff.slimit1", 10000000, 10000, INT_MAX, 1, 1000 },
        { P4TUNE_FILESYS_BINARYSCAN, "filesys.binaryscan", 65536, 0, INT_MAX, 1, 1024 },
        { P4TUNE_FILESYS_BUFSIZE, "filesys.bufsize", 4096, 4096, 10485760, 1, 1024 },
        { P4TUNE_FILESYS_MAXMAP, "filesys.maxmap", 1073741824, 0, INT_MAX, 1, 1024 },
        { P4TUNE_FILESYS_CLIENT_NULLSYNC, "filesys.client.nullsync", 0, 0, 1, 1, 1 },
        { P4TUNE_LBR_VERIFY_OUT, "lbr.verify.out", 1, 0, 1, 1, 1 },
        { P4TUNE_MAP_JOINMAX1, "map.joinmax1", 10000, 1, 200000, 1, 1000 },
        { P4TUNE_NET_KEEPALIVE_DISABLE, "net.keepalive.disable", 0, 0, 1, 1, 1000 },
        { P4TUNE_NET_TCPSIZE, "net.tcpsize", 524288, 1024, 268435456, 1024, 1024 },
        { P4TUNE_NET_BACKLOG, "net.backlog", 128, 1, 65536, 1, 1024 },
        { P4TUNE_RPC_HIMARK, "rpc.himark", 2000, 2000, INT_MAX, 1, 1024 },
        { P4TUNE_RPC_LOWMARK, "rpc.lowmark", 700, 700, INT_MAX, 1, 1024 },
        { P4TUNE_STREAMVIEW_DOTS_LOW, "streamview.dots.low", 0, 0, 1, 1, 1 },
        { P4TUNE_SSL_CLIENT_TIMEOUT, "ssl.client.timeout", 30, 1, INT_MAX, 1, 1 },
        { P4TUNE_AUTH_AUTOLOGINPROMPT, "auth.autologinprompt", 1, 0, 1, 1, 1 },
    };
    for (auto &r : rows) {
        const P4Tunable::tunable &t = P4Tunable::list[r.index];
        EXPECT_STREQ(t.name, r.name);
        EXPECT_EQ(p4tunable.GetIndex(r.name), r.index);
        EXPECT_EQ(t.value, r.def) << r.name;
        EXPECT_EQ(t.minVal, r.lo) << r.name;
        EXPECT_EQ(t.maxVal, r.hi) << r.name;
        EXPECT_EQ(t.modVal, r.mod) << r.name;
        // k is the base of the k and m suffixes: 1000 for rows like filesys.maketmp, 1024 for most
        // others.
        EXPECT_EQ(t.k, r.k) << r.name;
        EXPECT_EQ(t.isSet, 0);
        EXPECT_EQ(t.original, 0);
    }
    EXPECT_EQ(p4tunable.GetIndex("cluster.journal.shared"), 26);
    EXPECT_EQ(p4tunable.GetIndex("auth.autologinprompt"), 222);

    // Every row is well formed: unique names, power-of-two multiples, a
    // default inside its range.
    for (int i = 0; i < P4TUNE_LAST; ++i) {
        const P4Tunable::tunable &t = P4Tunable::list[i];
        ASSERT_NE(t.name, nullptr) << i;
        EXPECT_EQ(p4tunable.GetIndex(t.name), i) << t.name;
        // A power of two has one bit set, so clearing its lowest bit leaves zero: 1024 & 1023 is
        // 0.
        EXPECT_EQ(t.modVal & (t.modVal - 1), 0) << t.name;
        EXPECT_GE(t.value, t.minVal) << t.name;
        EXPECT_LE(t.value, t.maxVal) << t.name;
    }
}

TEST_F(Tunables, SetParsesSuffixesClampsAndRounds)
{
    struct {
        const char *item;
        int row;
        int want;
    } cases[] = {
        { "net.tcpsize=1500", P4TUNE_NET_TCPSIZE, 2048 },
        { "rpc.himark=100", P4TUNE_RPC_HIMARK, 2000 },
        { "map.maxwild=50", P4TUNE_MAP_MAXWILD, 10 },
        { "net=20", DT_NET, 10 },
        { "net=-5", DT_NET, -1 },
        { "net=3x", DT_NET, 3 },
        { "net.maxwait=2k", P4TUNE_NET_MAXWAIT, 2048 },
        { "filesys.maketmp=2k", P4TUNE_FILESYS_MAKETMP, 2000 },
        { "net=2k", DT_NET, 2 },
        { "net.maxwait=1m", P4TUNE_NET_MAXWAIT, 1048576 },
        { "net.maxwait=3M", P4TUNE_NET_MAXWAIT, 3145728 },
        { "net.maxwait=1km", P4TUNE_NET_MAXWAIT, 1073741824 },
        { "net.maxwait=2km", P4TUNE_NET_MAXWAIT, INT_MAX },  // 2^31: saturates
        { "filesys.maketmp=2m", P4TUNE_FILESYS_MAKETMP, 2000000 },
        { "net.bufsize", P4TUNE_NET_BUFSIZE, 1 },
        { "net.bufsize=", P4TUNE_NET_BUFSIZE, 1 },
        { "net.rfc3484=1", P4TUNE_NET_RFC3484, 1 },
        { "dbopen.pagesize=65000", P4TUNE_DBOPEN_PAGESIZE, 65536 },
        { "net.tcpsize=268435455", P4TUNE_NET_TCPSIZE, 268435456 },
        // No signed overflow: out-of-range numbers saturate, then clamp.
        { "net.maxwait=99999999999", P4TUNE_NET_MAXWAIT, INT_MAX },
        { "net.maxwait=2147483648", P4TUNE_NET_MAXWAIT, INT_MAX },
        { "net.maxwait=3000000k", P4TUNE_NET_MAXWAIT, INT_MAX },
        { "net.maxwait=-99999999999", P4TUNE_NET_MAXWAIT, 0 },
        { "net.tcpsize=999999999999m", P4TUNE_NET_TCPSIZE, 268435456 },
        { "net=-2147483649", DT_NET, -1 },
    };
    for (auto &c : cases) {
        // Each case starts from the compiled table, so a clamp or isSet left by the case before
        // cannot leak into it.
        std::copy(saved.begin(), saved.end(), P4Tunable::list);
        p4tunable.Set(c.item);
        EXPECT_EQ(p4tunable.Get(c.row), c.want) << c.item;
        EXPECT_EQ(p4tunable.IsSet(c.row), 1) << c.item;
    }
}

TEST_F(Tunables, ListsNamesAndUnset)
{
    // Items are comma separated and an empty item is skipped.
    p4tunable.Set("rpc=3,net=2");
    EXPECT_EQ(p4debug.GetLevel(DT_RPC), 3);
    EXPECT_EQ(p4debug.GetLevel(DT_NET), 2);
    p4tunable.Set("rpc=4,,net=5");
    EXPECT_EQ(p4debug.GetLevel(DT_RPC), 4);
    EXPECT_EQ(p4debug.GetLevel(DT_NET), 5);
    // Names are case sensitive, so "NET" is not net. Unknown names and an item with no name are
    // dropped without touching the rest.
    p4tunable.Set("NET=9,nosuch=1,=3,,");
    EXPECT_EQ(p4debug.GetLevel(DT_NET), 5);

    EXPECT_EQ(p4tunable.IsKnown("net"), 1);
    EXPECT_EQ(p4tunable.IsKnown("NET"), 0);
    EXPECT_EQ(p4tunable.IsKnown("net.tcpsize"), 1);
    EXPECT_EQ(p4tunable.GetLevel("net"), 5);
    EXPECT_EQ(p4debug.GetLevel("net"), 5);
    EXPECT_EQ(p4tunable.GetLevel("nosuch"), 0);
    EXPECT_EQ(p4tunable.GetIndex("nosuch"), -1);
    EXPECT_EQ(p4tunable.IsSet("net"), 1);
    EXPECT_EQ(p4tunable.IsSet("ssl"), 0);

    // Unset returns the compiled default, not the first value set.
    p4tunable.Set("net.bufsize=8k");
    p4tunable.Set("net.bufsize=16k");
    EXPECT_EQ(p4tunable.Get(P4TUNE_NET_BUFSIZE), 16384);
    p4tunable.Unset("net.bufsize");
    EXPECT_EQ(p4tunable.Get(P4TUNE_NET_BUFSIZE), 4096);
    EXPECT_EQ(p4tunable.IsSet(P4TUNE_NET_BUFSIZE), 0);

    StrBuf shown;
    // With 0, only the levels and tunables that are set are shown, and not in the order they were
    // set. With 1, tunables at their defaults are listed too.
    p4debug.ShowLevels(0, shown);
    EXPECT_EQ(std::string(shown.Text()), "net: 5\nrpc: 4\n");
    p4tunable.UnsetAll();
    EXPECT_EQ(p4debug.GetLevel(DT_NET), -1);
    shown.Clear();
    p4debug.ShowLevels(0, shown);
    EXPECT_EQ(shown.Length(), 0u);
    p4debug.ShowLevels(1, shown);
    EXPECT_NE(std::string(shown.Text()).find("net.tcpsize: 524288\n"), std::string::npos);
}

TEST_F(Tunables, DebugSetLevel)
{
    // A bare number sets every debug level without marking any as set, and leaves the ordinary
    // tunables alone.
    p4debug.SetLevel("2");
    for (int i = 0; i < DT_LAST; ++i) {
        EXPECT_EQ(p4debug.GetLevel((P4DebugType)i), 2) << i;
        EXPECT_EQ(P4Tunable::list[i].isSet, 0);
    }
    EXPECT_EQ(p4tunable.Get(P4TUNE_NET_TCPSIZE), 524288);

    std::copy(saved.begin(), saved.end(), P4Tunable::list);
    p4debug.SetLevel("rpc=2");
    EXPECT_EQ(p4debug.GetLevel(DT_RPC), 2);
    EXPECT_EQ(p4debug.GetLevel(DT_NET), -1);

    // Non-numeric text sets all levels to 0.
    p4debug.SetLevel("junk");
    EXPECT_EQ(p4debug.GetLevel(DT_MAP), 0);
    p4debug.SetLevel("99999999999999");  // read as a number, held to int
    EXPECT_EQ(p4debug.GetLevel(DT_MAP), INT_MAX);

    p4debug.SetLevel(DT_SSL, 42);  // no clamping on this path
    EXPECT_EQ(p4debug.GetLevel(DT_SSL), 42);
}

TEST_F(Tunables, IsNumeric)
{
    struct {
        const char *text;
        int ok;
    } cases[] = {
        { "64k", 1 },   { "2048k", 1 }, { "-5", 1 },      { "2097150k", 1 }, { "2097151k", 0 },
        { "2m5", 0 },   { "k", 0 },     { "", 0 },        { "2047m", 1 },    { "2048m", 0 },
        { "-", 1 },     { "-k", 1 },    { "2147483647", 1 }, { "2147483648", 0 },
        { "12x", 0 },   { "1kk", 0 },   { " 1", 0 },
    };
    for (auto &c : cases) EXPECT_EQ(P4Tunable::IsNumeric(c.text), c.ok) << '"' << c.text << '"';
}

TEST_F(Tunables, DebugOutputNeverTouchesStandardOutput)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p4debug.printf("level %d %s\n", 3, "net");
    // With the records level at 5, VarArray reports its first growth to 75 slots and, on
    // destruction, its count and size, 1/75. Both go to standard error like printf.
    p4debug.SetLevel(DT_RECORDS, 5);
    {
        VarArray a;
        int x;
        a.Put(&x);
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "level 3 net\nVarArray extend 75\n~VarArray 1/75\n");
}

struct Collected {
    std::vector<std::string> lines;
};

// ctx is the pointer given to SetOutputHook, and text is one finished line.
void Hook(void *ctx, const StrPtr *text)
{
    static_cast<Collected *>(ctx)->lines.emplace_back(text->Text(), text->Length());
}

TEST_F(Tunables, InstalledConfigCollectsWholeLines)
{
    Collected got;
    {
        P4DebugConfig c;
        c.SetOutputHook(&got, Hook);
        c.Install();
        p4debug.printf("part one, ");
        // Output is held until a newline ends the line, so the first fragment has not reached the
        // hook yet.
        EXPECT_TRUE(got.lines.empty());
        p4debug.printf("part %s\n", "two");
        std::string big(300, 'z');
        // A 300-character line still reaches the hook as a single call.
        p4debug.printf("%s|\n", big.c_str());
    }
    EXPECT_EQ(p4debughelp, nullptr);  // the destructor uninstalls
    ASSERT_EQ(got.lines.size(), 2u);
    EXPECT_EQ(got.lines[0], "part one, part two\n");
    EXPECT_EQ(got.lines[1], std::string(300, 'z') + "|\n");

    // Without a hook, whole lines go to standard error, stamped when the
    // time level is on.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        P4DebugConfig c;
        c.Install();
        // The time level is set after Install. Each line is then stamped with a prefix holding "
        // pid " and ending in ": " before the text.
        p4debug.SetLevel(DT_TIME, 1);
        p4debug.printf("stamped\n");
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(" pid "), std::string::npos) << err;
    EXPECT_EQ(err.substr(err.size() - 10), ": stamped\n") << err;
}

}  // namespace
