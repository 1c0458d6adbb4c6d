// Checks over every row of every message catalogue, and the texts that
// code of this program formats or compares against.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgdb.h"
#include "p4/msgs/msgos.h"
#include "p4/msgs/msgrpc.h"
#include "p4/msgs/msgserver.h"
#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "tests/p4/msgs/catalogue_rows.h"

namespace {

// Variables a template takes arguments for, as the argument binder walks
// it: "%%" and quoted literals ("%'...'%") take none.
int CountVariables(const char *t)
{
    // Worked example: "%a% is %%%b%" counts 2, since "%a%" is a variable, "%%" is skipped as two
    // characters, and "%b%" is the second variable.
    int n = 0;
    for (const char *p = t;;) {
        const char *pct = strchr(p, '%');
        if (!pct)
            return n;
        // A doubled percent sign is a literal; skipping both characters keeps the next '%' from
        // being read as an opener.
        if (pct[1] == '%') {
            p = pct + 2;
            continue;
        }
        // A quoted literal runs to the next "'%"; one left open ends the count with what was found
        // so far.
        if (pct[1] == '\'') {
            const char *close = strstr(pct + 2, "'%");
            if (!close)
                return n;
            p = close + 2;
            continue;
        }
        // A variable is everything up to the next '%', counted once however long its name; an
        // opener with no closer is not counted.
        const char *end = strchr(pct + 1, '%');
        if (!end)
            return n;
        n++;
        p = end + 1;
    }
}

std::string Format(Error &e)
{
    // The buffer is local, so the text is copied out into the returned string.
    StrBuf buf;
    e.Fmt(buf, 0);
    return buf.Text();
}

const std::map<std::string, int> &SubsystemOf()
{
    // Built once on first call; at() throws for a catalogue name not listed here, so a row from an
    // unlisted catalogue fails the test.
    static const std::map<std::string, int> m = {
        { "MsgOs", ES_OS }, { "MsgSupp", ES_SUPP }, { "MsgRpc", ES_RPC },
        { "MsgDb", ES_DB }, { "MsgServer", ES_SERVER }, { "MsgClient", ES_CLIENT },
    };
    return m;
}

TEST(Catalogues, EveryRowIsWellFormed)
{
    // Any generic value outside this set fails the row.
    static const std::set<int> generics = {
        GEN_NONE, GEN_USAGE, GEN_UNKNOWN, GEN_CONTEXT, GEN_ILLEGAL, GEN_NOTYET, GEN_EMPTY,
        GEN_FAULT, GEN_CLIENT, GEN_ADMIN, GEN_CONFIG, GEN_UPGRADE, GEN_COMM, GEN_TOOBIG,
    };

    // Maps each unique code to the first row that used it; emplace does not overwrite, so a clash
    // can name the earlier row.
    std::map<int, std::string> byUniqueCode;
    std::map<std::string, int> perCatalogue;

    for (int i = 0; i < catalogueRowCount; i++) {
        const CatalogueRow &r = catalogueRows[i];
        const ErrorId &id = *r.id;
        std::string what = std::string(r.catalogue) + "::" + r.name;

        // ASSERT rather than EXPECT, because the next line reads the template through this
        // pointer.
        ASSERT_NE(id.fmt, nullptr) << what;
        // The declared argument count must equal the variables found by walking the template, so a
        // template edit without a count edit fails here.
        EXPECT_EQ(id.ArgCount(), CountVariables(id.fmt)) << what << ": " << id.fmt;
        EXPECT_GE(id.Severity(), E_INFO) << what;
        EXPECT_LE(id.Severity(), E_FATAL) << what;
        EXPECT_TRUE(generics.count(id.Generic())) << what;
        EXPECT_GT(id.SubCode(), 0) << what;
        EXPECT_EQ(id.Subsystem(), SubsystemOf().at(r.catalogue)) << what;

        auto dup = byUniqueCode.emplace(id.UniqueCode(), what);
        EXPECT_TRUE(dup.second) << what << " has the unique code of " << dup.first->second;
        perCatalogue[r.catalogue]++;
    }

    // These totals pin the size of each catalogue, so adding or removing a row means updating the
    // matching count.
    EXPECT_EQ(perCatalogue["MsgOs"], 18);
    EXPECT_EQ(perCatalogue["MsgSupp"], 278);
    EXPECT_EQ(perCatalogue["MsgRpc"], 66);
    EXPECT_EQ(perCatalogue["MsgClient"], 85);
    EXPECT_EQ(perCatalogue["MsgDb"], 7);
    EXPECT_EQ(perCatalogue["MsgServer"], 4);
}

TEST(Catalogues, UniqueCodesOfKnownRows)
{
    // Expected codes are written as 1024 times a number plus a remainder where that form is given,
    // so 7 * 1024 + 672 is 7840.
    EXPECT_EQ(MsgClient::Connect.UniqueCode(), 8193);
    EXPECT_EQ(MsgRpc::TcpConnect.UniqueCode(), 3084);
    EXPECT_EQ(MsgSupp::NoParm.UniqueCode(), 1033);
    EXPECT_EQ(MsgOs::Sys.UniqueCode(), 1);
    EXPECT_EQ(MsgSupp::TooManyLockTrys.UniqueCode(), 1024 + 268);
    EXPECT_EQ(MsgServer::PortMissing.UniqueCode(), 7 * 1024 + 672);

    EXPECT_EQ(MsgClient::Fatal.Severity(), E_FATAL);
    EXPECT_EQ(MsgClient::Fatal.Generic(), GEN_CLIENT);
    EXPECT_EQ(MsgDb::TooWild.Generic(), GEN_TOOBIG);
    EXPECT_EQ(MsgSupp::NoTransVar.Severity(), E_WARN);
}

TEST(Catalogues, FormattedTexts)
{
    // Arguments are bound in the order listed, one per template variable.
    struct Case {
        const ErrorId *id;
        std::vector<const char *> args;
        const char *expect;
    };
    // Rows given fewer arguments show which parts drop out: HostKeyUnknown without a third
    // argument omits the trust sentence, and NoTrans without a second omits " file x".
    const Case cases[] = {
        { &MsgOs::Sys, { "open", "/tmp/x", "No such file or directory" },
          "open: /tmp/x: No such file or directory" },
        { &MsgOs::Deleted, { "h1" }, "h1: deleted handled!" },
        { &MsgServer::BadCommand, {}, "Unknown command.  Try 'p4 help' for info." },
        { &MsgRpc::HostKeyUnknown, { "srv:1666", "AB:CD" },
          "The authenticity of 'srv:1666' can't be established,\n"
          "this may be your first attempt to connect to this P4PORT.\n"
          "The fingerprint for the key sent to your client is\nAB:CD" },
        { &MsgRpc::HostKeyUnknown, { "srv:1666", "AB:CD", "p4 trust" },
          "The authenticity of 'srv:1666' can't be established,\n"
          "this may be your first attempt to connect to this P4PORT.\n"
          "The fingerprint for the key sent to your client is\nAB:CD\n"
          "To allow connection use the 'p4 trust' command." },
        { &MsgDb::WildMismatch, { "//a/...", "//b/*" },
          "Incompatible wildcards '//a/...' <-> '//b/*'." },
        { &MsgDb::ExtraDots, { "//a/.../.../.../..." },
          "Only three ... permitted in '//a/.../.../.../...'." },
        { &MsgSupp::NoTrans, { "12", "x" }, "Translation of file content failed near line 12 file x" },
        { &MsgSupp::NoTrans, { "12" }, "Translation of file content failed near line 12" },
        { &MsgSupp::OptionData, { "s", "", "1" }, "-s='1'" },
        { &MsgRpc::SslCfgExpire, { "0" },
          "Certificate config.txt: invalid EX value \"0\", must be number > 0 and <= 24855 days." },
        { &MsgClient::MergeMsg3, { "1", "2", "3", "4" },
          "Diff chunks: 1 yours + 2 theirs + 3 both + 4 conflicting" },
    };
    for (const Case &c : cases) {
        Error e;
        // A fresh Error per case, so no arguments carry over from the previous row.
        e.Set(*c.id);
        for (const char *a : c.args)
            e << a;
        EXPECT_EQ(Format(e), c.expect);
    }
}

// Code finds a message by subsystem and sub-code alone.
TEST(Catalogues, CheckIdIgnoresSeverity)
{
    // Same subsystem and sub-code as NoSuchFile but severity rebuilt as E_WARN; CheckId still
    // matches, while FileExists, with another sub-code, does not.
    ErrorId warn = MsgClient::NoSuchFile;
    warn.code = ErrorCodeOf(ES_CLIENT, MsgClient::NoSuchFile.SubCode(), E_WARN, GEN_NONE, 1);

    Error e;
    e.Set(warn) << "f";
    EXPECT_TRUE(e.CheckId(MsgClient::NoSuchFile));
    EXPECT_FALSE(e.CheckId(MsgClient::FileExists));
}

}  // namespace
