// Frames and variables: exact bytes out, and the parser and the frame
// reader against well-formed, malformed and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "p4/msgs/msgrpc.h"
#include "p4/rpc/rpcbuffer.h"
#include "p4/rpc/rpctrans.h"
#include "p4/support/error.h"
#include "rpctest_util.h"

using rpctest::Frame;
using rpctest::Hex;
using rpctest::Var;

namespace {

// Builds the string from the length rather than stopping at a NUL, so values with embedded NUL
// bytes compare whole.
std::string Bytes(const StrPtr* s) { return std::string(s->Text(), s->Length()); }
// Maps a null pointer to the text <null>, so a missing variable fails the comparison readably
// instead of being dereferenced.
std::string Str(const StrPtr* s) { return s ? Bytes(s) : std::string("<null>"); }

// Compares the unique codes of every error held in e, so the id counts wherever it sits in the
// error's list.
bool HasId(const Error& e, const ErrorId& id) {
    for (int i = 0; i < e.GetErrorCount(); ++i)
        if (e.GetId(i)->UniqueCode() == id.UniqueCode()) return true;
    return false;
}

// A receive buffer holding `payload`, parsed.
struct Parsed {
    // Copies the payload into the receive buffer and parses it at once; any parse error is left in
    // e for the test to check.
    explicit Parsed(const std::string& payload) {
        StrRef p(payload.data(), (p4size_t)payload.size());
        buf.CopyBuffer(&p);
        buf.Parse(&e);
    }
    RpcRecvBuffer buf;
    Error e;
};

TEST(RpcFrame, FuncXIsElevenBytesWithItsHeader) {
    RpcSendBuffer s;
    s.SetVar("func", StrRef("x"));
    // Eleven bytes, in the layout Var builds: the 4-byte name, its NUL, a 4-byte little-endian
    // length of 1, the 1-byte value and a closing NUL.
    EXPECT_EQ(Bytes(s.GetBuffer()), Hex("66 75 6e 63 00 01 00 00 00 78 00"));

    char hdr[5];
    // The header is a check byte (the XOR of the four length bytes), then those four bytes
    // little-endian, so a length of 11 gives 0b then 0b 00 00 00.
    RpcTransport::MakeHeader(s.GetBufferSize(), hdr);
    EXPECT_EQ(std::string(hdr, 5), Hex("0b 0b 00 00 00"));
    // For 0x01020304 the length bytes are 04 03 02 01, and their XOR is 04^03=07, ^02=05, ^01=04.
    RpcTransport::MakeHeader(0x01020304, hdr);
    EXPECT_EQ(std::string(hdr, 5), Hex("04 04 03 02 01"));
}

TEST(RpcFrame, StreamedValueAndPlainVariablesEncodeAlike) {
    RpcSendBuffer a, b;
    // MakeVar leaves data open for appends, and the test expects the two appends to land as the
    // single value hello.
    StrBuf* v = a.MakeVar(StrRef("data"));
    v->Append("hel");
    v->Append("lo");
    a.SetVar("user", StrRef("bob"));  // closes the streamed one first
    b.SetVar("data", StrRef("hello"));
    b.SetVar("user", StrRef("bob"));
    EXPECT_EQ(Bytes(a.GetBuffer()), Bytes(b.GetBuffer()));
    EXPECT_EQ(Bytes(a.GetBuffer()), Var("data", "hello") + Var("user", "bob"));

    // EndVar with nothing open changes nothing.
    b.EndVar();
    EXPECT_EQ(Bytes(a.GetBuffer()), Bytes(b.GetBuffer()));
}

TEST(RpcFrame, ParseKeepsOrderDuplicatesNulsAndPositionals) {
    // A value with an embedded NUL, so only the encoded length can bound it.
    std::string nul("a\0b", 3);
    Parsed p(Var("user", "first") + Var("", "arg0") + Var("data", nul) + Var("user", "second") +
             Var("", "arg1") + Var("", "") + Var("func", "f"));
    ASSERT_FALSE(p.e.Test());

    // With two user variables on the wire, lookup by name returns the first one.
    EXPECT_EQ(Str(p.buf.GetVar("user")), "first");
    EXPECT_EQ(Str(p.buf.GetVar("data")), nul);
    EXPECT_EQ(p.buf.GetVar("data")->Length(), 3u);
    // Positional variables, which have empty names, cannot be found by name.
    EXPECT_EQ(p.buf.GetVar(""), nullptr);

    std::vector<std::string> walk;
    StrRef var, val;
    // The index walk visits named variables in wire order, duplicates included, and skips
    // positionals; it ends when GetVar returns false.
    for (int i = 0; p.buf.GetVar(i, var, val); ++i)
        walk.push_back(Bytes(&var) + "=" + Bytes(&val));
    EXPECT_EQ(walk, (std::vector<std::string>{"user=first", "data=" + nul, "user=second", "func=f"}));

    // Three positionals in wire order, with the one whose value is empty counted too.
    ASSERT_EQ(p.buf.GetArgc(), 3);
    StrPtr* argv = p.buf.GetArgv();
    EXPECT_EQ(Str(&argv[0]), "arg0");
    EXPECT_EQ(Str(&argv[1]), "arg1");
    EXPECT_EQ(Str(&argv[2]), "");
    // Every view is also NUL-terminated text.
    EXPECT_EQ(p.buf.GetVar("func")->Text()[1], '\0');
}

TEST(RpcFrame, EmptyPayloadParsesToNothing) {
    Parsed p("");
    EXPECT_FALSE(p.e.Test());
    EXPECT_EQ(p.buf.GetArgc(), 0);
}

TEST(RpcFrame, MalformedVariablesStopTheParseWithoutReadingPastTheEnd) {
    const std::string good = Var("a", "1");
    // Each tail follows one well-formed variable, so the parse has to fail part-way through after
    // keeping that variable.
    struct Case {
        const char* what;
        std::string tail;
    } cases[] = {
        {"name without terminator", "abc"},
        {"length cut short", std::string("nm\0\x05\x00", 5)},
        {"value runs past the end", std::string("nm\0\x05\x00\x00\x00xy\0", 10)},
        {"negative length", std::string("nm\0\xff\xff\xff\xff", 7) + std::string(8, '\0')},
        {"length near 2^31", std::string("nm\0\xf0\xff\xff\x7f", 7) + std::string(16, '\0')},
        {"length 2^31-1", std::string("nm\0\xff\xff\xff\x7f", 7) + std::string(16, '\0')},
        {"no terminating zero", std::string("nm\0\x01\x00\x00\x00xy", 9)},
        {"terminator is last byte missing", std::string("nm\0\x01\x00\x00\x00x", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The payload sits alone in an exactly sized heap block, so the
        // sanitizer sees any read beyond it.
        std::string payload = good + c.tail;
        char* exact = new char[payload.size()];
        memcpy(exact, payload.data(), payload.size());
        StrRef ref(exact, (p4size_t)payload.size());
        RpcRecvBuffer buf;
        buf.CopyBuffer(&ref);
        // The block is freed before Parse, so the parse can only work on the copy that CopyBuffer
        // put into buf.
        delete[] exact;
        Error e;
        buf.Parse(&e);
        // Every case reports NotP4, keeps the variable parsed before the bad one and adds nothing
        // for the broken one.
        EXPECT_TRUE(HasId(e, MsgRpc::NotP4));
        EXPECT_EQ(Str(buf.GetVar("a")), "1");  // what came before stays
        EXPECT_EQ(buf.GetVar("nm"), nullptr);
    }
}

TEST(RpcFrame, CopyVarsLeavesOutFuncDataAndPositionals) {
    Parsed p(Var("func", "f") + Var("data", "d") + Var("handle", "h") + Var("", "pos"));
    RpcSendBuffer s;
    s.CopyVars(&p.buf);
    EXPECT_EQ(Bytes(s.GetBuffer()), Var("handle", "h"));
}

// -- whole frames over a socket pair ---------------------------------------

class RpcTransportTest : public ::testing::Test {
  protected:
    // sp is declared before t, so its sockets already exist when t's transport wraps sp.mine.
    RpcTransportTest() : t(new rpctest::FdTransport(sp.mine)) {}
    rpctest::SocketPair sp;
    RpcTransport t;
    Error re, se;
};

TEST_F(RpcTransportTest, SendWritesHeaderAndPayloadOnFlush) {
    std::string payload = Var("func", "x");
    StrRef p(payload.data(), (p4size_t)payload.size());
    // The test expects nothing on the wire until Flush, which writes the header and the payload
    // that the peer reads as one Frame.
    t.Send(&p, &re, &se);
    t.Flush(&re, &se);
    EXPECT_FALSE(se.Test());
    EXPECT_EQ(sp.PeerRead(), Frame(payload));
}

TEST_F(RpcTransportTest, OversizedPayloadIsRefusedAndWritesNothing) {
    // Send refuses on the length alone, before touching the bytes.
    static char small[16];
    // The StrRef claims kMaxPayload+1 bytes over a 16-byte array, so any read of the data would
    // run past it.
    StrRef huge(small, RpcTransport::kMaxPayload + 1);
    t.Send(&huge, &re, &se);
    EXPECT_TRUE(HasId(se, MsgRpc::TooBig));
    t.Flush(&re, &re);
    // PeerRead(100, 100) waits 100 ms for a first byte, and an empty result means nothing reached
    // the socket.
    EXPECT_EQ(sp.PeerRead(100, 100), "");
}

TEST_F(RpcTransportTest, ReceivesFramesOneAtATime) {
    std::string a = Var("func", "first"), b = Var("x", "y") + Var("func", "second");
    sp.PeerWrite(Frame(a) + Frame(b));
    StrBuf s;
    // Both frames are written together, but each Receive returns 1 and takes only the next whole
    // frame.
    ASSERT_EQ(t.Receive(&s, &re, &se), 1);
    EXPECT_EQ(Bytes(&s), a);
    // Cleared because Receive appends to what s already holds.
    s.Clear();
    ASSERT_EQ(t.Receive(&s, &re, &se), 1);
    EXPECT_EQ(Bytes(&s), b);
}

TEST_F(RpcTransportTest, BadHeadersAreNotP4) {
    // The first case turns the check byte from 0b to 0a, and the second is a well-formed frame
    // whose payload Var("func", "") is 4+1+4+0+1 = 10 bytes.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"check byte one bit off", Hex("0a 0b 00 00 00") + Var("func", "x")},
        {"length 10", Frame(Var("func", ""))},
        {"length above the limit", Hex("1f ff ff ff 1f")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh socket pair and transport, so bytes one case leaves unread cannot
        // reach the next.
        rpctest::SocketPair p;
        RpcTransport tr(new rpctest::FdTransport(p.mine));
        p.PeerWrite(c.bytes);
        Error r, s;
        StrBuf buf;
        EXPECT_EQ(tr.Receive(&buf, &r, &s), -1);
        EXPECT_TRUE(HasId(r, MsgRpc::NotP4));
    }
}

TEST_F(RpcTransportTest, StreamEndingInsideTheHeaderGivesZero) {
    // Only three of the five header bytes arrive before the peer closes.
    sp.PeerWrite(Hex("0b 0b 00"));
    sp.PeerClose();
    StrBuf s;
    EXPECT_EQ(t.Receive(&s, &re, &se), 0);
}

TEST_F(RpcTransportTest, HugeClaimWithFewBytesIsAPartialReadWithoutAHugeBuffer) {
    // The header announces 500 MB; only 20 bytes follow.
    char h[5];
    // 500u << 20 is 524,288,000 bytes, far more than the 20 bytes that follow.
    RpcTransport::MakeHeader(500u << 20, h);
    sp.PeerWrite(std::string(h, 5) + std::string(20, 'z'));
    sp.PeerClose();
    StrBuf s;
    // Running out mid-payload is a Read error, and s stays empty with less than 1 MiB reserved, so
    // the buffer was not grown to the announced length up front.
    EXPECT_EQ(t.Receive(&s, &re, &se), -1);
    EXPECT_TRUE(HasId(re, MsgRpc::Read));
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_LT(s.BufSize(), 1u << 20);
}

TEST_F(RpcTransportTest, LargeFrameArrivesWhole) {
    // 3 << 20 is 3,145,728 bytes, and the i*7 pattern makes any misplaced or repeated chunk show
    // in the comparison.
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7);
    std::string payload = Var("data", big) + Var("func", "f");
    StrBuf s;
    s.Append("kept");  // Receive appends after what is there
    // Written from another thread because the socket pair buffers far less than 3 MB, so PeerWrite
    // blocks until Receive drains it.
    std::thread writer([&] { sp.PeerWrite(Frame(payload)); });
    ASSERT_EQ(t.Receive(&s, &re, &se), 1);
    writer.join();
    EXPECT_EQ(Bytes(&s), "kept" + payload);
}

}  // namespace
