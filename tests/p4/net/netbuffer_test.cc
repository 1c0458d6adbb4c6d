// The network buffer: collecting small writes, bypassing the areas for
// large ones, compaction, enlarging, and raw-deflate compression checked
// against zlib itself and against a Python peer.

#include "p4/net/netbuffer.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "p4/msgs/msgrpc.h"
#include "p4/net/netendpoint.h"
#include "p4/support/error.h"
#include "peer_util.h"

namespace {

// An in-memory partner that shows exactly how the buffer drives its
// transport: every write is recorded, reads are served one queued chunk
// per call (as much of it as fits), and like a socket transport a call
// that wrote returns without reading.
class Scripted : public NetTransport {
  public:
    std::deque<std::string> incoming;
    std::string written;
    std::vector<int> writeSizes;
    std::vector<const char*> writeFrom;
    std::vector<char*> readInto;
    int reads = 0;
    int alive = 1;

    int SendOrReceive(NetIoPtrs& io, Error* se, Error* re) override
    {
        if (io.sendPtr < io.sendEnd && !se->Test()) {
            // A buffer that writes without end fails here, not by hanging.
            if (writeSizes.size() > 200000) {
                se->Set(MsgRpc::TcpSend);
                return 0;
            }
            writeFrom.push_back(io.sendPtr);
            writeSizes.push_back((int)(io.sendEnd - io.sendPtr));
            written.append(io.sendPtr, io.sendEnd);
            io.sendPtr = io.sendEnd;
            return 1;
        }
        if (io.recvPtr < io.recvEnd && !incoming.empty()) {
            std::string& c = incoming.front();
            size_t n = std::min(c.size(), (size_t)(io.recvEnd - io.recvPtr));
            readInto.push_back(io.recvPtr);
            memcpy(io.recvPtr, c.data(), n);
            io.recvPtr += n;
            c.erase(0, n);
            if (c.empty()) incoming.pop_front();
            ++reads;
            return 1;
        }
        return 0;  // end of stream
    }

    int IsAlive() override { return alive; }
    bool HasAddress() override { return false; }
    StrPtr* GetAddress(int) override { return nullptr; }
    StrPtr* GetPeerAddress(int) override { return nullptr; }
    bool IsAccepted() override { return false; }
    void Send(const char*, int, Error*) override {}
    int Receive(char*, int, Error*) override { return 0; }
    void Close() override {}
    void SetBreak(KeepAlive*) override {}
    int GetSendBuffering() override { return 0; }
    int GetRecvBuffering() override { return 0; }
};

std::string Recv(NetBuffer& b, int len, Error& e)
{
    std::string s(len, '\0');
    int n = b.Receive(&s[0], len, &e, &e);
    return n == len ? s : std::string("<" + std::to_string(n) + ">");
}

std::string RawDeflate(const std::string& plain, int flush = Z_FULL_FLUSH)
{
    z_stream z;
    memset(&z, 0, sizeof(z));
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(plain.size() + 1024, '\0');
    z.next_in = (Bytef*)plain.data();
    z.avail_in = (uInt)plain.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

std::string RawInflate(const std::string& packed)
{
    z_stream z;
    memset(&z, 0, sizeof(z));
    inflateInit2(&z, -15);
    std::string out(packed.size() * 20 + 1024, '\0');
    z.next_in = (Bytef*)packed.data();
    z.avail_in = (uInt)packed.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    int rc = inflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return rc == Z_OK || rc == Z_STREAM_END ? out : "<inflate " + std::to_string(rc) + ">";
}

std::string Pattern(size_t n, unsigned seed = 1)
{
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        // Compressible but not trivial: words from a small alphabet.
        s[i] = "abcdefgh ,.\n"[(x >> 16) % 12];
    }
    return s;
}

// A transport that cannot wait in both directions at once keeps the
// interface's SendOrReceive: everything pending is sent (and nothing read
// in that call); after a failed send it still reads, so that an error the
// partner already sent can be seen.
class OneWay : public Scripted {
  public:
    std::string sent;
    int receives = 0;
    bool failSend = false;

    int SendOrReceive(NetIoPtrs& io, Error* se, Error* re) override
    {
        return NetTransport::SendOrReceive(io, se, re);
    }
    void Send(const char* b, int n, Error* e) override
    {
        if (failSend)
            e->Set(MsgRpc::TcpSend);
        else
            sent.append(b, n);
    }
    int Receive(char* b, int n, Error*) override
    {
        ++receives;
        b[0] = 'r';
        return 1;
    }
};

TEST(NetTransport, DefaultSendOrReceiveSendsFirstAndReadsAfterAFailedSend)
{
    OneWay t;
    const char* out = "abc";
    char in[4];
    NetIoPtrs io;
    io.sendPtr = out;
    io.sendEnd = out + 3;
    io.recvPtr = in;
    io.recvEnd = in + sizeof(in);
    Error se, re;
    EXPECT_EQ(t.SendOrReceive(io, &se, &re), 1);
    EXPECT_EQ(t.sent, "abc");
    EXPECT_EQ(io.sendPtr, io.sendEnd);
    EXPECT_EQ(t.receives, 0);

    io.sendPtr = out;
    t.failSend = true;
    EXPECT_EQ(t.SendOrReceive(io, &se, &re), 1);
    EXPECT_TRUE(se.Test());
    EXPECT_EQ(io.sendPtr, out);
    EXPECT_EQ(t.receives, 1);
    EXPECT_EQ(io.recvPtr, in + 1);

    // Nothing to do in either direction.
    NetIoPtrs none;
    EXPECT_EQ(t.SendOrReceive(none, &se, &re), 0);
}

TEST(NetBuffer, SmallWritesLeaveTogetherWhenAReadNeedsTheLine)
{
    Scripted* t = new Scripted;
    NetBuffer b(t);
    EXPECT_EQ(b.GetSendAreaSize(), 4096);
    EXPECT_EQ(b.GetRecvAreaSize(), 32768);
    std::string chunk(100, 'x');
    Error e;
    for (int i = 0; i < 10; ++i) b.Send(chunk.data(), 100, &e, &e);
    EXPECT_TRUE(t->writeSizes.empty());

    t->incoming.push_back("reply");
    EXPECT_EQ(Recv(b, 5, e), "reply");
    EXPECT_EQ(t->writeSizes, std::vector<int>{1000});
    EXPECT_FALSE(e.Test());
}

TEST(NetBuffer, LargeTransfersBypassTheAreas)
{
    Scripted* t = new Scripted;
    NetBuffer b(t);
    Error e;
    std::string big = Pattern(5000);
    b.Send(big.data(), (int)big.size(), &e, &e);
    ASSERT_EQ(t->writeFrom.size(), 1u);
    EXPECT_EQ(t->writeFrom[0], big.data());  // straight from the caller's bytes
    EXPECT_EQ(t->written, big);

    std::string in = Pattern(40000, 7);
    t->incoming.push_back(in);
    std::string got(40000, '\0');
    ASSERT_EQ(b.Receive(&got[0], 40000, &e, &e), 40000);
    EXPECT_EQ(got, in);
    EXPECT_EQ(t->readInto[0], &got[0]);  // straight into the caller's memory
}

// An enlarged area still takes no copy of a large write: what is queued
// ahead of it is topped up to one 16 KiB record and sent, then the rest
// leaves from the caller's memory.
TEST(NetBuffer, LargeWriteAfterQueuedBytesLeavesFromTheCallersMemory)
{
    Scripted* t = new Scripted;
    NetBuffer b(t);
    b.SetBufferSizes(0, 4 << 20);
    Error e;
    b.Send("header", 6, &e, &e);
    std::string big = Pattern(200000, 5);
    b.Send(big.data(), (int)big.size(), &e, &e);
    ASSERT_FALSE(e.Test());
    ASSERT_EQ(t->writeSizes.size(), 2u);
    EXPECT_EQ(t->writeSizes[0], NetBuffer::TopUp);
    EXPECT_EQ(t->writeFrom[1], big.data() + NetBuffer::TopUp - 6);
    EXPECT_EQ(t->written, "header" + big);

    // Small writes still collect in the area.
    b.Send("tail", 4, &e, &e);
    EXPECT_EQ(t->writeSizes.size(), 2u);
    b.Flush(&e);
    EXPECT_EQ(t->written, "header" + big + "tail");
}

TEST(NetBuffer, DeliversUnreadBytesBeforeReadingAgain)
{
    Scripted* t = new Scripted;
    NetBuffer b(t);
    Error e;
    t->incoming = {"xyzabc", "de"};
    EXPECT_EQ(Recv(b, 3, e), "xyz");
    EXPECT_EQ(t->reads, 1);
    EXPECT_EQ(b.GetRecvUnread(), 3);
    EXPECT_EQ(Recv(b, 5, e), "abcde");
    EXPECT_EQ(t->reads, 2);
    EXPECT_EQ(b.GetRecvUnread(), 0);

    // The partner closed: nothing left, no error.
    EXPECT_EQ(Recv(b, 1, e), "<0>");
    EXPECT_FALSE(e.Test());
}

TEST(NetBuffer, EnlargingKeepsQueuedAndUnreadBytes)
{
    Scripted* t = new Scripted;
    NetBuffer b(t);
    Error e;
    b.SetBufferSizes(2000, 2000);
    EXPECT_EQ(b.GetRecvAreaSize(), 32768);
    EXPECT_EQ(b.GetSendAreaSize(), 4096);

    t->incoming = {"0123456789"};
    EXPECT_EQ(Recv(b, 4, e), "0123");
    b.Send("queued", 6, &e, &e);
    b.SetBufferSizes(65536, 8192);
    EXPECT_EQ(b.GetRecvAreaSize(), 65536);
    EXPECT_EQ(b.GetSendAreaSize(), 8192);
    EXPECT_EQ(Recv(b, 6, e), "456789");
    b.Flush(&e);
    EXPECT_EQ(t->written, "queued");

    // The larger send area now holds 8000 bytes without a write.
    std::string more(8000, 'm');
    b.Send(more.data(), 4000, &e, &e);
    b.Send(more.data(), 4000, &e, &e);
    EXPECT_EQ(t->writeSizes.size(), 1u);
}

TEST(NetBuffer, ADeadPartnerDropsUnreadBytes)
{
    Scripted* t = new Scripted;
    NetBuffer b(t);
    Error e;
    t->incoming = {"abcdef", "XY"};
    EXPECT_EQ(Recv(b, 2, e), "ab");
    EXPECT_EQ(b.IsAlive(), 1);
    EXPECT_EQ(Recv(b, 1, e), "c");
    t->alive = 0;
    EXPECT_EQ(b.GetRecvUnread(), 3);
    EXPECT_EQ(b.IsAlive(), 0);
    EXPECT_EQ(b.GetRecvUnread(), 0);
    EXPECT_EQ(Recv(b, 2, e), "XY");
}

// The same over a real socket: a counting layer between the buffer and
// the TCP transport sees what reaches the line.
class Counting : public NetTransport {
  public:
    explicit Counting(NetTransport* t) : t(t) {}
    ~Counting() override { delete t; }
    std::vector<int> writes;

    int SendOrReceive(NetIoPtrs& io, Error* se, Error* re) override
    {
        const char* before = io.sendPtr;
        int r = t->SendOrReceive(io, se, re);
        if (io.sendPtr != before) writes.push_back((int)(io.sendPtr - before));
        return r;
    }
    int IsAlive() override { return t->IsAlive(); }
    bool HasAddress() override { return true; }
    StrPtr* GetAddress(int f) override { return t->GetAddress(f); }
    StrPtr* GetPeerAddress(int f) override { return t->GetPeerAddress(f); }
    bool IsAccepted() override { return false; }
    void Send(const char* b, int n, Error* e) override { t->Send(b, n, e); }
    int Receive(char* b, int n, Error* e) override { return t->Receive(b, n, e); }
    void Close() override { t->Close(); }
    void SetBreak(KeepAlive* k) override { t->SetBreak(k); }
    int GetSendBuffering() override { return t->GetSendBuffering(); }
    int GetRecvBuffering() override { return t->GetRecvBuffering(); }

  private:
    NetTransport* t;
};

TEST(NetBuffer, SmallWritesReachTheSocketAsOneWrite)
{
    nettest::PyPeer peer("echo");
    ASSERT_TRUE(peer.Ok());
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(peer.Address().c_str(), &e));
    NetTransport* tcp = ep->Connect(&e);
    ASSERT_NE(tcp, nullptr) << nettest::Text(e);
    Counting* counter = new Counting(tcp);
    NetBuffer b(counter);
    nettest::TunableGuard bound("net.maxwait=5");

    std::string msg = Pattern(1000, 9);
    for (int i = 0; i < 10; ++i) b.Send(msg.data() + i * 100, 100, &e, &e);
    EXPECT_TRUE(counter->writes.empty());
    std::string got(1000, '\0');
    ASSERT_EQ(b.Receive(&got[0], 1000, &e, &e), 1000) << nettest::Text(e);
    EXPECT_EQ(got, msg);
    EXPECT_EQ(counter->writes, std::vector<int>{1000});

    b.Send("!", 1, &e, &e);  // end on a write: the echo peer waits for us to close
    b.Flush(&e);
}

// Sending compressed: the partner can inflate everything once a receive
// has flushed, whatever the size of the send area.  A flush whose output
// exactly fills the area leaves zlib nothing to do on the next call; that
// "no progress" answer must not be taken for a failure.
TEST(NetBuffer, CompressedSendingSurvivesEverySendAreaSize)
{
    std::string plain = Pattern(3000, 3);
    for (int size = 1; size <= 300; ++size) {
        SCOPED_TRACE("net.bufsize=" + std::to_string(size));
        nettest::TunableGuard g("net.bufsize=" + std::to_string(size));
        Scripted* t = new Scripted;
        NetBuffer b(t);
        Error e;
        b.SendCompression(&e);
        b.SendCompression(&e);
        ASSERT_FALSE(e.Test());
        b.Send("raw:", 4, &e, &e);
        b.Send(plain.data(), (int)plain.size(), &e, &e);
        b.Flush(&e);
        ASSERT_FALSE(e.Test()) << nettest::Text(e);
        EXPECT_EQ(RawInflate(t->written), "raw:" + plain);

        // A second message after the first flush, then a receive that
        // must flush it before it waits.
        b.Send(plain.data(), 500, &e, &e);
        t->incoming.push_back("ok");
        EXPECT_EQ(Recv(b, 2, e), "ok");
        ASSERT_FALSE(e.Test()) << nettest::Text(e);
        EXPECT_EQ(RawInflate(t->written), "raw:" + plain + plain.substr(0, 500));
    }
}

TEST(NetBuffer, BytesQueuedBeforeCompressionStartsGoOutPlain)
{
    Scripted* t = new Scripted;
    NetBuffer b(t);
    Error e;
    b.Send("plain", 5, &e, &e);
    b.SendCompression(&e);
    b.Send("packed", 6, &e, &e);
    b.Flush(&e);
    ASSERT_EQ(t->written.substr(0, 5), "plain");
    EXPECT_EQ(RawInflate(t->written.substr(5)), "packed");
}

TEST(NetBuffer, CompressedReceivingSurvivesEveryReceiveAreaSize)
{
    std::string plain = Pattern(3000, 5);
    std::string packed = RawDeflate(plain);
    for (int size = 1; size <= 64; ++size) {
        SCOPED_TRACE("net.rcvbufsize=" + std::to_string(size));
        nettest::TunableGuard g("net.rcvbufsize=" + std::to_string(size));
        Scripted* t = new Scripted;
        NetBuffer b(t);
        Error e;
        t->incoming.push_back(packed);
        b.RecvCompression(&e);
        ASSERT_EQ(Recv(b, 1000, e), plain.substr(0, 1000));
        ASSERT_EQ(Recv(b, 2000, e), plain.substr(1000));
        ASSERT_FALSE(e.Test()) << nettest::Text(e);
    }
}

TEST(NetBuffer, BrokenOrEndedCompressedStreamsFail)
{
    {
        Scripted* t = new Scripted;
        NetBuffer b(t);
        Error e;
        b.RecvCompression(&e);
        t->incoming.push_back(std::string("\xff\xff\xff\xff\xff\xff", 6));
        EXPECT_EQ(Recv(b, 4, e), "<0>");
        EXPECT_EQ(nettest::Text(e), "Inflate failed!");
        // Undecodable bytes are dropped, so a reader that goes on after
        // the failure finds nothing rather than the same bytes forever.
        EXPECT_EQ(b.GetRecvUnread(), 0);
    }
    {
        // A stream that ends with fewer bytes than wanted hands none of
        // them out as data.
        Scripted* t = new Scripted;
        NetBuffer b(t);
        Error e;
        b.RecvCompression(&e);
        t->incoming.push_back(RawDeflate("short", Z_FINISH) + "after the end");
        EXPECT_EQ(Recv(b, 10, e), "<0>");
        EXPECT_EQ(nettest::Text(e), "Inflate failed!");
        EXPECT_EQ(b.GetRecvUnread(), 0);
    }
}

// Over loopback TCP: Python's zlib inflates our raw-deflate stream and
// answers with its own, full-flushed; both directions compressed, and
// each direction alone.
TEST(NetBuffer, CompressedStreamsAgreeWithPythonZlib)
{
    struct {
        const char* what;
        bool sendZ, recvZ;
        std::vector<std::string> flags;
    } modes[] = {
        {"both", true, true, {}},
        {"send only", true, false, {"--plain-out"}},
        {"receive only", false, true, {"--plain-in"}},
    };
    for (auto& m : modes) {
        SCOPED_TRACE(m.what);
        nettest::PyPeer peer("zecho", "127.0.0.1", m.flags);
        ASSERT_TRUE(peer.Ok());
        Error e;
        NetEndPoint* ep = NetEndPoint::Create(peer.Address().c_str(), &e);
        NetTransport* t = ep->Connect(&e);
        ASSERT_NE(t, nullptr) << nettest::Text(e);
        NetBuffer b(t);
        if (m.sendZ) b.SendCompression(&e);
        if (m.recvZ) b.RecvCompression(&e);
        nettest::TunableGuard wait("net.maxwait=10");

        // Several request/answer rounds on the same two streams.
        for (int round = 0; round < 4; ++round) {
            std::string msg = Pattern(1000 + round * 20000, 11 + round);
            b.Send(msg.data(), (int)msg.size(), &e, &e);
            std::string got(msg.size(), '\0');
            ASSERT_EQ(b.Receive(&got[0], (int)got.size(), &e, &e), (int)got.size())
                << nettest::Text(e);
            ASSERT_TRUE(got == msg) << "round " << round;
        }
        EXPECT_FALSE(e.Test()) << nettest::Text(e);
        // End on a write, so that closing does not wait for this peer
        // (which waits for us) to close first.
        b.Send("bye", 3, &e, &e);
        b.Flush(&e);
        long long t0 = nettest::NowMs();
        b.Close();
        EXPECT_LT(nettest::NowMs() - t0, 1000);
        delete ep;
    }
}

}  // namespace
