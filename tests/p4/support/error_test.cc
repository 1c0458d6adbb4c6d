// Error sets: code fields, severity rules, argument binding, formatting,
// copies, Snap and Merge.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgdb.h"
#include "p4/msgs/msgos.h"
#include "p4/msgs/msgrpc.h"
#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

namespace {

// Formats the whole set with the given option bits; the length is taken from the buffer rather
// than from a NUL.
std::string Fmt(const Error &e, int opts = 0)
{
    StrBuf buf;
    e.Fmt(buf, opts);
    return std::string(buf.Text(), buf.Length());
}

// Two client messages with one argument each; newer has the higher severity and a different
// generic.
const ErrorId older = { ErrorCodeOf(ES_CLIENT, 900, E_WARN, GEN_USAGE, 1), "older %a%" };
const ErrorId newer = { ErrorCodeOf(ES_CLIENT, 901, E_FAILED, GEN_CLIENT, 1), "newer %b%" };

// One message with one argument, as a server sends it.
void Received(StrDict &d, const ErrorId &id, const char *fmt, const char *var, const char *value)
{
    // The code travels as decimal text and the template as fmt0, the names UnMarshall1 reads for
    // message 0.
    d.SetVar("code0", StrNum(id.code));
    d.SetVar("fmt0", fmt);
    d.SetVar(var, value);
}

// Hands out every value in one reused buffer, as translating dictionaries
// may do.
struct ReusingDict : StrBufDict {
    StrBuf shown;
    // Returns every value through the one shown buffer, so each lookup overwrites the value the
    // previous lookup returned.
    StrPtr *VGetVar(const StrPtr &var) override
    {
        StrPtr *v = StrBufDict::VGetVar(var);
        if (!v)
            return nullptr;
        shown.Set(*v);
        return &shown;
    }
};

// The cases include all fields zero and every field at its largest value (63, 1023, 15, 255, 15).
TEST(ErrorCode, FieldsPackAndUnpack)
{
    struct Case {
        int subsystem, subCode, severity, generic, args;
    };
    const Case cases[] = {
        { 0, 0, 0, 0, 0 },        { 63, 1023, 15, 255, 15 }, { 8, 1, E_FAILED, GEN_COMM, 0 },
        { 1, 268, E_FATAL, GEN_FAULT, 1 }, { 7, 672, E_FAILED, GEN_USAGE, 1 }, { 0, 0, 4, 0, 0 },
    };
    for (const Case &c : cases) {
        ErrorId id = { ErrorCodeOf(c.subsystem, c.subCode, c.severity, c.generic, c.args), "" };
        EXPECT_EQ(id.Subsystem(), c.subsystem);
        EXPECT_EQ(id.SubCode(), c.subCode);
        EXPECT_EQ(id.Severity(), c.severity);
        EXPECT_EQ(id.Generic(), c.generic);
        EXPECT_EQ(id.ArgCount(), c.args);
        // UniqueCode is subsystem*1024 + subCode, for example 7*1024 + 672 = 7840.
        EXPECT_EQ(id.UniqueCode(), c.subsystem * 1024 + c.subCode);
    }
    // Each field alone lands in its own bits.
    EXPECT_EQ(ErrorCodeOf(0, 0, 1, 0, 0), 1 << 28);
    EXPECT_EQ(ErrorCodeOf(0, 0, 0, 0, 1), 1 << 24);
    EXPECT_EQ(ErrorCodeOf(0, 0, 0, 1, 0), 1 << 16);
    // The subsystem starts at bit 10, just above the 10-bit subcode.
    EXPECT_EQ(ErrorCodeOf(1, 0, 0, 0, 0), 1 << 10);
    EXPECT_EQ(ErrorCodeOf(0, 1, 0, 0, 0), 1);
    // ErrorOf with the same fields gives the same code as the catalogue entry MsgOs::Sys.
    EXPECT_EQ(ErrorOf(ES_OS, 1, E_FAILED, GEN_FAULT, 3), MsgOs::Sys.code);
}

TEST(Error, SysMessageFromArguments)
{
    Error e;
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(e.GetSeverity(), E_EMPTY);
    EXPECT_STREQ(e.FmtSeverity(), "empty");

    // Arguments bind in order to the template's variables, which Sys joins with ": ".
    e.Set(MsgOs::Sys) << "open" << "/tmp/x" << "No such file or directory";
    EXPECT_EQ(Fmt(e), "open: /tmp/x: No such file or directory");
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    EXPECT_EQ(e.GetGeneric(), GEN_FAULT);
    EXPECT_STREQ(e.FmtSeverity(), "error");
    EXPECT_TRUE(e.Test());

    // Sys reads errno itself.
    Error s;
    errno = ENOENT;
    s.Sys("open for read", "/nowhere");
    EXPECT_EQ(Fmt(s), std::string("open for read: /nowhere: ") + strerror(ENOENT));
    errno = EACCES;
    // A second message is added; Fmt lists the newest first, one per line.
    s.Net2("connect", StrRef("h:1"));
    EXPECT_EQ(Fmt(s), std::string("connect: h:1: ") + strerror(EACCES) + "\n" +
                          "open for read: /nowhere: " + strerror(ENOENT));
}

TEST(Error, SeverityIsTheHighestAndTheNewestDecidesTheGeneric)
{
    const ErrorId warnA = { ErrorCodeOf(ES_SUPP, 900, E_WARN, GEN_USAGE, 0), "a" };
    const ErrorId warnB = { ErrorCodeOf(ES_SUPP, 901, E_WARN, GEN_CONFIG, 0), "b" };
    const ErrorId info = { ErrorCodeOf(ES_SUPP, 902, E_INFO, GEN_NONE, 0), "i" };
    const ErrorId fatal = { ErrorCodeOf(ES_SUPP, 903, E_FATAL, GEN_COMM, 0), "f" };

    Error e;
    e.Set(warnA);
    e.Set(info);
    EXPECT_EQ(e.GetSeverity(), E_WARN);
    // Info is below warn, so the severity stays E_WARN and warnA's generic is not replaced.
    EXPECT_EQ(e.GetGeneric(), GEN_USAGE);
    EXPECT_STREQ(e.FmtSeverity(), "warning");
    e.Set(warnB);
    // warnB has the same severity and is newer, so its generic is taken.
    EXPECT_EQ(e.GetGeneric(), GEN_CONFIG);
    e.Set(fatal);
    EXPECT_EQ(e.GetSeverity(), E_FATAL);
    EXPECT_EQ(e.GetGeneric(), GEN_COMM);
    EXPECT_EQ(e.GetErrorCount(), 4);

    Error i;
    i.Set(info);
    // Test stays false while only info messages are held.
    EXPECT_FALSE(i.Test());
    // A severity and a literal template make a message that has no catalogue entry.
    i.Set(E_WARN, "plain %x%") << "text";
    EXPECT_EQ(i.GetSeverity(), E_WARN);
    EXPECT_EQ(Fmt(i), "plain text\ni");
}

TEST(Error, ClearForgetsOnlyAtTheNextSet)
{
    Error e;
    e.Set(older) << "1";
    e.Set(newer) << "2";
    // Clear makes the error read as empty but leaves its messages counted until the next Set
    // starts over.
    e.Clear();
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(e.GetErrorCount(), 2);
    EXPECT_EQ(Fmt(e), "");
    EXPECT_FALSE(e.CheckId(older));

    e.Set(newer);
    EXPECT_EQ(e.GetErrorCount(), 1);
    // Only the new message remains, and "2", bound before Clear, is gone as well, so %b% expands
    // to nothing.
    EXPECT_EQ(Fmt(e), "newer ");  // the old argument is gone too
    // GetId returns null for any index outside 0 to count-1.
    EXPECT_EQ(e.GetId(1), nullptr);
    EXPECT_EQ(e.GetId(-1), nullptr);
    EXPECT_EQ(e.GetId(0)->code, newer.code);
}

TEST(Error, TwentyMessagesAtMost)
{
    Error e;
    char texts[25][8];
    ErrorId ids[25];
    for (int i = 0; i < 25; i++) {
        snprintf(texts[i], sizeof texts[i], "m%d", i);
        ids[i] = { ErrorCodeOf(ES_SUPP, 900 + i, E_FAILED, GEN_NONE, 0), texts[i] };
        e.Set(ids[i]);
    }
    // Each Set past the twentieth overwrites the last slot, so slots 0 to 18 keep m0 to m18 and
    // slot 19 ends holding m24.
    EXPECT_EQ(e.GetErrorCount(), 20);
    EXPECT_STREQ(e.GetId(18)->fmt, "m18");
    EXPECT_STREQ(e.GetId(19)->fmt, "m24");  // the 20th is replaced each time
}

TEST(Error, ArgumentsBindToTheNewestTemplateInOrder)
{
    struct Case {
        const char *fmt;
        std::vector<const char *> args;
        const char *expect;
    };
    const Case cases[] = {
        // A quoted literal without "%" is stepped over.
        { "%'--'% %who% left", { "bob" }, "-- bob left" },
        // "%%" is no variable; "!" names take an argument without keeping it.
        { "100%% %a% %!skip% %b%", { "x", "dropped", "y" }, "100% x  y" },
        // Arguments beyond the variables are ignored.
        { "%a%", { "1", "2", "3" }, "1" },
        // Conditional groups take their argument like any variable.
        { "%a%[ (%b%)]", { "1", "2" }, "1 (2)" },
        { "%a%[ (%b%)|!]", { "1" }, "1!" },
        // The same name bound twice shows the first value.
        { "%a%-%a%", { "1", "2" }, "1-1" },
        // A "%" without a closing one takes nothing.
        { "50% off", { "x" }, "50% off" },
    };
    for (const Case &c : cases) {
        Error e;
        e.Set(E_FAILED, c.fmt);
        // Each << binds the next argument to the next variable of the newest template.
        for (const char *a : c.args)
            e << a;
        EXPECT_EQ(Fmt(e), c.expect) << c.fmt;
    }

    Error w;
    w.Set(MsgDb::WildMismatch) << "//a/..." << "//b/*";
    // Bound arguments are kept in the error's dictionary under the variable names of the template.
    StrDict *d = w.GetDict();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetVar("arg")->Text(), "//a/...");
    EXPECT_STREQ(d->GetVar("arg2")->Text(), "//b/*");

    // Other argument forms; nothing binds before the first Set.
    Error n;
    // With no template yet, the argument is dropped and no dictionary is made.
    n << "ignored";
    EXPECT_EQ(n.GetDict(), nullptr);
    StrBuf path("p");
    // An integer and a StrBuf pointer bind as their text; the null string binds as empty, leaving
    // the last field blank.
    n.Set(MsgOs::Sys) << 42 << &path << (const char *)nullptr;
    EXPECT_EQ(Fmt(n), "42: p: ");
}

TEST(Error, FmtOrderAndOptions)
{
    Error e;
    e.Set(older) << "A";
    e.Set(newer) << "B";

    // Newest first, joined by newlines, with a final newline only under EF_NEWLINE.
    EXPECT_EQ(Fmt(e, 0), "newer B\nolder A");
    EXPECT_EQ(Fmt(e, Error::EF_NEWLINE), "newer B\nolder A\n");
    EXPECT_EQ(Fmt(e, Error::EF_INDENT | Error::EF_NEWLINE), "\tnewer B\n\tolder A\n");
    // EF_CODE prefixes each line with UniqueCode: 9093 - 901 = 8192 = 8*1024, so ES_CLIENT is
    // subsystem 8 and older shows as 9092.
    EXPECT_EQ(Fmt(e, Error::EF_CODE), "9093:newer B\n9092:older A");

    StrBuf one;
    // The single-message form counts from 1 in the order the messages were set, so 1 is the
    // oldest; EF_NEWLINE adds no newline here.
    e.Fmt(1, one, Error::EF_NEWLINE);
    EXPECT_STREQ(one.Text(), "older A");
    e.Fmt(2, one, 0);
    EXPECT_STREQ(one.Text(), "newer B");

    Error c;
    c.Set(MsgClient::Connect);
    EXPECT_EQ(Fmt(c, Error::EF_CODE), "8193:Connect to server failed; check $P4PORT.");
}

TEST(Error, FmtAppendsInformationAndReplacesFailures)
{
    const ErrorId info = { ErrorCodeOf(ES_CLIENT, 902, E_INFO, GEN_NONE, 0), "info" };

    StrBuf buf("before ");
    Error i;
    i.Set(info);
    // An info-level error is appended to what the buffer already holds.
    i.Fmt(buf);
    EXPECT_STREQ(buf.Text(), "before info");

    Error f;
    f.Set(newer) << "x";
    // An error of higher severity replaces the buffer's contents instead.
    f.Fmt(&buf);
    EXPECT_STREQ(buf.Text(), "newer x");

    Error empty;
    // An empty error leaves the buffer untouched.
    empty.Fmt(buf);
    EXPECT_STREQ(buf.Text(), "newer x");
}

TEST(Error, LocalisedTemplatesUnlessSuppressed)
{
    StrBufDict dict;
    Received(dict, newer, "newer %b%", "b", "x");
    // lfmt0 gives a localised template for message 0, used unless EF_NOXLATE is passed.
    dict.SetVar("lfmt0", "neuer %b%");

    Error e;
    e.UnMarshall1(dict);
    EXPECT_EQ(Fmt(e), "neuer x");
    EXPECT_EQ(Fmt(e, Error::EF_NOXLATE), "newer x");

    // The localised template survives the lookups made while expanding it.
    ReusingDict reusing;
    // The value is longer than the template, so each lookup during expansion overwrites the buffer
    // that returned lfmt0; the correct output shows expansion does not depend on that buffer still
    // holding the template.
    Received(reusing, newer, "newer %b%", "b", "a value longer than the template");
    reusing.SetVar("lfmt0", "%b% neuer");
    Error r;
    r.UnMarshall1(reusing);
    EXPECT_EQ(Fmt(r), "a value longer than the template neuer");
}

TEST(Error, CopiesOwnTheirTemplatesAndArguments)
{
    Error copy;
    {
        StrBufDict dict;
        Received(dict, newer, "received %b%", "b", "value");
        Error e;
        e.UnMarshall1(dict);
        // Both the assigned and the constructed copy must still format after the source dictionary
        // is cleared and refilled, so each copy holds its own template and argument text.
        copy = e;
        Error constructed(e);
        dict.Clear();
        dict.SetVar("fmt0", "overwritten, longer than before to move storage");
        EXPECT_EQ(Fmt(constructed), "received value");
    }
    EXPECT_EQ(Fmt(copy), "received value");
    EXPECT_EQ(copy.GetErrorCount(), 1);
    EXPECT_EQ(copy.GetSeverity(), E_FAILED);

    // A copy goes on binding where the original stood.
    Error half;
    half.Set(MsgOs::Sys) << "op";
    // The copy keeps the place of the next unbound variable, so its first argument fills %arg%.
    Error cont(half);
    cont << "path" << "text";
    EXPECT_EQ(Fmt(cont), "op: path: text");

    // Copying an empty error copies nothing else.
    Error target;
    target.Set(newer);
    // Assigning an empty error clears the target.
    target = Error();
    EXPECT_FALSE(target.Test());
    Error &alias = target;
    // Self-assignment leaves the error as it was.
    target = alias;
    EXPECT_FALSE(target.Test());
}

TEST(Error, SnapMakesTheErrorSelfContained)
{
    Error e;
    {
        StrBufDict dict;
        Received(dict, older, "snap %a%", "a", "1");
        e.UnMarshall1(dict);
        // Snap copies the template and arguments out of the dictionary before that dictionary goes
        // out of scope.
        e.Snap();
    }
    EXPECT_EQ(Fmt(e), "snap 1");

    // No argument binds after Snap.
    Error c;
    c.Set(MsgOs::Sys) << "op";
    c.Snap();
    // After Snap further arguments are dropped, so the two variables still open expand empty.
    c << "path";
    EXPECT_EQ(Fmt(c), "op: : ");
}

TEST(Error, MergeAppendsMessagesAndArguments)
{
    Error a, b;
    a.Set(older) << "1";
    b.Set(newer) << "2";
    // b's message is appended after a's and so is the newest; the severity and generic follow it
    // because it is the more severe.
    a.Merge(b);
    EXPECT_EQ(a.GetErrorCount(), 2);
    EXPECT_EQ(a.GetSeverity(), E_FAILED);
    EXPECT_EQ(a.GetGeneric(), GEN_CLIENT);
    EXPECT_EQ(Fmt(a), "newer 2\nolder 1");

    Error empty;
    empty.Merge(b);
    EXPECT_EQ(Fmt(empty), "newer 2");

    // Merging an error with itself doubles its count from 2 to 4.
    a.Merge(a);
    EXPECT_EQ(a.GetErrorCount(), 4);
}

TEST(Error, MapErrorAndLimitErrorCount)
{
    const ErrorIdMap map[] = {
        { MsgClient::NoSuchFile, MsgClient::FileExists },
        { newer, MsgClient::Fatal },
        { { 0, nullptr }, { 0, nullptr } },
    };
    Error e;
    EXPECT_EQ(e.MapError(map), nullptr);
    e.Set(older);
    EXPECT_EQ(e.MapError(map), nullptr);
    e.Set(newer);
    // MapError returns a pointer to the outgoing id paired in the map with a held message's id,
    // and null for an empty error or one whose messages are not in the map.
    EXPECT_EQ(e.MapError(map), &map[1].outgoingError);

    for (int i = 0; i < 10; i++)
        e.Set(older);
    e.LimitErrorCount();
    // Twelve messages are held at this point (older, newer and ten more older), and
    // LimitErrorCount leaves 8.
    EXPECT_EQ(e.GetErrorCount(), 8);
}

// Standard output belongs to the host protocol.
TEST(Error, DumpWritesToStandardError)
{
    Error e;
    e.Set(MsgOs::Sys) << "op" << "arg" << "text";
    // Both streams are captured so the test can show Dump writes nothing to standard output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    e.Dump("trace");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("Error trace "), std::string::npos);
    EXPECT_NE(err.find("\tSeverity 3 (error)\n"), std::string::npos);
    // Dump prints each template unexpanded, then each bound variable by name.
    EXPECT_NE(err.find("\t\t0: %operation%: %arg%: %errmsg%\n"), std::string::npos);
    EXPECT_NE(err.find("\t\toperation = op\n"), std::string::npos);
}

}  // namespace
