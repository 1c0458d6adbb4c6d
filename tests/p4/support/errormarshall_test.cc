// The three wire forms of an Error, both ways, and readers fed malformed
// bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "p4/msgs/msgos.h"
#include "p4/msgs/msgserver.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

namespace {

std::string Fmt(const Error &e)
{
    StrBuf buf;
    e.Fmt(buf, 0);
    return std::string(buf.Text(), buf.Length());
}

std::string Bytes(const StrBuf &b)
{
    return std::string(b.Text(), b.Length());
}

// Little-endian 4-byte integer and counted string, built independently of
// the library's packing code.
std::string I(int v)
{
    unsigned u = (unsigned)v;
    std::string s;
    for (int i = 0; i < 4; i++)
        s += (char)((u >> (8 * i)) & 0xff);
    return s;
}

std::string S(const std::string &t)
{
    return I((int)t.size()) + t;
}

std::string A(const std::string &digits)
{
    return digits + std::string(1, '\0');
}

// Readers get the bytes in a heap block of exactly their size, so that the
// sanitizers see any read past them.
void UnMarshall0(Error &e, const std::string &bytes)
{
    std::vector<char> heap(bytes.begin(), bytes.end());
    char *p = heap.empty() ? nullptr : heap.data();
    e.UnMarshall0(StrRef(p ? p : "", (p4size_t)heap.size()));
}

// UnMarshall2 keeps pointers into the bytes: the caller keeps them.
struct Received {
    std::vector<char> heap;
    explicit Received(const std::string &bytes) : heap(bytes.begin(), bytes.end()) {}
    StrRef Ref() { return StrRef(heap.empty() ? "" : heap.data(), (p4size_t)heap.size()); }
};

Error SysError()
{
    Error e;
    e.Set(MsgOs::Sys) << "open" << "/p" << "50% full";
    return e;
}

TEST(ErrorWire, EmptyError)
{
    Error e;
    StrBuf b0, b2;
    e.Marshall0(b0);
    e.Marshall2(b2);
    EXPECT_EQ(Bytes(b0), std::string("0\0", 2));
    EXPECT_EQ(Bytes(b2), std::string(4, '\0'));

    StrBufDict d;
    e.Marshall1(d);
    StrRef n, v;
    EXPECT_EQ(d.GetVar(0, n, v), 0);

    Error r = SysError();
    UnMarshall0(r, Bytes(b0));
    EXPECT_FALSE(r.Test());
    EXPECT_EQ(r.GetErrorCount(), 0);

    r = SysError();
    Received rb(Bytes(b2));
    r.UnMarshall2(rb.Ref());
    EXPECT_EQ(r.GetSeverity(), E_EMPTY);
    EXPECT_EQ(r.GetErrorCount(), 0);
}

TEST(ErrorWire, PackedTextBothWays)
{
    const int sentCode = ErrorCodeOf(ES_OS, 1, E_FAILED, GEN_FAULT, 0);
    const std::string expect = A("3") + A("33") + A("1") + A(std::to_string(sentCode)) + A("0") +
                               A("20") + std::string("open: /p: 50%% full\0", 20);

    StrBuf out;
    SysError().Marshall0(out);
    EXPECT_EQ(Bytes(out), expect);

    Error r;
    UnMarshall0(r, expect);
    EXPECT_EQ(Fmt(r), "open: /p: 50% full");
    EXPECT_EQ(r.GetSeverity(), E_FAILED);
    EXPECT_EQ(r.GetGeneric(), GEN_FAULT);
    ASSERT_EQ(r.GetErrorCount(), 1);
    EXPECT_EQ(r.GetId(0)->Subsystem(), 0);
    EXPECT_EQ(r.GetId(0)->SubCode(), 0);
    EXPECT_EQ(r.GetId(0)->Severity(), E_FAILED);

    // The restored error outlives the bytes and copies cleanly.
    Error copy(r);
    EXPECT_EQ(Fmt(copy), "open: /p: 50% full");
}

TEST(ErrorWire, PackedTextFillsPlaceholdersFromTrailingStrings)
{
    const std::string block("file %s gone\0abc\0", 17);
    Error r;
    UnMarshall0(r, A("2") + A("0") + A("1") + A("0") + A("0") + A("17") + block);
    EXPECT_EQ(Fmt(r), "file abc gone");
    EXPECT_EQ(r.GetSeverity(), E_WARN);

    // Two messages share the block; offsets pick each text.
    const std::string two("one\0two%%\0", 10);
    UnMarshall0(r, A("3") + A("1") + A("2") + A("0") + A("0") + A("0") + A("4") + A("10") + two);
    EXPECT_EQ(Fmt(r), "two%\none");
}

TEST(ErrorWire, PackedBinaryBothWays)
{
    const std::string tmpl = "%operation%: %arg%: %errmsg%";
    const std::string expect = I(3) + I(33) + I(1) + I(MsgOs::Sys.code) + S(tmpl) +
                               std::string(1, '\0') + S("operation") + S("open") + S("arg") +
                               S("/p") + S("errmsg") + S("50% full") +
                               S("errorMarshall2WalkOffset") + S("28");

    StrBuf out;
    SysError().Marshall2(out);
    EXPECT_EQ(Bytes(out), expect);

    Received rb(expect);
    Error r;
    r.UnMarshall2(rb.Ref());
    EXPECT_EQ(Fmt(r), "open: /p: 50% full");
    EXPECT_EQ(r.GetSeverity(), E_FAILED);
    EXPECT_EQ(r.GetGeneric(), GEN_FAULT);
    ASSERT_EQ(r.GetErrorCount(), 1);
    EXPECT_EQ(r.GetId(0)->code, MsgOs::Sys.code);
    EXPECT_EQ(std::string(r.GetId(0)->fmt), tmpl);

    StrRef n, v;
    int vars = 0;
    while (r.GetDict()->GetVar(vars, n, v))
        vars++;
    EXPECT_EQ(vars, 3);  // the position variable is not kept

    // Further arguments continue where the sender's position stood.
    Error half;
    half.Set(MsgOs::Sys) << "open";
    StrBuf hb;
    half.Marshall2(hb);
    Received hr(Bytes(hb));
    Error cont;
    cont.UnMarshall2(hr.Ref());
    cont << "/q" << "text";
    EXPECT_EQ(Fmt(cont), "open: /q: text");

    // Snap makes it independent of the received bytes.
    cont.Snap();
    std::fill(hr.heap.begin(), hr.heap.end(), 'x');
    EXPECT_EQ(Fmt(cont), "open: /q: text");
}

TEST(ErrorWire, PackedBinaryEdges)
{
    Error r;
    // Trailing bytes shorter than a length field are ignored.
    Received tail(I(2) + I(0) + I(1) + I(0) + S("w %a%") + std::string(1, '\0') + S("a") +
                  S("x") + "abc");
    r.UnMarshall2(tail.Ref());
    EXPECT_EQ(Fmt(r), "w x");
    EXPECT_EQ(r.GetSeverity(), E_WARN);

    // A count above 20 reads 20 messages.
    std::string many = I(3) + I(0) + I(25);
    for (int i = 0; i < 25; i++)
        many += I(0) + S("m" + std::to_string(i)) + std::string(1, '\0');
    Received mr(many);
    r.UnMarshall2(mr.Ref());
    EXPECT_EQ(r.GetErrorCount(), 20);
    EXPECT_STREQ(r.GetId(19)->fmt, "m19");

    // A template that ends the bytes without its NUL is copied, not read
    // past.
    Received cut(I(3) + I(0) + I(1) + I(0) + S("abc"));
    r.UnMarshall2(cut.Ref());
    ASSERT_EQ(r.GetErrorCount(), 1);
    EXPECT_EQ(Fmt(r), "abc");

    // Severity is taken as sent, even when no catalogue has it.
    Received odd(I(9) + I(0) + I(0));
    r.UnMarshall2(odd.Ref());
    EXPECT_EQ((int)r.GetSeverity(), 9);
    EXPECT_STREQ(r.FmtSeverity(), "error");
}

TEST(ErrorWire, DictionaryFormWrites)
{
    Error e;
    e.Set(E_FAILED, "%func% %codex% %lfmt0% %other%") << "f" << "c" << "l" << "o";
    e.Set(MsgServer::BadCommand);

    StrBufDict out;
    e.Marshall1(out);
    EXPECT_EQ(std::string(out.GetVar("code0")->Text()), std::to_string(ErrorCodeOf(0, 0, E_FAILED, 0, 0)));
    EXPECT_STREQ(out.GetVar("fmt0")->Text(), "%func% %codex% %lfmt0% %other%");
    EXPECT_EQ(std::string(out.GetVar("code1")->Text()), std::to_string(MsgServer::BadCommand.code));
    // Quoted literals are reduced to their text for the peer.
    EXPECT_STREQ(out.GetVar("fmt1")->Text(), "Unknown command.  Try 'p4 help' for info.");
    EXPECT_STREQ(out.GetVar("lfmt0")->Text(), "l");
    EXPECT_STREQ(out.GetVar("other")->Text(), "o");
    EXPECT_EQ(out.GetVar("func"), nullptr);
    EXPECT_EQ(out.GetVar("codex"), nullptr);

    StrBufDict kept;
    e.Marshall1(kept, 1);
    EXPECT_STREQ(kept.GetVar("fmt1")->Text(), MsgServer::BadCommand.fmt);
}

TEST(ErrorWire, DictionaryFormReads)
{
    StrBufDict d;
    d.SetVar("code0", StrNum(MsgOs::Sys.code));
    d.SetVar("fmt0", "%operation%: %arg%: %errmsg%");
    d.SetVar("code1", StrNum(ErrorCodeOf(ES_SERVER, 5, E_INFO, GEN_NONE, 0)));
    d.SetVar("operation", "op");
    d.SetVar("arg", "a");
    d.SetVar("errmsg", "m");

    Error e;
    e.UnMarshall1(d);
    ASSERT_EQ(e.GetErrorCount(), 1);  // fmt1 is missing
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    EXPECT_EQ(e.GetGeneric(), GEN_FAULT);
    EXPECT_EQ(e.GetDict(), &d);
    EXPECT_EQ(Fmt(e), "op: a: m");
    EXPECT_TRUE(e.CheckId(MsgOs::Sys));

    StrBufDict many;
    for (int i = 0; i < 25; i++) {
        many.SetVar("code", i, StrNum(ErrorCodeOf(ES_SERVER, i + 1, i < 3 ? E_FATAL : E_WARN, i, 0)));
        many.SetVar("fmt", i, StrRef("m"));
    }
    e.UnMarshall1(many);
    EXPECT_EQ(e.GetErrorCount(), 20);
    EXPECT_EQ(e.GetSeverity(), E_FATAL);
    EXPECT_EQ(e.GetGeneric(), 2);  // the last message of the highest severity
}

// Malformed packed text: nothing outside the bytes is read and at most 20
// messages result, whatever the bytes.
TEST(ErrorWire, MalformedPackedTextIsHarmless)
{
    const std::vector<std::string> inputs = {
        "",
        "3",                                                         // no NUL anywhere
        A("3") + A("33"),                                            // cut after generic
        A("3") + A("0") + A("2147483647"),                           // huge count, nothing after
        A("3") + A("0") + A("1") + A("0") + A("-5") + A("3") + "ab", // negative offset
        A("3") + A("0") + A("1") + A("0") + A("99") + A("3") + "ab", // offset past the block
        A("3") + A("0") + A("1") + A("0") + A("0") + A("99") + "ab", // block length past the end
        A("3") + A("0") + A("1") + A("0") + A("0") + A("-4") + "ab", // negative block length
        A("3") + A("0") + A("1") + A("0") + A("0") + A("4") + "a%s%",// placeholder with no argument
        A("3") + A("0") + A("1") + A("0") + A("0") + A("3") + "a%%", // no NUL after the text
        A("3") + A("0") + A("1") + A("0") + A("0") + A("2") + "a%",  // "%" at the very end
        A("3") + A("0") + A("30") + std::string(200, '\0'),          // count above 20
        std::string("3\0x\0y\0z\0", 8) + "1234567890123456789012345", // digits overflowing
    };
    for (const std::string &in : inputs) {
        Error r;
        UnMarshall0(r, in);
        EXPECT_LE(r.GetErrorCount(), 20);
        Fmt(r);
        Error copy(r);
        Fmt(copy);
    }

    Error r;
    UnMarshall0(r, A("3") + A("0") + A("1") + A("0") + A("0") + A("4") + "a%s%");
    EXPECT_EQ(Fmt(r), "a%s%");  // no argument: the rest stays as it is
}

TEST(ErrorWire, MalformedPackedBinaryIsHarmless)
{
    const std::vector<std::string> inputs = {
        "",
        "\x03",
        I(3) + I(0),
        I(3) + I(0) + I(1),                                   // message missing
        I(3) + I(0) + I(1) + I(0) + I(-1) + "abc",            // negative template length
        I(3) + I(0) + I(1) + I(0) + I(0x7fffffff) + "abc",    // oversized template length
        I(3) + I(0) + I(1) + I(0) + S("abc") + "x",           // no NUL after the template
        I(3) + I(0) + I(-7),                                  // negative count
        I(3) + I(0) + I(1) + I(0) + S("t%a%") + std::string(1, '\0') + I(-1) + "zz",
        I(3) + I(0) + I(1) + I(0) + S("t%a%") + std::string(1, '\0') + S("a") + I(1000),
        I(3) + I(0) + I(1) + I(0) + S("t") + std::string(1, '\0') +
            S("errorMarshall2WalkOffset") + S("999"),
        I(3) + I(0) + I(1) + I(0) + S("t") + std::string(1, '\0') +
            S("errorMarshall2WalkOffset") + S("-3"),
    };
    for (const std::string &in : inputs) {
        Received rb(in);
        Error r;
        r.UnMarshall2(rb.Ref());
        EXPECT_LE(r.GetErrorCount(), 20);
        r << "x" << "y";
        Fmt(r);
        Error copy(r);
        Fmt(copy);
        StrBuf again;
        r.Marshall2(again);
        r.Marshall0(again);
    }
}

}  // namespace
